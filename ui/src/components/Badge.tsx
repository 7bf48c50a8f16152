import type { ReactNode } from 'react';
import { cx } from './cx';

export type BadgeVariant = 'success' | 'warning' | 'danger' | 'info' | 'neutral';

export interface BadgeProps {
  variant?: BadgeVariant;
  text?: ReactNode;
  children?: ReactNode;
  className?: string;
}

export function Badge({ variant = 'neutral', text, children, className }: BadgeProps) {
  return <span className={cx('k-badge', `k-badge--${variant}`, className)}>{text ?? children}</span>;
}

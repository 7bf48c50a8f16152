import type { ReactNode } from 'react';
import { cx } from './cx';

export interface EmptyStateProps {
  /** A large icon, or the spinner while the list loads. */
  icon: ReactNode;
  title?: ReactNode;
  /** The line under the title. */
  text?: ReactNode;
  className?: string;
}

/** What a list shows in its place while it loads or when it has nothing to show. */
export function EmptyState({ icon, title, text, className }: EmptyStateProps) {
  return (
    <div className={cx('k-empty', className)}>
      {icon}
      {title !== undefined && <p className="k-empty__title">{title}</p>}
      {text !== undefined && <p>{text}</p>}
    </div>
  );
}

import type { ReactNode } from 'react';
import { AlertCircle, CheckCircle2 } from 'lucide-react';
import { cx } from './cx';

export interface StripProps {
  children: ReactNode;
  className?: string;
  /** Show the leading icon (default true). */
  icon?: boolean;
  /** Page placement: 32 px side margins under the page header. */
  page?: boolean;
}

/** The failure message of a page or form; shows the text exactly as received. */
export function AlertStrip({ children, className, icon = true, page = false }: StripProps) {
  return (
    <div role="alert" className={cx('k-alert', page && 'k-page-strip', className)}>
      {icon && <AlertCircle size={16} className="k-alert__icon" aria-hidden="true" />}
      <div>{children}</div>
    </div>
  );
}

/** The success message of a page or form. */
export function NoticeStrip({ children, className, icon = true, page = false }: StripProps) {
  return (
    <div role="status" className={cx('k-notice', page && 'k-page-strip', className)}>
      {icon && <CheckCircle2 size={16} className="k-notice__icon" aria-hidden="true" />}
      <div>{children}</div>
    </div>
  );
}

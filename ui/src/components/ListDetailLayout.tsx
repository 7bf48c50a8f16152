import type { ReactNode } from 'react';
import { cx } from './cx';

export interface ListDetailLayoutProps {
  /** Header band of the list section (usually a PageHeader). */
  header?: ReactNode;
  /** The AlertStrip (or anything) shown under the header. */
  alert?: ReactNode;
  /** The list itself; it scrolls. */
  children: ReactNode;
  /** The detail pane on the right. */
  detail?: ReactNode;
  /** Width of the detail pane in px (340 to 460 by page). */
  detailWidth?: number;
  detailTone?: 'surface' | 'low';
  className?: string;
}

export function ListDetailLayout({
  header,
  alert,
  children,
  detail,
  detailWidth = 400,
  detailTone = 'surface',
  className,
}: ListDetailLayoutProps) {
  // The list is what a print from the browser puts on paper, run on over sheets; the detail pane
  // (the page's form or the chosen row's detail) is left off.
  return (
    <div className={cx('k-list-detail', className)}>
      <section className="k-list-detail__list print-page">
        {header}
        {alert}
        <div className="k-list-detail__scroll print-page-body">{children}</div>
      </section>
      {detail !== undefined && detail !== null && detail !== false && (
        <aside
          className={cx('k-list-detail__detail', detailTone === 'low' && 'k-list-detail__detail--low')}
          style={{ width: detailWidth }}
        >
          {detail}
        </aside>
      )}
    </div>
  );
}

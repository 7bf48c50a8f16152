import type { ReactNode } from 'react';
import { ChevronDown } from 'lucide-react';
import { cx } from './cx';

export interface CardProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export function Card({ title, subtitle, action, className, children }: CardProps) {
  const hasHead = Boolean(title) || Boolean(action);
  return (
    <section className={cx('k-card', className)}>
      {hasHead && (
        <div className="k-card__head">
          <div>
            {title && <h3 className="k-card__title">{title}</h3>}
            {subtitle && <p className="k-card__subtitle">{subtitle}</p>}
          </div>
          {action && <div>{action}</div>}
        </div>
      )}
      <div className={hasHead ? 'k-card__body' : 'k-card__body k-card__body--all'}>{children}</div>
    </section>
  );
}

export function SectionLabel({ children, className }: { children: ReactNode; className?: string }) {
  return <p className={cx('k-section-label', className)}>{children}</p>;
}

export interface GroupHeaderProps {
  label: ReactNode;
  count?: number;
  /** When given, the header is a toggle button. */
  open?: boolean;
  toggle?: () => void;
  className?: string;
}

export function GroupHeader({ label, count, open, toggle, className }: GroupHeaderProps) {
  const body = (
    <>
      <span className="k-group-header__label">{label}</span>
      {count !== undefined && <span className="k-group-header__count">{count}</span>}
    </>
  );
  if (open === undefined) return <div className={cx('k-group-header', className)}>{body}</div>;
  return (
    <button type="button" className={cx('k-group-header', className)} aria-expanded={open} onClick={toggle}>
      <ChevronDown
        size={14}
        className={cx('k-group-header__chevron', !open && 'k-group-header__chevron--closed')}
        aria-hidden="true"
      />
      {body}
    </button>
  );
}

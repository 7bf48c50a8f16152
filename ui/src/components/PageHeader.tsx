import type { ReactNode } from 'react';
import { cx } from './cx';

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  /** `band` for list pages (surface band with a bottom border), `dashboard` on the page background. */
  variant?: 'band' | 'dashboard';
  className?: string;
}

export function PageHeader({ title, subtitle, actions, variant = 'band', className }: PageHeaderProps) {
  return (
    <header className={cx('k-page-header', `k-page-header--${variant}`, className)}>
      <div style={{ minWidth: 0 }}>
        <h1 className="k-page-header__title">{title}</h1>
        {subtitle !== undefined && subtitle !== null && subtitle !== '' && (
          <p className="k-page-header__subtitle">{subtitle}</p>
        )}
      </div>
      {actions && <div className="k-page-header__actions">{actions}</div>}
    </header>
  );
}

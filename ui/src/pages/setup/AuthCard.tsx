import type { ReactNode } from 'react';
import { ProductLogo } from '../../components/ProductLogo';
import './setup.css';

/** The frame of the sign-in and setup views: a centred card under the product mark. */
export function AuthCard({ wide = false, children }: { wide?: boolean; children: ReactNode }) {
  return (
    <div className="auth-screen">
      <div className={`auth-card${wide ? ' auth-card--wide' : ''}`}>
        <div className="auth-card__brand">
          <ProductLogo size={40} />
          <span className="auth-card__name">Kalvix Lite</span>
        </div>
        {children}
      </div>
    </div>
  );
}

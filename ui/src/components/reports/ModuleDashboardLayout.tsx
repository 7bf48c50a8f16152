import { useEffect, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { ArrowRight, Heart } from 'lucide-react';
import { Card } from '../Card';
import { PageHeader } from '../PageHeader';
import { Spinner } from '../Spinner';
import './reports.css';

export interface DashboardTile {
  label: string;
  value: ReactNode;
  icon: ReactNode;
  hint?: string;
  /** Route the tile opens; a tile without one is not a button. */
  to?: string;
  state?: unknown;
}

export interface DashboardHighlight {
  title: string;
  subtitle?: string;
  /** Already formatted money. */
  value: ReactNode;
  tone: 'danger' | 'primary';
}

export interface DashboardQuickLink {
  title: string;
  description: string;
  to: string;
  state?: unknown;
  icon?: ReactNode;
}

export interface ModuleDashboardLayoutProps {
  /** The module's name as shown in the subtitle, for example "Reception". */
  moduleName: string;
  loading?: boolean;
  tiles?: readonly DashboardTile[];
  /** Columns of the tile grid on wide windows. */
  wideColumns?: 3 | 4;
  highlight?: DashboardHighlight;
  quickLinks?: readonly DashboardQuickLink[];
}

const dateFormat = new Intl.DateTimeFormat('en-IN', {
  weekday: 'long',
  day: '2-digit',
  month: 'short',
  year: 'numeric',
});
const timeFormat = new Intl.DateTimeFormat('en-IN', {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
});

function useNow(intervalMs: number): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), intervalMs);
    return () => window.clearInterval(timer);
  }, [intervalMs]);
  return now;
}

export function DateTimeCard() {
  const now = useNow(1000);
  return (
    <Card title="Date & time" subtitle={dateFormat.format(now)}>
      <p className="dash-clock" aria-live="off">
        {timeFormat.format(now)}
      </p>
    </Card>
  );
}

export function ThankYouCard() {
  return (
    <Card title="Thank you" subtitle="For running your clinic on Kalvix Lite" className="dash-thanks">
      <Heart size={18} className="dash-thanks__heart" aria-hidden="true" />
      <p className="dash-thanks__line">
        Every patient you register and every bill you settle here helps us build a better clinic tool. We are grateful
        for your trust.
      </p>
    </Card>
  );
}

/** The frame every module dashboard shares: title, tiles, money figure, clock, thanks, quick links. */
export function ModuleDashboardLayout({
  moduleName,
  loading = false,
  tiles = [],
  wideColumns = 4,
  highlight,
  quickLinks = [],
}: ModuleDashboardLayoutProps) {
  const navigate = useNavigate();
  return (
    <div className="dash">
      <PageHeader variant="dashboard" title="Dashboard" subtitle={`${moduleName} — today at a glance.`} />
      {loading ? (
        <div className="dash__loading">
          <Spinner size={16} /> Loading
        </div>
      ) : (
        <div className="dash__body">
          {tiles.length > 0 && (
            <div className={`dash-tiles dash-tiles--${wideColumns}`}>
              {tiles.map((tile) => {
                const content = (
                  <>
                    <span className="dash-tile__icon" aria-hidden="true">
                      {tile.icon}
                    </span>
                    <span className="dash-tile__value">{tile.value}</span>
                    <span className="dash-tile__label">{tile.label}</span>
                    {tile.hint && <span className="dash-tile__hint">{tile.hint}</span>}
                  </>
                );
                return tile.to ? (
                  <button
                    key={tile.label}
                    type="button"
                    className="dash-tile"
                    onClick={() =>
                      navigate(tile.to as string, tile.state === undefined ? undefined : { state: tile.state })
                    }
                  >
                    {content}
                  </button>
                ) : (
                  <div key={tile.label} className="dash-tile">
                    {content}
                  </div>
                );
              })}
            </div>
          )}

          <div className="dash-row">
            {highlight && (
              <Card title={highlight.title} subtitle={highlight.subtitle}>
                <p className={`dash-money dash-money--${highlight.tone}`}>{highlight.value}</p>
              </Card>
            )}
            <DateTimeCard />
            <ThankYouCard />
          </div>

          {quickLinks.length > 0 && (
            <div className="dash-links">
              {quickLinks.map((link) => (
                <button
                  key={link.title}
                  type="button"
                  className="dash-link"
                  onClick={() => navigate(link.to, link.state === undefined ? undefined : { state: link.state })}
                >
                  <div>
                    <p className="dash-link__title">
                      {link.icon}
                      {link.title}
                    </p>
                    <p className="dash-link__text">{link.description}</p>
                  </div>
                  <ArrowRight size={16} className="dash-link__arrow" aria-hidden="true" />
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

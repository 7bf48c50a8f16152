import { useEffect, useRef, useState } from 'react';
import { BarChart3, FlaskConical, Stethoscope } from 'lucide-react';
import '../../components/reports/reports.css';
import { ModuleDashboard } from './moduleDashboard';
import type { DashboardModule } from './moduleDashboardFrames';

const TABS: { id: DashboardModule; label: string; Icon: typeof Stethoscope }[] = [
  { id: 'reception', label: 'Reception', Icon: Stethoscope },
  { id: 'pharmacy', label: 'Pharmacy', Icon: BarChart3 },
  { id: 'lab', label: 'Lab', Icon: FlaskConical },
];

/** The reports module's read-only view of the three module dashboards. */
export function ReportsDashboard() {
  const [tab, setTab] = useState<DashboardModule>('reception');
  const readOnly = useRef<HTMLDivElement>(null);
  // Inert keeps keyboard focus out as well as the pointer: the tiles must not navigate here.
  useEffect(() => {
    readOnly.current?.setAttribute('inert', '');
  }, []);
  return (
    <div className="dash">
      <div className="reports-dash__band">
        <div>
          <h1 className="k-page-header__title">Reports Dashboard</h1>
          <p className="k-page-header__subtitle">Read-only view of the Reception, Pharmacy, and Lab dashboards.</p>
        </div>
        <div className="report-segmented" role="group" aria-label="Dashboard">
          {TABS.map(({ id, label, Icon }) => (
            <button
              key={id}
              type="button"
              className="report-segmented__item"
              aria-pressed={tab === id}
              onClick={() => setTab(id)}
            >
              <Icon size={14} aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>
      </div>
      <div ref={readOnly} className="reports-dash__readonly" data-testid="reports-dashboard-view">
        <ModuleDashboard key={tab} module={tab} />
      </div>
    </div>
  );
}

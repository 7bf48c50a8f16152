import { useState } from 'react';
import { FlaskConical, Pill, ShieldCheck, Stethoscope } from 'lucide-react';
import { AuditLogViewer } from '../audit/AuditLogViewer';
import { MirrorRecordsViewer } from './MirrorRecordsViewer';
import type { SourceModule } from './reportSources';
import '../../components/reports/reports.css';
import './reportsModule.css';

type Tab = SourceModule | 'audit';

const TABS: { id: Tab; label: string; Icon: typeof Stethoscope }[] = [
  { id: 'reception', label: 'Reception', Icon: Stethoscope },
  { id: 'pharmacy', label: 'Pharmacy', Icon: Pill },
  { id: 'lab', label: 'Lab', Icon: FlaskConical },
  { id: 'audit', label: 'Audit', Icon: ShieldCheck },
];

/** The reports computer's page: the records and audit trails mirrored from the other computers. */
export function ReportsModulePage() {
  const [tab, setTab] = useState<Tab>('reception');
  // The page is a paper of its own: printed from the browser, the records or events shown run on
  // over sheets, without the window's menu and banners.
  return (
    <div className="reports-module print-page">
      <div className="reports-module__band">
        <div>
          <h1 className="k-page-header__title">Reports</h1>
          <p className="k-page-header__subtitle">Read-only reports and audit trails for this installation.</p>
        </div>
        <div className="report-segmented print-hidden" role="group" aria-label="Report">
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
      <div className="reports-module__content">
        {tab === 'audit' ? (
          <div className="reports-module__audit print-page-body">
            <AuditLogViewer scope="mirror" />
          </div>
        ) : (
          // One viewer for the three modules, so that its dates and Show voided stay as chosen.
          <div className="reports-module__records">
            <MirrorRecordsViewer module={tab} />
          </div>
        )}
      </div>
    </div>
  );
}

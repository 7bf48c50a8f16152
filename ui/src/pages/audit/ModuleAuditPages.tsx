import { ShieldCheck } from 'lucide-react';
import { useSessionStore } from '../../stores/session';
import type { SourceModule } from '../reports/reportSources';
import { AuditLogViewer } from './AuditLogViewer';
import './audit.css';

interface AuditPageText {
  title: string;
  description: string;
  mirrorSentence: string;
}

const PAGES: Record<SourceModule, AuditPageText> = {
  reception: {
    title: 'Reception Audit',
    description: 'Read-only history of OP registrations, IP admissions, billing, payments, and patient record changes.',
    mirrorSentence: ' Mirrored from the reception computer over Tailscale.',
  },
  pharmacy: {
    title: 'Pharmacy Audit',
    description:
      'Read-only history of voids, stock changes, GRNs, sales, returns, payments, and other pharmacy activity.',
    mirrorSentence: ' Mirrored from the pharmacy computer over Tailscale.',
  },
  lab: {
    title: 'Lab Audit',
    description: 'Read-only history of lab/X-Ray/USG orders, results, cancellations, price changes, and payments.',
    mirrorSentence: ' Mirrored from the lab computer over Tailscale.',
  },
};

/** A module's audit log: this computer's trail, or on the reports computer the mirrored one. */
function ModuleAuditPage({ module }: { module: SourceModule }) {
  const mirrored = useSessionStore((s) => s.user?.username === 'reports');
  const text = PAGES[module];
  // The page is a paper of its own: printed from the browser, the events shown run on over sheets,
  // without the window's menu and banners.
  return (
    <div className="audit-page print-page">
      <header className="audit-page__header">
        <span className="audit-page__icon" aria-hidden="true">
          <ShieldCheck size={20} />
        </span>
        <div>
          <h1 className="k-page-header__title">{text.title}</h1>
          <p className="k-page-header__subtitle">
            {text.description}
            {mirrored ? text.mirrorSentence : ''}
          </p>
        </div>
      </header>
      <div className="audit-page__viewer print-page-body">
        <AuditLogViewer key={module} scope={mirrored ? 'mirror' : 'local'} fixedModule={module} />
      </div>
    </div>
  );
}

export function ReceptionAuditPage() {
  return <ModuleAuditPage module="reception" />;
}

export function PharmacyAuditPage() {
  return <ModuleAuditPage module="pharmacy" />;
}

export function LabAuditPage() {
  return <ModuleAuditPage module="lab" />;
}

import { Fragment, type ReactNode } from 'react';
import type { DischargeSummary } from '../../lib/commands/discharge';
import type { IpAdmission } from '../../lib/commands/ip';
import type { PatientRecord } from '../../lib/commands/patients';
import { formatDate, formatDateTime, textOrDash } from '../../lib/format';
import { PrintPreviewFrame } from '../../print/PrintPreviewFrame';
import { letterheadLines, type PrintSettings } from '../../print/printSettings';
import { SheetLines } from '../../print/sheetParts';
import { usePrintSettings } from '../../print/usePrintSettings';
import { capitalise } from './dischargeForm';
import './dischargePrint.css';

export interface DischargeSummaryPrintViewProps {
  admission: IpAdmission;
  patient: PatientRecord;
  summary: DischargeSummary;
  onClose: () => void;
}

/** Texts keep their line breaks on the sheet. */
function Lines({ text }: { text: string | null | undefined }) {
  const shown = textOrDash(text);
  return (
    <p className="ds-sheet__text">
      {shown.split('\n').map((line, i) => (
        <Fragment key={i}>
          {i > 0 && <br />}
          {line}
        </Fragment>
      ))}
    </p>
  );
}

/** A discharge summary on A4 portrait paper, whatever the module's printer. */
export function DischargeSummaryPrintView({ admission, patient, summary, onClose }: DischargeSummaryPrintViewProps) {
  const { settings: moduleSettings } = usePrintSettings();
  const settings: PrintSettings = {
    ...moduleSettings,
    printerType: 'ink_laser',
    paperSize: 'A4',
    orientation: 'portrait',
  };
  const { headerLines, footerLines } = letterheadLines(settings);
  const wardBed = `${textOrDash(admission.ward)}${admission.bedNumber?.trim() ? ` / ${admission.bedNumber.trim()}` : ''}`;

  const pairs: [string, ReactNode][] = [
    ['Patient:', <strong key="name">{textOrDash(patient.legalName)}</strong>],
    ['MRN:', textOrDash(patient.mrn)],
    ['Age / Sex:', `${patient.age ?? '—'} / ${textOrDash(patient.sex)}`],
    ['Phone:', textOrDash(patient.phone)],
    ['Ward / Bed:', wardBed],
    ['Admitted:', formatDateTime(admission.admittedAt)],
    ['Discharged:', admission.dischargedAt ? formatDateTime(admission.dischargedAt) : '—'],
    ['Discharge type:', textOrDash(summary.dischargeType)],
  ];

  const sheet = (
    <div className="pos-bill-sheet pos-bill-sheet--ink-laser ds-sheet">
      <header className="ds-sheet__head">
        {headerLines.map((line, i) => (
          <p key={i} className="pos-bill-org">
            {line}
          </p>
        ))}
        <p className="ds-sheet__title">Discharge Summary</p>
        <p className="pos-bill-title">Admission No. {admission.admissionNumber}</p>
      </header>
      <dl className="ds-sheet__pairs">
        {pairs.map(([label, value]) => (
          <div key={label} className="ds-sheet__pair">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <section className="ds-sheet__section">
        <h3>Diagnosis</h3>
        <Lines text={summary.diagnosis} />
      </section>
      <section className="ds-sheet__section">
        <h3>Clinical Course</h3>
        <Lines text={summary.clinicalCourse} />
      </section>
      <div className="ds-sheet__columns">
        <section className="ds-sheet__section">
          <h3>Condition at Discharge</h3>
          <Lines text={capitalise(summary.conditionAtDischarge)} />
        </section>
        <section className="ds-sheet__section">
          <h3>Condition Note</h3>
          <Lines text={summary.conditionNote} />
        </section>
      </div>
      <section className="ds-sheet__section">
        <h3>Medications on Discharge</h3>
        <Lines text={summary.medications} />
      </section>
      <section className="ds-sheet__section">
        <h3>Follow-up</h3>
        <Lines text={summary.followUpInstructions} />
        {summary.followUpDate && <p className="ds-sheet__text">Follow-up date: {formatDate(summary.followUpDate)}</p>}
      </section>
      <div className="ds-sheet__sign">
        <p className="ds-sheet__doctor">{textOrDash(summary.dischargingDoctor)}</p>
        <p className="ds-sheet__caption">Discharging Doctor</p>
        {summary.finalizedAt && <p className="ds-sheet__caption">Finalized {formatDateTime(summary.finalizedAt)}</p>}
      </div>
      <SheetLines lines={footerLines} className="pos-bill-meta ds-sheet__footer" />
    </div>
  );

  return (
    <PrintPreviewFrame
      title={admission.admissionNumber}
      sheet={sheet}
      settings={settings}
      onClose={onClose}
      maxWidth={768}
    />
  );
}

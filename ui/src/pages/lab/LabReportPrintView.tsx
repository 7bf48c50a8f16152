import type { LabReportBundleEntry, LabReportDetail } from '../../lib/commands/lab';
import { formatDate, formatDateTime } from '../../lib/format';
import { PrintPreviewFrame } from '../../print/PrintPreviewFrame';
import { letterheadLines, printSheetClass, type PrintSettings } from '../../print/printSettings';
import { SheetLines } from '../../print/sheetParts';
import { usePrintSettings } from '../../print/usePrintSettings';
import { useLabTechnicianSettings } from '../../stores/labTechnician';
import { activeTests } from './diagnosticsRules';
import { compareLabPanels, flagArrow, flagLabResult, isWrittenResult } from './labRules';
import './labPrint.css';

export interface LabReportPrintViewProps {
  detail: LabReportDetail;
  onClose: () => void;
}

/** The tests a printed report holds: the order's tests that were not cancelled, in panel order. */
export function printedEntries(detail: LabReportDetail): LabReportBundleEntry[] {
  const all =
    detail.bundleReports.length > 0 ? detail.bundleReports : [{ report: detail.report, fields: detail.fields }];
  // A cancelled test was never conducted: it has no place on the patient's report.
  const live = activeTests(all.map((e) => ({ ...e, isVoid: e.report.isVoid })));
  const entries = live.length > 0 ? live : all;
  return [...entries].sort((a, b) => compareLabPanels(a.report.templateName, b.report.templateName));
}

/** A lab report is printed on the lab's paper in portrait on an ink or laser printer. */
function labPrintSettings(settings: PrintSettings): PrintSettings {
  return { ...settings, printerType: 'ink_laser', paperSize: settings.paperSize || 'A4', orientation: 'portrait' };
}

/** The printed lab report of one order: letterhead, patient block, each test, the signature. */
export function LabReportPrintView({ detail, onClose }: LabReportPrintViewProps) {
  const { settings: stored } = usePrintSettings();
  const { settings: technician } = useLabTechnicianSettings();
  const settings = labPrintSettings(stored);
  const entries = printedEntries(detail);
  const lead = entries[0].report;
  const commonReportedAt = entries.every((e) => e.report.reportedAt === lead.reportedAt) ? lead.reportedAt : undefined;
  const sameInstant = commonReportedAt !== undefined;
  const { headerLines, footerLines } = letterheadLines(settings);
  const techName = technician.name.trim();
  const techQualification = technician.qualification.trim();
  const signs = Boolean(techName || techQualification || technician.signatureDataUrl);
  const patient = { age: lead.patientAge, sex: lead.patientSex };

  const sheet = (
    <div className={`${printSheetClass(settings.printerType, settings.paperWidthMm, settings.formWidth)} lab-sheet`}>
      <header className="lab-sheet__head">
        {headerLines.map((line, i) => (
          <p key={i} className="lab-sheet__org">
            {line}
          </p>
        ))}
        <p className="lab-sheet__caption">Laboratory Report</p>
      </header>
      <dl className="lab-sheet__patient">
        <div>
          <dt>Patient:</dt>
          <dd>
            <strong>{lead.patientName}</strong>
          </dd>
        </div>
        <div>
          <dt>Phone:</dt>
          <dd>{lead.patientPhone}</dd>
        </div>
        <div>
          <dt>MRN:</dt>
          <dd>{lead.printMrn || '—'}</dd>
        </div>
        <div>
          <dt>Referring Doctor:</dt>
          <dd>{lead.doctorName || '—'}</dd>
        </div>
        <div>
          <dt>Order Date:</dt>
          <dd>{formatDate(lead.orderDate)}</dd>
        </div>
        {(sameInstant || entries.length === 1) && (
          <div>
            <dt>Reported:</dt>
            <dd>{formatDateTime(sameInstant ? commonReportedAt : lead.reportedAt)}</dd>
          </div>
        )}
      </dl>
      {entries.map(({ report, fields }) => {
        const filled = fields.filter((f) => (f.value ?? '').trim());
        return (
          <section key={report.id} className="lab-sheet__test">
            <div className="lab-sheet__test-title">
              <h3>{report.templateName}</h3>
              {!sameInstant && entries.length > 1 && <span>Reported: {formatDateTime(report.reportedAt)}</span>}
            </div>
            {report.reportType === 'panel' ? (
              filled.length === 0 ? (
                <p className="lab-sheet__empty">No result values entered for this panel.</p>
              ) : (
                <table className={`lab-sheet__table${isWrittenResult(fields) ? ' lab-sheet__table--written' : ''}`}>
                  <thead>
                    <tr>
                      <th>Parameter</th>
                      <th className="lab-sheet__num">Result</th>
                      <th className="lab-sheet__num">Unit</th>
                      <th className="lab-sheet__range">Reference Range</th>
                    </tr>
                  </thead>
                  <tbody>
                    {filled.map((f) => {
                      const flag = flagLabResult(f.value, f.referenceRange, patient);
                      return (
                        <tr key={f.id}>
                          <td>{f.fieldName}</td>
                          <td className="lab-sheet__num">
                            {flag ? (
                              <strong>
                                {f.value} {flagArrow(flag)}
                              </strong>
                            ) : (
                              f.value
                            )}
                          </td>
                          <td className="lab-sheet__num">{f.unit ?? ''}</td>
                          <td className="lab-sheet__range">{f.referenceRange ?? ''}</td>
                        </tr>
                      );
                    })}
                  </tbody>
                </table>
              )
            ) : (
              <p className="lab-sheet__notes">{report.notes?.trim() ? report.notes : '—'}</p>
            )}
          </section>
        );
      })}
      <SheetLines as="footer" lines={footerLines} className="lab-sheet__footer" />
      {signs && (
        <div className="lab-sheet__sign">
          {technician.signatureDataUrl ? (
            <img src={technician.signatureDataUrl} alt="Lab technician signature" className="lab-sheet__signature" />
          ) : (
            <div className="lab-sheet__signature" />
          )}
          <hr />
          {techName && <p className="lab-sheet__sign-name">{techName}</p>}
          {techQualification && <p>{techQualification}</p>}
          <p className="lab-sheet__sign-caption">Lab Technician</p>
        </div>
      )}
    </div>
  );

  const title = entries.length === 1 ? lead.templateName : `${entries.length} lab tests`;
  return <PrintPreviewFrame title={title} sheet={sheet} settings={settings} onClose={onClose} maxWidth={760} />;
}

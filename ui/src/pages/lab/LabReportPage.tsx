import { useState } from 'react';
import { Link, useLocation, useNavigate, useParams } from 'react-router-dom';
import { ArrowLeft, Check, Printer, X } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { textAreaClass } from '../../components/Field';
import { ModalFrame } from '../../components/ModalFrame';
import { Spinner } from '../../components/Spinner';
import { getInvoiceDetail } from '../../lib/commands/billing';
import { cancelLabOrder, cancelLabTest } from '../../lib/commands/diagnosticBilling';
import {
  finalizeLabReport,
  getLabReport,
  rebillLabOrder,
  saveLabReportFields,
  saveLabReportNotes,
  type LabReportDetail,
  type LabReportSummary,
} from '../../lib/commands/lab';
import { errorText } from '../../lib/invoke';
import { formatDate, formatDateTime, formatMoney, trimmedOrNull } from '../../lib/format';
import { BILLING_TOLERANCE, isPositive, sub } from '../../lib/money';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { readHandoff, type LabReportHandoff, type PaymentsHandoff } from '../../routesHandoff';
import { LabReportPrintView } from './LabReportPrintView';
import { compareLabPanels, flagArrow, flagLabResult, isWrittenResult } from './labRules';
import { NOTE_MAX_CHARS, NARRATIVE_MAX_CHARS } from '../../lib/textLimits';
import './lab.css';

interface Draft {
  value: string;
  range: string;
}

const STATUS_BADGE: Record<string, { text: string; tone: 'success' | 'warning' | 'neutral' }> = {
  final: { text: 'Final', tone: 'success' },
  in_progress: { text: 'In Progress', tone: 'warning' },
  ordered: { text: 'Ordered', tone: 'neutral' },
};

/** `/lab/:reportId`: one test of an order, its results, finalisation and the order's billing. */
export function LabReportPage() {
  const { reportId = '' } = useParams();
  // A test of the same order opens as a fresh screen with its own hand-off note.
  return <LabReportScreen key={reportId} reportId={reportId} />;
}

function LabReportScreen({ reportId }: { reportId: string }) {
  const navigate = useNavigate();
  const location = useLocation();
  const [drafts, setDrafts] = useState<Record<string, Draft>>({});
  const [notesDraft, setNotesDraft] = useState('');
  const [editing, setEditing] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(() => readHandoff<LabReportHandoff>(location.state).note ?? null);
  const [busy, setBusy] = useState({ saving: false, finalizing: false, rebilling: false, cancelling: false });
  const [orderDialog, setOrderDialog] = useState(false);
  const [testDialog, setTestDialog] = useState<LabReportSummary | null>(null);
  const [printing, setPrinting] = useState(false);

  // Each load and each save's answer resets the drafts from what is stored.
  const resetDrafts = (d: LabReportDetail) => {
    const next: Record<string, Draft> = {};
    for (const f of d.fields) next[f.id] = { value: f.value ?? '', range: f.referenceRange ?? '' };
    setDrafts(next);
    setNotesDraft(d.report.notes ?? '');
    setEditing(false);
  };

  // The test with its order, then the order's bill when it has one. A reload that fails keeps
  // the screen as it was, with the failure in the strip.
  const loaded = useLatestAnswer(
    async (isLatest) => {
      const d = await getLabReport(reportId);
      if (!d.report.invoiceId || !isLatest()) return { detail: d, invoice: null };
      return { detail: d, invoice: (await getInvoiceDetail(d.report.invoiceId)).invoice };
    },
    [reportId],
    { keepOnFailure: true, onAnswer: ({ detail: d }) => resetDrafts(d), onError: setError },
  );
  const detail = loaded.value?.detail ?? null;
  const invoice = loaded.value?.invoice ?? null;
  const load = loaded.reloadAndWait;
  const show = (d: LabReportDetail) => {
    loaded.setValue((v) => ({ detail: d, invoice: v?.invoice ?? null }));
    resetDrafts(d);
  };

  if (loaded.loading && !loaded.value) {
    return (
      <div className="dx-report dx-report--center">
        <Spinner size={18} /> Loading lab report
      </div>
    );
  }
  if (!detail) {
    return (
      <div className="dx-report">
        <AlertStrip>{error ?? 'Lab report not found.'}</AlertStrip>
      </div>
    );
  }

  const report = detail.report;
  const final = report.status === 'final';
  const readOnly = final && !editing;
  const tests = [...detail.bundleReports]
    .map((e) => e.report)
    .sort((a, b) => compareLabPanels(a.templateName, b.templateName));
  const active = tests.filter((t) => !t.isVoid);
  const allFinal = active.every((t) => t.status === 'final');
  const paidSomething = Boolean(invoice && isPositive(invoice.amountPaid, BILLING_TOLERANCE));
  const balanceDue = Boolean(invoice && isPositive(sub(invoice.netAmount, invoice.amountPaid), BILLING_TOLERANCE));
  const badge = STATUS_BADGE[report.status] ?? STATUS_BADGE.ordered;
  const patient = { age: report.patientAge, sex: report.patientSex };
  const written = isWrittenResult(detail.fields);

  const begin = () => {
    setError(null);
    setNotice(null);
  };

  const save = async (): Promise<LabReportDetail> => {
    if (report.reportType === 'panel') {
      return saveLabReportFields(
        report.id,
        detail.fields.map((f) => ({
          id: f.id,
          value: trimmedOrNull(drafts[f.id]?.value ?? ''),
          referenceRange: trimmedOrNull(drafts[f.id]?.range ?? ''),
        })),
      );
    }
    return saveLabReportNotes(report.id, trimmedOrNull(notesDraft));
  };

  const saveDraft = async () => {
    if (busy.saving || busy.finalizing) return;
    begin();
    setBusy((b) => ({ ...b, saving: true }));
    try {
      show(await save());
      setNotice(final ? 'Report updated.' : 'Draft saved.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, saving: false }));
    }
  };

  const finalize = async () => {
    if (busy.saving || busy.finalizing) return;
    begin();
    setBusy((b) => ({ ...b, finalizing: true }));
    try {
      show(await save());
      await finalizeLabReport(report.id);
      await load();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, finalizing: false }));
    }
  };

  const generateBill = async () => {
    if (busy.rebilling) return;
    begin();
    setBusy((b) => ({ ...b, rebilling: true }));
    try {
      await rebillLabOrder(report.id);
      await load();
      setNotice('New bill generated at current test prices. Any earlier discount has to be re-applied.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, rebilling: false }));
    }
  };

  const cancelOrder = async () => {
    setOrderDialog(false);
    begin();
    try {
      await cancelLabOrder(report.id);
      navigate('/lab');
    } catch (err) {
      setError(errorText(err));
    }
  };

  const cancelTest = async (test: LabReportSummary) => {
    setTestDialog(null);
    if (busy.cancelling) return;
    begin();
    setBusy((b) => ({ ...b, cancelling: true }));
    try {
      const { clearedDiscount } = await cancelLabTest(test.id);
      const note = isPositive(clearedDiscount, BILLING_TOLERANCE)
        ? ` The ${formatMoney(clearedDiscount)} discount was cleared — re-apply it against the new total if it still stands.`
        : '';
      if (test.id === report.id) {
        const next = tests.find((t) => t.id !== test.id && !t.isVoid);
        if (!next) {
          navigate('/lab');
          return;
        }
        const state: LabReportHandoff | undefined = note.trim() ? { note: note.trim() } : undefined;
        navigate(`/lab/${next.id}`, { state });
        return;
      }
      await load();
      setNotice(`${test.templateName} cancelled and taken off the bill.${note}`);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, cancelling: false }));
    }
  };

  const setDraft = (id: string, patch: Partial<Draft>) =>
    setDrafts((d) => ({ ...d, [id]: { ...(d[id] ?? { value: '', range: '' }), ...patch } }));

  const subtitle = [report.patientName, report.printMrn ? `MRN ${report.printMrn}` : null, report.patientPhone]
    .filter(Boolean)
    .join(' · ');
  const others = active.length - 1;

  return (
    <div className="dx-report">
      <Link to="/lab" className="dx-report__back">
        <ArrowLeft size={14} aria-hidden="true" /> Back to Lab Reports
      </Link>
      <header className="dx-report__head">
        <div>
          <h1 className="dx-report__title">{report.templateName}</h1>
          <p className="dx-report__subtitle">{subtitle}</p>
        </div>
        <div className="dx-report__actions">
          {!report.isVoid && !report.invoiceId && (
            <Button size="sm" onClick={() => void generateBill()} disabled={busy.rebilling}>
              {busy.rebilling && <Spinner size={14} />}
              Generate Bill
            </Button>
          )}
          {!report.isVoid && report.invoiceId && balanceDue && (
            <Button
              size="sm"
              onClick={() =>
                navigate('/lab/payments', { state: { selectedInvoiceId: report.invoiceId } satisfies PaymentsHandoff })
              }
            >
              Collect Payment
            </Button>
          )}
          {final && allFinal && (
            <Button size="sm" variant="secondary" onClick={() => setPrinting(true)}>
              <Printer size={14} aria-hidden="true" />
              Print
            </Button>
          )}
          <Badge variant={badge.tone}>{badge.text}</Badge>
          {!report.isVoid && !paidSomething && (
            <Button size="sm" variant="muted" onClick={() => setOrderDialog(true)}>
              Cancel Order
            </Button>
          )}
        </div>
      </header>
      {error ? <AlertStrip>{error}</AlertStrip> : notice ? <NoticeStrip>{notice}</NoticeStrip> : null}
      {active.length > 1 && !allFinal && (
        <p className="dx-report__print-note">
          Print becomes available after all {active.length} tests in this order are finalized.
        </p>
      )}

      <Card className="dx-facts">
        <dl>
          <div>
            <dt>Referring Doctor</dt>
            <dd>{report.doctorName || '—'}</dd>
          </div>
          <div>
            <dt>Order Date</dt>
            <dd>{formatDate(report.orderDate)}</dd>
          </div>
          <div>
            <dt>Entered On</dt>
            <dd>{formatDateTime(report.createdAt)}</dd>
          </div>
          <div>
            <dt>Reported</dt>
            <dd>{formatDateTime(report.reportedAt)}</dd>
          </div>
          <div>
            <dt>Finalized</dt>
            <dd>{formatDateTime(report.finalizedAt)}</dd>
          </div>
        </dl>
      </Card>

      {tests.length > 1 && (
        <Card title="Ordered Together">
          <ul className="dx-together">
            {tests.map((t) => {
              const open = t.id === report.id;
              const tag = t.isVoid
                ? { text: 'Cancelled', tone: 'danger' as const }
                : (STATUS_BADGE[t.status] ?? STATUS_BADGE.ordered);
              return (
                <li
                  key={t.id}
                  className={[
                    'dx-together__row',
                    open ? 'dx-together__row--open' : '',
                    t.isVoid ? 'dx-together__row--void' : `dx-together__row--${t.status}`,
                  ].join(' ')}
                >
                  <button type="button" className="dx-together__test" onClick={() => navigate(`/lab/${t.id}`)}>
                    <span className="dx-together__text">
                      <span className="dx-together__name">{t.templateName}</span>
                      <span className="dx-together__kind">
                        {t.reportType === 'panel' ? 'Panel report' : 'Free-text report'}
                      </span>
                    </span>
                    {open && !t.isVoid && <span className="dx-together__open">Open</span>}
                    <Badge variant={tag.tone}>
                      {!t.isVoid && t.status === 'final' && <Check size={12} aria-hidden="true" />}
                      {tag.text}
                    </Badge>
                  </button>
                  {!t.isVoid && !paidSomething && active.length > 1 && (
                    <button
                      type="button"
                      className="dx-icon-button"
                      title={`Cancel ${t.templateName}`}
                      aria-label={`Cancel ${t.templateName}`}
                      disabled={busy.cancelling}
                      onClick={() => setTestDialog(t)}
                    >
                      <X size={14} aria-hidden="true" />
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        </Card>
      )}

      <Card className="dx-results">
        {readOnly && (
          <div className="dx-results__locked">
            <span>Finalized {formatDateTime(report.finalizedAt)} — read-only</span>
            <Button size="sm" variant="secondary" onClick={() => setEditing(true)}>
              Edit
            </Button>
          </div>
        )}
        {report.reportType === 'panel' ? (
          <>
            <SectionLabel>Results</SectionLabel>
            <table className={`dx-results__table${written ? ' dx-results__table--written' : ''}`}>
              <thead>
                <tr>
                  <th>Parameter</th>
                  <th>Result</th>
                  <th>Unit</th>
                  <th>Reference Range</th>
                </tr>
              </thead>
              <tbody>
                {detail.fields.map((f) => {
                  const draft = drafts[f.id] ?? { value: '', range: '' };
                  const flag = flagLabResult(draft.value, draft.range, patient);
                  return (
                    <tr key={f.id}>
                      <td className="dx-results__name">{f.fieldName}</td>
                      <td>
                        <div className="dx-results__value">
                          {written ? (
                            <textarea
                              className={`${textAreaClass}${flag ? ' dx-results__input--flagged' : ''}`}
                              rows={6}
                              aria-label={`${f.fieldName} result`}
                              maxLength={NOTE_MAX_CHARS}
                              value={draft.value}
                              disabled={readOnly}
                              onChange={(e) => setDraft(f.id, { value: e.target.value })}
                            />
                          ) : (
                            <input
                              className={`k-input${flag ? ' dx-results__input--flagged' : ''}`}
                              aria-label={`${f.fieldName} result`}
                              maxLength={NOTE_MAX_CHARS}
                              value={draft.value}
                              disabled={readOnly}
                              onChange={(e) => setDraft(f.id, { value: e.target.value })}
                            />
                          )}
                          {flag && (
                            <span
                              className={`dx-flag dx-flag--${flag}`}
                              title={`${flag === 'high' ? 'High' : 'Low'} result`}
                              aria-label={`${flag === 'high' ? 'High' : 'Low'} result`}
                            >
                              {flagArrow(flag)}
                            </span>
                          )}
                        </div>
                      </td>
                      <td className="dx-results__unit">{f.unit || '—'}</td>
                      <td>
                        {/* Out of the Tab order: results are typed one after another with Tab,
                            and a value landing here would be saved as the catalogue's range.
                            A click still edits it. */}
                        <textarea
                          className={textAreaClass}
                          rows={2}
                          tabIndex={-1}
                          aria-label={`${f.fieldName} reference range`}
                          placeholder={'e.g. Adult: 13–17\nChild: age-specific range'}
                          maxLength={NOTE_MAX_CHARS}
                          value={draft.range}
                          disabled={readOnly}
                          onChange={(e) => setDraft(f.id, { range: e.target.value })}
                        />
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            <p className="dx-results__hint">
              Editing a reference range here also updates the default for this test going forward.
            </p>
          </>
        ) : (
          <>
            <SectionLabel>Report</SectionLabel>
            <textarea
              className={textAreaClass}
              rows={10}
              aria-label="Report"
              placeholder="Organism isolated, sensitivity, or other findings"
              maxLength={NARRATIVE_MAX_CHARS}
              value={notesDraft}
              disabled={readOnly}
              onChange={(e) => setNotesDraft(e.target.value)}
            />
          </>
        )}
        {!readOnly && (
          <div className="dx-results__buttons">
            <Button variant="secondary" onClick={() => void saveDraft()} disabled={busy.saving || busy.finalizing}>
              {busy.saving && <Spinner size={14} />}
              {final ? 'Save Changes' : 'Save Draft'}
            </Button>
            {!final && (
              <Button onClick={() => void finalize()} disabled={busy.saving || busy.finalizing}>
                {busy.finalizing && <Spinner size={14} />}
                Finalize Report
              </Button>
            )}
          </div>
        )}
      </Card>

      {orderDialog && (
        <ModalFrame ariaLabel="Cancel lab order?" width={440} closeOnEscape={false} closeOnBackdrop={false}>
          <h2 className="k-modal__title">Cancel lab order?</h2>
          <p className="k-modal__text">
            This unpaid order will be cancelled and kept in history. This cannot be undone.
          </p>
          <div className="k-modal__actions">
            <Button variant="secondary" onClick={() => setOrderDialog(false)}>
              Keep Order
            </Button>
            <Button variant="danger" onClick={() => void cancelOrder()}>
              Cancel Order
            </Button>
          </div>
        </ModalFrame>
      )}
      {testDialog && (
        <ModalFrame
          ariaLabel={`Cancel ${testDialog.templateName}?`}
          width={460}
          closeOnEscape={false}
          closeOnBackdrop={false}
        >
          <h2 className="k-modal__title">Cancel {testDialog.templateName}?</h2>
          <p className="k-modal__text">
            This test is dropped from the order and its charge comes off the bill. The other {others} test
            {others === 1 ? '' : 's'} are unaffected. The cancelled test is kept in history. This cannot be undone.
          </p>
          <div className="k-modal__actions">
            <Button variant="secondary" onClick={() => setTestDialog(null)}>
              Keep Test
            </Button>
            <Button variant="danger" onClick={() => void cancelTest(testDialog)}>
              Cancel Test
            </Button>
          </div>
        </ModalFrame>
      )}
      {printing && <LabReportPrintView detail={detail} onClose={() => setPrinting(false)} />}
    </div>
  );
}

import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { ChevronDown, ChevronRight, Printer } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { DateGroupedList } from '../../components/DateGroupedList';
import { Field } from '../../components/Field';
import { SlideToConfirm } from '../../components/SlideToConfirm';
import { Spinner } from '../../components/Spinner';
import {
  createInvoice,
  getInvoiceDetail,
  listInvoices,
  settleInvoicePayment,
  voidInvoice,
  type Invoice,
  type InvoiceDetail,
  type ShortfallAction,
} from '../../lib/commands/billing';
import {
  deleteBillingDraft,
  listBillingDrafts,
  saveBillingDraft,
  type BillingDraft,
} from '../../lib/commands/billingDrafts';
import { errorText } from '../../lib/invoke';
import { formatDateTime, formatMoney, invoiceStatusVariant } from '../../lib/format';
import { BILLING_TOLERANCE } from '../../lib/money';
import type { BillingHandoff } from '../../routesHandoff';
import { InvoiceFilters } from './InvoiceFilters';
import { InvoiceLines } from './InvoiceLines';
import { InvoicePrintView } from './InvoicePrintView';
import { LineItemEditor } from './LineItemEditor';
import {
  balanceDue,
  shownBalance,
  draftAmount,
  draftItemsToLines,
  emptyLineItem,
  lineItemsGross,
  netAmount,
  numberOrZero,
  outstandingTotal,
  toItemInputs,
  type EditableLine,
} from './lineItems';
import { DEFAULT_PAYMENT_MODE, paymentModeName } from './paymentModes';
import { RecordPaymentForm, type RecordPaymentFormHandle } from './RecordPaymentForm';
import { PatientPicker, usePatientSearch } from '../../components/patients';
import { createOpVisitFromInvoice, listAdmissions, listOpVisits } from './receptionCalls';
import '../../components/reports/reports.css';
import './billing.css';

type Source = 'OP' | 'IP';
type Tab = '' | Source;

const BILL_SOURCE_OPTIONS = [
  { id: 'OP', name: 'OP visit' },
  { id: 'IP', name: 'IP admission' },
];
const BILL_SOURCE_TABS: ReadonlyArray<{ id: Tab; name: string }> = [
  { id: '', name: 'All' },
  { id: 'OP', name: 'OP' },
  { id: 'IP', name: 'IP' },
];

interface BillForm {
  draftId: string | null;
  patientId: string;
  sourceType: Source;
  sourceId: string;
  lines: EditableLine[];
  discount: string;
  tax: string;
}

const emptyForm = (): BillForm => ({
  draftId: null,
  patientId: '',
  sourceType: 'OP',
  sourceId: '',
  lines: [emptyLineItem()],
  discount: '0',
  tax: '0',
});

type Expanded = { kind: 'new' } | { kind: 'draft'; id: string } | { kind: 'invoice'; id: string } | null;

export function BillingPage() {
  const location = useLocation();
  const handoff = (location.state ?? {}) as BillingHandoff;
  const patients = usePatientSearch();
  const [filterPatient, setFilterPatient] = useState('');
  const [filterStatus, setFilterStatus] = useState('');
  const [tab, setTab] = useState<Tab>(
    handoff.sourceType === 'IP' || handoff.sourceType === 'OP' ? handoff.sourceType : '',
  );
  const [invoices, setInvoices] = useState<Invoice[]>([]);
  const [loadingInvoices, setLoadingInvoices] = useState(true);
  const [drafts, setDrafts] = useState<BillingDraft[]>([]);
  const [expanded, setExpanded] = useState<Expanded>({ kind: 'new' });
  const [form, setForm] = useState<BillForm>(() => ({
    ...emptyForm(),
    patientId: handoff.patientId ?? '',
    sourceType: handoff.sourceType === 'IP' ? 'IP' : 'OP',
    sourceId: handoff.sourceId ?? '',
  }));
  const [candidates, setCandidates] = useState<{ id: string; name: string }[]>([]);
  const [detail, setDetail] = useState<InvoiceDetail | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [amount, setAmount] = useState('');
  const [modeId, setModeId] = useState(DEFAULT_PAYMENT_MODE.id);
  const [reference, setReference] = useState('');
  const [busy, setBusy] = useState({ saving: false, deleting: false, creating: false, paying: false });
  const [error, setError] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  const paymentRef = useRef<RecordPaymentFormHandle>(null);
  const focusPaymentFor = useRef<string | null>(null);

  const byId = patients.byId;
  const patientName = (id: string | null) => (id ? (byId.get(id)?.name ?? 'No patient') : 'No patient');

  const invoiceSeq = useRef(0);
  const loadInvoices = useCallback(() => {
    const ticket = ++invoiceSeq.current;
    setLoadingInvoices(true);
    return listInvoices({
      patientId: filterPatient || null,
      paymentStatus: filterStatus || null,
      sourceTypes: tab ? [tab] : ['OP', 'IP'],
    })
      .then((rows) => {
        if (ticket === invoiceSeq.current) setInvoices(rows);
      })
      .catch((err: unknown) => {
        if (ticket === invoiceSeq.current) setError(errorText(err));
      })
      .finally(() => {
        if (ticket === invoiceSeq.current) setLoadingInvoices(false);
      });
  }, [filterPatient, filterStatus, tab]);
  useEffect(() => {
    void loadInvoices();
  }, [loadInvoices]);

  const loadDrafts = useCallback(
    () =>
      listBillingDrafts()
        .then(setDrafts)
        .catch((err: unknown) => setError(errorText(err))),
    [],
  );
  useEffect(() => {
    void loadDrafts();
  }, [loadDrafts]);

  // Source-ID candidates: closed visits or admissions of the patient that no bill names yet.
  const candidateSeq = useRef(0);
  useEffect(() => {
    const ticket = ++candidateSeq.current;
    const { patientId, sourceType } = form;
    if (!patientId) {
      setCandidates([]);
      return;
    }
    const billed = listInvoices({ patientId, paymentStatus: null, sourceTypes: [sourceType] }).then(
      (rows) => new Set(rows.map((r) => r.sourceId).filter(Boolean) as string[]),
    );
    const found =
      sourceType === 'OP'
        ? Promise.all([listOpVisits(patientId), billed]).then(([visits, done]) =>
            visits
              .filter((v) => v.status === 'closed' && !done.has(v.id))
              .map((v) => ({ id: v.id, name: `${v.visitNumber} · ${formatDateTime(v.visitDate)}` })),
          )
        : Promise.all([listAdmissions(patientId), billed]).then(([admissions, done]) =>
            admissions
              .filter((a) => !done.has(a.id))
              .map((a) => ({ id: a.id, name: `${a.admissionNumber} · ${formatDateTime(a.admittedAt)}` })),
          );
    found
      .then((rows) => {
        if (ticket !== candidateSeq.current) return;
        setCandidates(rows);
        if (rows.length === 1) setForm((f) => (f.sourceId ? f : { ...f, sourceId: rows[0].id }));
      })
      .catch(() => {
        if (ticket === candidateSeq.current) setCandidates([]);
      });
  }, [form.patientId, form.sourceType]); // eslint-disable-line react-hooks/exhaustive-deps

  const openInvoiceId = expanded?.kind === 'invoice' ? expanded.id : null;
  const loadDetail = useCallback((id: string) => {
    setDetailLoading(true);
    return getInvoiceDetail(id)
      .then((d) => {
        setDetail(d);
        const due = balanceDue(d.invoice);
        setAmount(due > 0 ? due.toFixed(2) : '');
      })
      .catch((err: unknown) => {
        setDetail(null);
        setError(errorText(err));
      })
      .finally(() => setDetailLoading(false));
  }, []);
  useEffect(() => {
    if (openInvoiceId && detail?.invoice.id !== openInvoiceId) void loadDetail(openInvoiceId);
  }, [openInvoiceId]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (detail && focusPaymentFor.current === detail.invoice.id) {
      focusPaymentFor.current = null;
      paymentRef.current?.focusAmount();
    }
  }, [detail]);

  const visibleDrafts = drafts.filter((d) => !tab || d.sourceType === tab);
  const gross = lineItemsGross(form.lines);
  const net = netAmount(gross, numberOrZero(form.discount), numberOrZero(form.tax));

  const draftPayload = () => ({
    id: form.draftId,
    patientId: form.patientId || null,
    sourceType: form.sourceType,
    sourceId: form.sourceId.trim() || null,
    items: toItemInputs(form.lines),
    discountAmount: numberOrZero(form.discount),
    taxAmount: numberOrZero(form.tax),
  });

  const run = async (key: keyof typeof busy, action: () => Promise<void>) => {
    if (busy[key]) return;
    setError(null);
    setBusy((b) => ({ ...b, [key]: true }));
    try {
      await action();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, [key]: false }));
    }
  };

  const saveDraft = () =>
    run('saving', async () => {
      await saveBillingDraft(draftPayload());
      await loadDrafts();
      setForm(emptyForm());
      setExpanded(null);
    });

  const discardDraft = (id: string) =>
    run('deleting', async () => {
      await deleteBillingDraft(id);
      await loadDrafts();
      if (form.draftId === id) {
        setForm(emptyForm());
        setExpanded(null);
      }
    });

  const create = () => {
    if (busy.creating) return;
    const lines = form.lines.filter((l) => l.description.trim());
    if (lines.length === 0) {
      setError('Add at least one line item with a description.');
      return;
    }
    void run('creating', async () => {
      const payload = draftPayload();
      const created = await createInvoice({
        patientId: payload.patientId,
        sourceType: payload.sourceType,
        sourceId: payload.sourceId,
        items: toItemInputs(lines),
        discountAmount: payload.discountAmount,
        taxAmount: payload.taxAmount,
      });
      if (form.draftId) {
        await deleteBillingDraft(form.draftId).catch((err: unknown) => setError(errorText(err)));
        await loadDrafts();
      }
      setForm(emptyForm());
      setInvoices((rows) => [created.invoice, ...rows.filter((r) => r.id !== created.invoice.id)]);
      focusPaymentFor.current = created.invoice.id;
      setDetail(created);
      const due = balanceDue(created.invoice);
      setAmount(due > 0 ? due.toFixed(2) : '');
      setExpanded({ kind: 'invoice', id: created.invoice.id });
      void loadInvoices();
    });
  };

  const pay = (action: ShortfallAction | null, givenAmount?: number) => {
    if (busy.paying || !detail) return;
    const value = givenAmount ?? Number(amount);
    if (!Number.isFinite(value) || value <= 0 || amount.trim() === '') {
      setError('Enter a valid payment amount.');
      return;
    }
    const due = balanceDue(detail.invoice);
    if (value > due + BILLING_TOLERANCE) {
      setError('Payment cannot exceed the balance due.');
      setAmount(due.toFixed(2));
      return;
    }
    const id = detail.invoice.id;
    void run('paying', async () => {
      await settleInvoicePayment({
        invoiceId: id,
        amount: value,
        paymentMode: paymentModeName(modeId),
        referenceNumber: reference.trim() || null,
        shortfallAction: action,
      });
      setAmount('');
      setReference('');
      await loadDetail(id);
      await loadInvoices();
    });
  };

  const voidOpen = async () => {
    if (!detail) return;
    setError(null);
    try {
      await voidInvoice(detail.invoice.id);
      await loadDetail(detail.invoice.id);
      await loadInvoices();
    } catch (err) {
      setError(errorText(err));
    }
  };

  const linkVisit = async () => {
    if (!detail) return;
    setError(null);
    try {
      await createOpVisitFromInvoice(detail.invoice.id);
      await loadDetail(detail.invoice.id);
      await loadInvoices();
    } catch (err) {
      setError(errorText(err));
    }
  };

  const toggleNew = () => {
    if (expanded?.kind === 'new') {
      setExpanded(null);
      return;
    }
    setForm(emptyForm());
    setExpanded({ kind: 'new' });
  };
  const toggleDraft = (d: BillingDraft) => {
    if (expanded?.kind === 'draft' && expanded.id === d.id) {
      setExpanded(null);
      return;
    }
    setForm({
      draftId: d.id,
      patientId: d.patientId ?? '',
      sourceType: d.sourceType,
      sourceId: d.sourceId ?? '',
      lines: draftItemsToLines(d.items),
      discount: String(d.discountAmount),
      tax: String(d.taxAmount),
    });
    setExpanded({ kind: 'draft', id: d.id });
  };
  const toggleInvoice = (i: Invoice) => {
    setAmount('');
    if (expanded?.kind === 'invoice' && expanded.id === i.id) {
      setExpanded(null);
      return;
    }
    setExpanded({ kind: 'invoice', id: i.id });
  };

  const sourcePlaceholder = !form.patientId
    ? 'Pick a patient first'
    : candidates.length > 0
      ? 'Select the visit/admission to bill'
      : form.sourceType === 'OP'
        ? 'No closed unbilled visits found'
        : 'No unbilled visits/admissions found';
  const sourceOptions = [{ id: '', name: 'None (standalone bill)' }, ...candidates];
  if (form.sourceId && !sourceOptions.some((o) => o.id === form.sourceId)) {
    sourceOptions.push({ id: form.sourceId, name: form.sourceId });
  }

  const billForm = (
    <div className="bill-form">
      <div className="bill-form__grid">
        <Field id="bill-patient" label="Patient (optional)">
          <PatientPicker
            id="bill-patient"
            variant="billing"
            search={patients}
            value={form.patientId}
            onChange={(id) => setForm((f) => ({ ...f, patientId: id }))}
            ariaLabel="Patient (optional)"
          />
        </Field>
        <Field id="bill-source" label="Source">
          <Combobox
            id="bill-source"
            options={BILL_SOURCE_OPTIONS}
            value={form.sourceType}
            onChange={(id) => setForm((f) => ({ ...f, sourceType: id === 'IP' ? 'IP' : 'OP' }))}
            ariaLabel="Source"
          />
        </Field>
        <Field id="bill-source-id" label="Source ID (optional)">
          <Combobox
            id="bill-source-id"
            options={sourceOptions}
            // No source chosen shows the placeholder (what the picker offers), not the
            // "None (standalone bill)" row that stands for the same empty id.
            value={form.sourceId || null}
            onChange={(id) => setForm((f) => ({ ...f, sourceId: id }))}
            placeholder={sourcePlaceholder}
            ariaLabel="Source ID (optional)"
          />
        </Field>
      </div>
      <LineItemEditor
        lines={form.lines}
        onChange={(lines) => setForm((f) => ({ ...f, lines }))}
        descriptionPlaceholder="Consultation or service"
      />
      <div className="bill-form__totals">
        <Field id="bill-discount" label="Discount">
          <input
            id="bill-discount"
            className="k-input"
            type="number"
            min={0}
            value={form.discount}
            onChange={(e) => setForm((f) => ({ ...f, discount: e.target.value }))}
          />
        </Field>
        <Field id="bill-tax" label="Tax">
          <input
            id="bill-tax"
            className="k-input"
            type="number"
            min={0}
            value={form.tax}
            onChange={(e) => setForm((f) => ({ ...f, tax: e.target.value }))}
          />
        </Field>
        <div className="bill-form__net">
          <span>Net Amount</span>
          <strong>{formatMoney(net)}</strong>
        </div>
      </div>
    </div>
  );

  const formButtons = (draftId: string | null) => (
    <div className="bill-form__actions">
      {draftId && (
        <Button variant="ghost" onClick={() => void discardDraft(draftId)} disabled={busy.deleting}>
          Discard
        </Button>
      )}
      <Button variant="secondary" onClick={() => void saveDraft()} disabled={busy.saving}>
        {busy.saving && <Spinner size={14} />}
        {draftId ? 'Update Draft' : 'Save Draft'}
      </Button>
      <Button onClick={create} disabled={busy.creating}>
        {busy.creating && <Spinner size={14} />}
        Create Invoice
      </Button>
    </div>
  );

  const openDetail = detail && openInvoiceId === detail.invoice.id ? detail : null;
  const inv = openDetail?.invoice;
  const printName = inv?.patientId ? byId.get(inv.patientId)?.legalName || byId.get(inv.patientId)?.name || null : null;

  return (
    <div className="k-split billing-page">
      <section className="k-split__main billing-page__list">
        <header className="billing-band">
          <div>
            <h1 className="billing-band__title">Reception Billing</h1>
            <p className="billing-band__count">
              {invoices.length} {invoices.length === 1 ? 'invoice' : 'invoices'}
            </p>
          </div>
          <div className="billing-band__filters">
            <InvoiceFilters
              patientOptions={patients.options}
              patientId={filterPatient}
              onPatientChange={setFilterPatient}
              status={filterStatus}
              onStatusChange={setFilterStatus}
            />
          </div>
          <div className="billing-band__tabs">
            <SectionLabel>View bills by source</SectionLabel>
            <div className="report-segmented" role="group" aria-label="View bills by source">
              {BILL_SOURCE_TABS.map((t) => (
                <button
                  key={t.id || 'all'}
                  type="button"
                  className="report-segmented__item"
                  aria-pressed={tab === t.id}
                  onClick={() => setTab(t.id)}
                >
                  {t.name}
                </button>
              ))}
            </div>
          </div>
        </header>
        {error && <AlertStrip className="billing-page__error">{error}</AlertStrip>}
        <div className="billing-page__scroll">
          <article className={`bill-card ${expanded?.kind === 'new' ? 'bill-card--open' : ''}`}>
            <button
              type="button"
              className="bill-card__head"
              onClick={toggleNew}
              aria-expanded={expanded?.kind === 'new'}
            >
              {expanded?.kind === 'new' ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
              <span className="bill-card__title">Add new bill</span>
            </button>
            {expanded?.kind === 'new' && (
              <div className="bill-card__body">
                {billForm}
                {formButtons(null)}
              </div>
            )}
          </article>

          {visibleDrafts.length > 0 && (
            <>
              <SectionLabel className="billing-page__caption">Drafts</SectionLabel>
              {visibleDrafts.map((d) => {
                const open = expanded?.kind === 'draft' && expanded.id === d.id;
                return (
                  <article key={d.id} className={`bill-card ${open ? 'bill-card--open' : ''}`}>
                    <button
                      type="button"
                      className="bill-card__head"
                      onClick={() => toggleDraft(d)}
                      aria-expanded={open}
                    >
                      <Badge variant="warning">draft</Badge>
                      <span className="bill-card__main">
                        <span className="bill-card__title">{patientName(d.patientId)}</span>
                        <span className="bill-card__sub">
                          {d.sourceType} · Updated {formatDateTime(d.updatedAt)}
                        </span>
                      </span>
                      <span className="bill-card__amount">
                        {formatMoney(draftAmount(d.items, d.discountAmount, d.taxAmount))}
                      </span>
                    </button>
                    {open && (
                      <div className="bill-card__body">
                        {billForm}
                        {formButtons(d.id)}
                      </div>
                    )}
                  </article>
                );
              })}
            </>
          )}

          <SectionLabel className="billing-page__caption">Invoices</SectionLabel>
          {loadingInvoices && invoices.length === 0 ? (
            <div className="billing-page__empty">
              <Spinner size={16} /> Loading invoices
            </div>
          ) : invoices.length === 0 ? (
            <div className="billing-page__empty">No invoices yet</div>
          ) : (
            <DateGroupedList
              rows={invoices}
              dateOf={(i) => i.invoiceDate}
              renderRow={(i) => {
                const open = openInvoiceId === i.id;
                const d = open && detail?.invoice.id === i.id ? detail : null;
                return (
                  <article key={i.id} className={`bill-card ${open ? 'bill-card--open' : ''}`}>
                    <button
                      type="button"
                      className="bill-card__head"
                      onClick={() => toggleInvoice(i)}
                      aria-expanded={open}
                    >
                      <span className="bill-card__main">
                        <span className="bill-card__title">{i.invoiceNumber}</span>
                        <span className="bill-card__sub">
                          {[patientName(i.patientId), i.sourceType, formatDateTime(i.invoiceDate)].join(' · ')}
                        </span>
                      </span>
                      <span className="bill-card__amount">{formatMoney(i.netAmount)}</span>
                      <Badge variant={invoiceStatusVariant(i.paymentStatus)}>{i.paymentStatus}</Badge>
                    </button>
                    {open && (
                      <div className="bill-card__body">
                        {!d ? (
                          <div className="billing-page__empty">
                            <Spinner size={14} /> Loading
                          </div>
                        ) : (
                          <InvoiceDetailView detail={d} />
                        )}
                      </div>
                    )}
                  </article>
                );
              }}
            />
          )}
        </div>
      </section>

      <aside className="billing-page__summary">
        <SectionLabel>Summary</SectionLabel>
        <div className="billing-tiles">
          <div className="billing-tile">
            <span className="billing-tile__label">Invoices</span>
            <strong className="billing-tile__value">{invoices.length}</strong>
          </div>
          <div className="billing-tile">
            <span className="billing-tile__label">Drafts</span>
            <strong className="billing-tile__value">{visibleDrafts.length}</strong>
          </div>
          <div className="billing-tile billing-tile--wide">
            <span className="billing-tile__label">Outstanding balance</span>
            <strong className="billing-tile__value billing-tile__value--danger">
              {formatMoney(outstandingTotal(invoices))}
            </strong>
          </div>
        </div>
        <hr className="billing-page__rule" />
        {openInvoiceId ? (
          !inv || detailLoading ? (
            <div className="billing-page__empty">
              <Spinner size={14} /> Loading
            </div>
          ) : (
            <div className="payment-panel">
              <div className="payment-panel__head">
                <div>
                  <SectionLabel>Payment</SectionLabel>
                  <p className="payment-panel__number">{inv.invoiceNumber}</p>
                </div>
                <Button variant="secondary" size="sm" onClick={() => setPrinting(true)}>
                  <Printer size={14} aria-hidden="true" />
                  Print
                </Button>
              </div>
              {inv.paymentStatus !== 'void' && (
                <SlideToConfirm label="Slide to void bill" onConfirm={() => void voidOpen()} />
              )}
              <dl className="payment-panel__figures">
                <div>
                  <dt>Net</dt>
                  <dd>{formatMoney(inv.netAmount)}</dd>
                </div>
                <div>
                  <dt>Paid</dt>
                  <dd>{formatMoney(inv.amountPaid)}</dd>
                </div>
                <div>
                  <dt>Balance</dt>
                  <dd>{formatMoney(shownBalance(inv))}</dd>
                </div>
              </dl>
              {inv.sourceType === 'OP' && !inv.sourceId && inv.patientId && (
                <Button variant="secondary" fullWidth onClick={() => void linkVisit()}>
                  Create OP visit from this invoice
                </Button>
              )}
              {inv.paymentStatus !== 'paid' && inv.paymentStatus !== 'void' ? (
                <RecordPaymentForm
                  ref={paymentRef}
                  amount={amount}
                  modeId={modeId}
                  reference={reference}
                  outstandingAmount={balanceDue(inv)}
                  submitting={busy.paying}
                  onAmountChange={setAmount}
                  onModeChange={setModeId}
                  onReferenceChange={setReference}
                  onSubmit={() => pay(null)}
                  onShortPayment={(value, action) => pay(action, value)}
                />
              ) : (
                <p className="payment-panel__note">This invoice is {inv.paymentStatus}. No further payments needed.</p>
              )}
            </div>
          )
        ) : expanded?.kind === 'draft' ? (
          <p className="payment-panel__note">Create the invoice from this draft to start recording payments.</p>
        ) : (
          <p className="payment-panel__note">Expand an invoice on the left to record a payment.</p>
        )}
      </aside>
      {printing && openDetail && (
        <InvoicePrintView
          detail={openDetail}
          patientName={printName}
          moduleName="Reception"
          onClose={() => setPrinting(false)}
        />
      )}
    </div>
  );
}

function InvoiceDetailView({ detail }: { detail: InvoiceDetail }) {
  const { invoice } = detail;
  return (
    <div className="invoice-detail">
      <p className="invoice-detail__source">
        {invoice.sourceType}
        {invoice.sourceId ? ` · ${invoice.sourceId}` : ''}
      </p>
      <dl className="invoice-detail__figures">
        <div>
          <dt>Gross</dt>
          <dd>{formatMoney(invoice.grossAmount)}</dd>
        </div>
        <div>
          <dt>Discount</dt>
          <dd>-{formatMoney(invoice.discountAmount)}</dd>
        </div>
        <div>
          <dt>Tax</dt>
          <dd>+{formatMoney(invoice.taxAmount)}</dd>
        </div>
        <div>
          <dt>Net</dt>
          <dd>{formatMoney(invoice.netAmount)}</dd>
        </div>
        <div>
          <dt>Paid</dt>
          <dd>{formatMoney(invoice.amountPaid)}</dd>
        </div>
        <div>
          <dt>Balance</dt>
          <dd>{formatMoney(shownBalance(invoice))}</dd>
        </div>
      </dl>
      <InvoiceLines detail={detail} rowsClassName="invoice-detail__rows" emptyClassName="invoice-detail__none" />
    </div>
  );
}

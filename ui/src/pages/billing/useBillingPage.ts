// Reception billing's state and loads: the invoices and drafts with their filters, the bill
// form (new or a draft) with its source candidates, the open invoice with its payment, void
// and print.
import { useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { usePatientSearch } from '../../components/patients';
import {
  createInvoice,
  getInvoiceDetail,
  listInvoices,
  voidInvoice,
  type Invoice,
  type InvoiceDetail,
} from '../../lib/commands/billing';
import {
  deleteBillingDraft,
  listBillingDrafts,
  saveBillingDraft,
  type BillingDraft,
} from '../../lib/commands/billingDrafts';
import { formatDateTime } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { inputTextIfPositive } from '../../lib/money';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import type { BillingHandoff } from '../../routesHandoff';
import {
  balanceDue,
  draftItemsToLines,
  emptyLineItem,
  lineItemsGross,
  netAmount,
  moneyOrZeroPaise,
  toItemInputs,
  type EditableLine,
} from './lineItems';
import type { RecordPaymentFormHandle } from './RecordPaymentForm';
import { useInvoicePayment } from './useInvoicePayment';
import { createOpVisitFromInvoice, listAdmissions, listOpVisits } from './receptionCalls';
import { useSaveGuard } from '../../lib/saveGuard';

export type Source = 'OP' | 'IP';
export type Tab = '' | Source;

export interface BillForm {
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

export function useBillingPage() {
  const location = useLocation();
  const handoff = (location.state ?? {}) as BillingHandoff;
  const patients = usePatientSearch();
  const filterPatients = usePatientSearch();
  const [filterPatient, setFilterPatient] = useState('');
  const [filterStatus, setFilterStatus] = useState('');
  const [tab, setTab] = useState<Tab>(
    handoff.sourceType === 'IP' || handoff.sourceType === 'OP' ? handoff.sourceType : '',
  );
  const [expanded, setExpanded] = useState<Expanded>({ kind: 'new' });
  const [form, setForm] = useState<BillForm>(() => ({
    ...emptyForm(),
    patientId: handoff.patientId ?? '',
    sourceType: handoff.sourceType === 'IP' ? 'IP' : 'OP',
    sourceId: handoff.sourceId ?? '',
  }));
  const [busy, setBusy] = useState({ saving: false, deleting: false, creating: false });
  const [error, setError] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  const paymentRef = useRef<RecordPaymentFormHandle>(null);
  // The bill just created, whose payment amount takes the focus when its detail comes, and where
  // the focus was when Create was pressed: a late detail does not take it from a field the person
  // has moved to since.
  const focusPaymentFor = useRef<{ invoiceId: string; from: Element | null } | null>(null);

  // A bill or draft names its patient from its own row.
  const patientName = (row: { patientName: string | null }) => row.patientName ?? 'No patient';

  const invoiceList = useLatestAnswer(
    () =>
      listInvoices({
        patientId: filterPatient || null,
        paymentStatus: filterStatus || null,
        sourceTypes: tab ? [tab] : ['OP', 'IP'],
      }),
    [filterPatient, filterStatus, tab],
    { initial: [] as Invoice[], keepOnFailure: true, onError: setError },
  );
  const invoices = invoiceList.value;
  const loadingInvoices = invoiceList.loading;
  const loadInvoices = invoiceList.reloadAndWait;

  const draftList = useLatestAnswer(() => listBillingDrafts(), [], {
    initial: [] as BillingDraft[],
    keepOnFailure: true,
    onError: setError,
  });
  const drafts = draftList.value;
  const loadDrafts = draftList.reloadAndWait;

  // Source-ID candidates: closed visits or admissions of the patient that no bill names yet.
  const candidateList = useLatestAnswer(
    () => {
      const { patientId, sourceType } = form;
      const billed = listInvoices({ patientId, paymentStatus: null, sourceTypes: [sourceType] }).then(
        (rows) => new Set(rows.map((r) => r.sourceId).filter(Boolean) as string[]),
      );
      return sourceType === 'OP'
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
    },
    [form.patientId, form.sourceType],
    {
      initial: [] as { id: string; name: string }[],
      enabled: Boolean(form.patientId),
      onAnswer: (rows) => {
        if (rows.length === 1) setForm((f) => (f.sourceId ? f : { ...f, sourceId: rows[0].id }));
      },
      onError: () => undefined,
    },
  );
  const candidates = candidateList.value;

  // The open invoice's detail; each (re)load fills the payment amount with its balance due. The
  // invoice just created shows the detail its creation answered, without asking again.
  const openInvoiceId = expanded?.kind === 'invoice' ? expanded.id : null;
  const justCreated = useRef<InvoiceDetail | null>(null);
  const invoiceDetail = useLatestAnswer(
    () => {
      const id = openInvoiceId as string;
      const created = justCreated.current;
      justCreated.current = null;
      return created?.invoice.id === id ? Promise.resolve(created) : getInvoiceDetail(id);
    },
    [openInvoiceId],
    {
      enabled: openInvoiceId !== null,
      onAnswer: (d) => payment.setAmount(inputTextIfPositive(balanceDue(d.invoice))),
      onError: setError,
    },
  );
  const detail = invoiceDetail.value;
  const detailLoading = invoiceDetail.loading;
  const openDetail = detail && openInvoiceId === detail.invoice.id ? detail : null;
  const inv = openDetail?.invoice;

  const payment = useInvoicePayment(inv ?? null, {
    onError: setError,
    onPaid: async () => {
      await invoiceDetail.reloadAndWait();
      await loadInvoices();
    },
  });

  useEffect(() => {
    const pending = focusPaymentFor.current;
    if (detail && pending?.invoiceId === detail.invoice.id) {
      focusPaymentFor.current = null;
      const now = document.activeElement;
      if (now === pending.from || now === null || now === document.body) paymentRef.current?.focusAmount();
    }
  }, [detail]);

  const visibleDrafts = drafts.filter((d) => !tab || d.sourceType === tab);
  const gross = lineItemsGross(form.lines);
  const net = netAmount(gross, moneyOrZeroPaise(form.discount), moneyOrZeroPaise(form.tax));

  const draftPayload = (bill: BillForm) => ({
    id: bill.draftId,
    patientId: bill.patientId || null,
    sourceType: bill.sourceType,
    sourceId: bill.sourceId.trim() || null,
    items: toItemInputs(bill.lines),
    discountAmount: moneyOrZeroPaise(bill.discount),
    taxAmount: moneyOrZeroPaise(bill.tax),
  });

  // Answers whether the action was done.
  const run = async (key: keyof typeof busy, action: () => Promise<void>) => {
    if (busy[key]) return false;
    setError(null);
    setBusy((b) => ({ ...b, [key]: true }));
    try {
      await action();
      return true;
    } catch (err) {
      setError(errorText(err));
      return false;
    } finally {
      setBusy((b) => ({ ...b, [key]: false }));
    }
  };

  // The draft as the form holds it when Save Draft is pressed.
  const saveDraftNow = (bill: BillForm) =>
    run('saving', async () => {
      await saveBillingDraft(draftPayload(bill));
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

  // The invoice as the form holds it when Create Invoice is pressed.
  const createNow = (bill: BillForm) => {
    if (busy.creating) return false;
    const lines = bill.lines.filter((l) => l.description.trim());
    if (lines.length === 0) {
      setError('Add at least one line item with a description.');
      return false;
    }
    const from = document.activeElement;
    return run('creating', async () => {
      const payload = draftPayload(bill);
      const created = await createInvoice({
        patientId: payload.patientId,
        sourceType: payload.sourceType,
        sourceId: payload.sourceId,
        items: toItemInputs(lines),
        discountAmount: payload.discountAmount,
        taxAmount: payload.taxAmount,
      });
      if (bill.draftId) {
        await deleteBillingDraft(bill.draftId).catch((err: unknown) => setError(errorText(err)));
        await loadDrafts();
      }
      setForm(emptyForm());
      invoiceList.setValue((rows) => [created.invoice, ...rows.filter((r) => r.id !== created.invoice.id)]);
      focusPaymentFor.current = { invoiceId: created.invoice.id, from };
      payment.startAnother();
      justCreated.current = created;
      setExpanded({ kind: 'invoice', id: created.invoice.id });
      void loadInvoices();
    });
  };

  // A save asked for while a key of the bill's patient, its visit or a line's suggestions waits
  // is the bill as it stood at the press, with what the key then takes.
  const guard = useSaveGuard({
    capture: () => form,
    filled: ['patientId', 'sourceId', 'lines'],
    saves: { create: createNow, saveDraft: saveDraftNow },
    names: { create: 'Create Invoice', saveDraft: form.draftId ? 'Update Draft' : 'Save Draft' },
    onRefused: setError,
  });
  const create = () => guard.request('create');
  const saveDraft = () => guard.request('saveDraft');

  const voidOpen = async () => {
    if (!inv) return;
    setError(null);
    try {
      await voidInvoice(inv.id);
      await invoiceDetail.reloadAndWait();
      await loadInvoices();
    } catch (err) {
      setError(errorText(err));
    }
  };

  const linkVisit = async () => {
    if (!inv) return;
    setError(null);
    try {
      await createOpVisitFromInvoice(inv.id);
      await invoiceDetail.reloadAndWait();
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
    payment.setAmount('');
    if (expanded?.kind === 'invoice' && expanded.id === i.id) {
      setExpanded(null);
      return;
    }
    payment.startAnother();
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

  const printName = inv ? inv.patientLegalName || inv.patientName || null : null;

  return {
    patients,
    guard,
    filterPatients,
    patientName,
    filterPatient,
    setFilterPatient,
    filterStatus,
    setFilterStatus,
    tab,
    setTab,
    invoices,
    loadingInvoices,
    visibleDrafts,
    expanded,
    form,
    setForm,
    net,
    sourceOptions,
    sourcesLoading: candidateList.loading,
    sourcePlaceholder,
    detail,
    detailLoading,
    openInvoiceId,
    openDetail,
    inv,
    printName,
    payment,
    busy,
    error,
    printing,
    setPrinting,
    paymentRef,
    saveDraft,
    discardDraft,
    create,
    voidOpen,
    linkVisit,
    toggleNew,
    toggleDraft,
    toggleInvoice,
  };
}

export type BillingPageState = ReturnType<typeof useBillingPage>;

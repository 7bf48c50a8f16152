import { useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { Printer, Receipt } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { DateGroupedList } from '../../components/DateGroupedList';
import { SlideToConfirm } from '../../components/SlideToConfirm';
import { Spinner } from '../../components/Spinner';
import { usePatientSearch } from '../../components/patients';
import {
  INVOICE_LIST_LIMIT,
  getInvoiceDetail,
  listInvoices,
  voidInvoice,
  type Invoice,
} from '../../lib/commands/billing';
import { voidDiagnosticOrder } from '../../lib/commands/diagnosticBilling';
import { errorText } from '../../lib/invoke';
import { formatDateTime, formatMoney, invoiceStatusVariant } from '../../lib/format';
import { BILLING_TOLERANCE, inputText, isPositive, sub } from '../../lib/money';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { holdsWholeRegister } from '../../print/paperRows';
import { readHandoff, type PaymentsHandoff } from '../../routesHandoff';
import { InvoiceFilters } from '../billing/InvoiceFilters';
import { InvoiceLines } from '../billing/InvoiceLines';
import { InvoicePrintView } from '../billing/InvoicePrintView';
import { RecordPaymentForm } from '../billing/RecordPaymentForm';
import { useInvoicePayment } from '../billing/useInvoicePayment';
import { ListStates } from './OrderList';
import './lab.css';

interface PaymentsScreen {
  sourceType: 'LAB' | 'XRAY' | 'USG';
  title: string;
  empty: string;
  noSelection: string;
  moduleName: string;
  /** Lab bills are voided whatever was paid; imaging bills only once something was collected. */
  voidsUnpaid: boolean;
  /** The note in place of the void control on an unpaid imaging bill. */
  unpaidNote: string;
}

const SCREENS: Record<'lab' | 'xray' | 'usg', PaymentsScreen> = {
  lab: {
    sourceType: 'LAB',
    title: 'Lab Payments',
    empty: 'No lab invoices yet',
    noSelection: 'Choose a lab invoice on the left to settle its bill.',
    moduleName: 'Lab',
    voidsUnpaid: true,
    unpaidNote: '',
  },
  xray: {
    sourceType: 'XRAY',
    title: 'X-Ray Payments',
    empty: 'No X-ray invoices yet',
    noSelection: 'Choose an X-ray invoice on the left to settle its bill.',
    moduleName: 'X-Ray',
    voidsUnpaid: false,
    unpaidNote:
      'Nothing collected yet — cancel this order from X-Ray Orders instead. Voiding is for refunding a bill that has been paid.',
  },
  usg: {
    sourceType: 'USG',
    title: 'USG Payments',
    empty: 'No USG invoices yet',
    noSelection: 'Choose a USG invoice on the left to settle its bill.',
    moduleName: 'USG',
    voidsUnpaid: false,
    unpaidNote:
      'Nothing collected yet — cancel this order from USG Orders instead. Voiding is for refunding a bill that has been paid.',
  },
};

/** `/lab/payments`. */
export function LabPaymentsPage() {
  return <DiagnosticPaymentsPage screen={SCREENS.lab} />;
}
/** `/xray/payments`. */
export function XrayPaymentsPage() {
  return <DiagnosticPaymentsPage screen={SCREENS.xray} />;
}
/** `/usg/payments`. */
export function UsgPaymentsPage() {
  return <DiagnosticPaymentsPage screen={SCREENS.usg} />;
}

function DiagnosticPaymentsPage({ screen }: { screen: PaymentsScreen }) {
  const location = useLocation();
  const handoffId = readHandoff<PaymentsHandoff>(location.state).selectedInvoiceId ?? null;
  const patients = usePatientSearch();
  const [patientFilter, setPatientFilter] = useState('');
  const [statusFilter, setStatusFilter] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(handoffId);
  const [printing, setPrinting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const prefilledFor = useRef<string | null>(null);

  // A failure keeps the list shown and goes to the page's strip, with the payments' failures.
  const list = useLatestAnswer(
    () =>
      listInvoices({
        patientId: patientFilter || null,
        paymentStatus: statusFilter || null,
        sourceTypes: [screen.sourceType],
      }),
    [patientFilter, statusFilter, screen.sourceType],
    { initial: [] as Invoice[], keepOnFailure: true, onError: setError },
  );
  const invoices = list.value;
  const listLoading = list.loading;
  const loadList = list.reloadAndWait;

  const selected = useLatestAnswer(() => getInvoiceDetail(selectedId!), [selectedId], {
    enabled: selectedId !== null,
    onAnswer: (d) => {
      // The hand-off fills in the balance once, for the invoice it named.
      const id = d.invoice.id;
      if (id === handoffId && prefilledFor.current !== id) {
        prefilledFor.current = id;
        const due = sub(d.invoice.netAmount, d.invoice.amountPaid);
        if (isPositive(due, BILLING_TOLERANCE)) payment.setAmount(inputText(due));
      }
    },
    onError: setError,
  });
  const detail = selected.value;
  const detailLoading = selected.loading;
  const loadDetail = selected.reloadAndWait;

  const inv = detail && detail.invoice.id === selectedId ? detail.invoice : null;
  const payment = useInvoicePayment(inv, {
    onError: setError,
    onPaid: async () => {
      await loadDetail();
      await loadList();
      setPrinting(true);
    },
  });

  const toggleInvoice = (id: string) => {
    if (selectedId === id) {
      setSelectedId(null);
      return;
    }
    payment.startAnother();
    setSelectedId(id);
  };

  const voidBill = async () => {
    if (!detail) return;
    setError(null);
    const id = detail.invoice.id;
    try {
      if (screen.sourceType === 'LAB') await voidInvoice(id);
      else await voidDiagnosticOrder(id);
    } catch (err) {
      setError(errorText(err));
    }
    await loadDetail();
    await loadList();
  };

  const printName = inv ? inv.patientLegalName || inv.patientName || null : null;

  const voidControl = (i: Invoice) => {
    if (i.paymentStatus === 'void') return null;
    if (screen.voidsUnpaid)
      return <SlideToConfirm key={i.id} label="Slide to void bill" onConfirm={() => void voidBill()} />;
    if (isPositive(i.amountPaid, BILLING_TOLERANCE)) {
      return (
        <SlideToConfirm
          key={i.id}
          label={`Slide to void bill & refund ${formatMoney(i.amountPaid)}`}
          onConfirm={() => void voidBill()}
        />
      );
    }
    return <p className="dx-pay__note">{screen.unpaidNote}</p>;
  };

  return (
    <div className="k-split dx-pay">
      {/* The invoices are what a print from the browser puts on paper; the payment pane is left off. */}
      <section className="k-split__main dx-pay__list print-page">
        <header className="dx-band dx-band--row">
          <div>
            <h1 className="dx-band__title">{screen.title}</h1>
            <p className="dx-band__count">
              {invoices.length} {invoices.length === 1 ? 'invoice' : 'invoices'}
            </p>
          </div>
          <div className="dx-band__filters">
            <InvoiceFilters
              patientSearch={patients}
              patientId={patientFilter}
              onPatientChange={setPatientFilter}
              status={statusFilter}
              onStatusChange={setStatusFilter}
            />
          </div>
        </header>
        {error && <AlertStrip className="dx-page__error">{error}</AlertStrip>}
        <div className="dx-page__scroll print-page-body">
          <ListStates
            loading={listLoading}
            rowCount={invoices.length}
            loadingText="Loading invoices"
            icon={Receipt}
            empty={screen.empty}
          >
            <DateGroupedList
              rows={invoices}
              dateOf={(i) => i.invoiceDate}
              newestOnly={!holdsWholeRegister(invoices.length, INVOICE_LIST_LIMIT)}
              renderRow={(i) => (
                <button
                  key={i.id}
                  type="button"
                  className={`dx-invoice${selectedId === i.id ? ' dx-invoice--selected' : ''}`}
                  onClick={() => toggleInvoice(i.id)}
                >
                  <span className="dx-invoice__main">
                    <span className="dx-invoice__number">{i.invoiceNumber}</span>
                    <span className="dx-invoice__sub">
                      {i.patientName ?? 'No patient'} · {formatDateTime(i.invoiceDate)}
                    </span>
                  </span>
                  <span className="dx-invoice__amount">{formatMoney(i.netAmount)}</span>
                  <Badge variant={invoiceStatusVariant(i.paymentStatus)}>{i.paymentStatus}</Badge>
                </button>
              )}
            />
          </ListStates>
        </div>
      </section>
      <aside className="dx-pay__detail">
        {!selectedId ? (
          <div className="dx-pay__none">
            <Receipt size={28} aria-hidden="true" />
            <p className="dx-pay__none-title">Select an invoice</p>
            <p>{screen.noSelection}</p>
          </div>
        ) : (
          <>
            <SectionLabel>Invoice Detail</SectionLabel>
            {detailLoading && !inv ? (
              <div className="dx-empty">
                <Spinner size={14} /> Loading
              </div>
            ) : inv && detail ? (
              <div className="dx-pay__body">
                <div className="dx-pay__summary">
                  <p className="dx-pay__number">{inv.invoiceNumber}</p>
                  <dl>
                    <div>
                      <dt>Gross</dt>
                      <dd>{formatMoney(inv.grossAmount)}</dd>
                    </div>
                    <div>
                      <dt>Discount</dt>
                      <dd>-{formatMoney(inv.discountAmount)}</dd>
                    </div>
                    <div>
                      <dt>Tax</dt>
                      <dd>+{formatMoney(inv.taxAmount)}</dd>
                    </div>
                    <div className="dx-pay__strong">
                      <dt>Net</dt>
                      <dd>{formatMoney(inv.netAmount)}</dd>
                    </div>
                    <div className="dx-pay__paid">
                      <dt>Paid</dt>
                      <dd>{formatMoney(inv.amountPaid)}</dd>
                    </div>
                    <div className="dx-pay__balance">
                      <dt>Balance</dt>
                      <dd>{formatMoney(sub(inv.netAmount, inv.amountPaid))}</dd>
                    </div>
                  </dl>
                </div>
                <InvoiceLines detail={detail} rowsClassName="dx-pay__rows" emptyClassName="dx-pay__empty" />
                {payment.offered && <RecordPaymentForm {...payment.form} />}
                <div className="dx-pay__foot">
                  {voidControl(inv)}
                  <Button variant="secondary" fullWidth onClick={() => setPrinting(true)}>
                    <Printer size={14} aria-hidden="true" />
                    Print Invoice
                  </Button>
                </div>
              </div>
            ) : null}
          </>
        )}
      </aside>
      {printing && inv && detail && (
        <InvoicePrintView
          detail={detail}
          patientName={printName}
          moduleName={screen.moduleName}
          onClose={() => setPrinting(false)}
        />
      )}
    </div>
  );
}

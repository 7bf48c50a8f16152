import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Printer, Radiation, Waves } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { DateGroupedList } from '../../components/DateGroupedList';
import { ModalFrame } from '../../components/ModalFrame';
import { Spinner } from '../../components/Spinner';
import { doctorTitle } from '../../components/doctors/doctorOptions';
import { getInvoiceDetail, type InvoiceDetail } from '../../lib/commands/billing';
import { cancelDiagnosticOrder, rebillDiagnosticOrder } from '../../lib/commands/diagnosticBilling';
import {
  IMAGING_ORDER_LIST_LIMIT,
  listImagingOrders,
  listStudyTemplates,
  orderStudies,
  type ImagingKind,
  type ImagingOrderSummary,
  type StudyTemplate,
} from '../../lib/commands/imaging';
import { askConfirm } from '../../lib/confirm';
import { errorText } from '../../lib/invoke';
import { formatDateTime } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { holdsWholeRegister } from '../../print/paperRows';
import type { PaymentsHandoff } from '../../routesHandoff';
import { InvoicePrintView } from '../billing/InvoicePrintView';
import { ListStates, OrderListBand } from './OrderList';
import { DiagnosticOrderForm, type OrderFormTexts } from './DiagnosticOrderForm';
import { groupImagingOrders, paymentBadge, type ImagingOrderGroup } from './diagnosticsRules';
import { useModalityBilling } from './useModalityBilling';
import './lab.css';

interface ImagingScreen {
  kind: ImagingKind;
  sourceType: 'XRAY' | 'USG';
  title: string;
  empty: string;
  paymentsRoute: string;
  cancelTitle: string;
  rebillQuestion: string;
  moduleName: string;
  form: OrderFormTexts;
}

const studyButton = (n: number) => (n > 1 ? `Order & Bill ${n} Studies` : 'Order & Bill Study');

const SCREENS: Record<ImagingKind, ImagingScreen> = {
  xray: {
    kind: 'xray',
    sourceType: 'XRAY',
    title: 'X-Ray Orders',
    empty: 'No X-ray orders found',
    paymentsRoute: '/xray/payments',
    cancelTitle: 'Cancel X-ray order?',
    rebillQuestion:
      "Reinstate this cancelled X-ray order and raise a new bill? The studies become live again and are billed at today's prices. The voided bill and any refund stay in history.",
    moduleName: 'X-Ray',
    form: {
      caption: 'Order X-Ray',
      idPrefix: 'xray',
      itemsLabel: 'Studies',
      pickPlaceholder: 'Select a study to add',
      allAdded: 'All studies added',
      emptyHint: 'Add one or more studies to bill them in a single X-ray order.',
      doctorVariant: 'imaging',
      submitLabel: studyButton,
    },
  },
  usg: {
    kind: 'usg',
    sourceType: 'USG',
    title: 'USG Orders',
    empty: 'No USG orders found',
    paymentsRoute: '/usg/payments',
    cancelTitle: 'Cancel USG order?',
    rebillQuestion:
      "Reinstate this cancelled USG order and raise a new bill? The studies become live again and are billed at today's prices. The voided bill and any refund stay in history.",
    moduleName: 'USG',
    form: {
      caption: 'Order USG',
      idPrefix: 'usg',
      itemsLabel: 'Studies',
      pickPlaceholder: 'Select a study to add',
      allAdded: 'All studies added',
      emptyHint: 'Add one or more studies to bill them in a single USG order.',
      doctorVariant: 'imaging',
      submitLabel: studyButton,
    },
  },
};

/** `/xray`: X-ray orders with their bills, and the order form. */
export function XrayOrdersPage() {
  return <ImagingOrdersPage screen={SCREENS.xray} />;
}

/** `/usg`: USG orders with their bills, and the order form. */
export function UsgOrdersPage() {
  return <ImagingOrdersPage screen={SCREENS.usg} />;
}

function ImagingOrdersPage({ screen }: { screen: ImagingScreen }) {
  const navigate = useNavigate();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<{ print: string | null; rebill: string | null; cancel: string | null }>({
    print: null,
    rebill: null,
    cancel: null,
  });
  const [cancelling, setCancelling] = useState<ImagingOrderGroup | null>(null);
  const [print, setPrint] = useState<{ detail: InvoiceDetail; patientName: string } | null>(null);
  const billing = useModalityBilling(screen.sourceType, setError);
  const Icon = screen.kind === 'xray' ? Radiation : Waves;

  const catalogueList = useLatestAnswer(() => listStudyTemplates(screen.kind), [screen.kind], {
    initial: [] as StudyTemplate[],
    keepOnFailure: true,
    onError: setError,
  });
  const catalogue = catalogueList.value;

  // A failure keeps the orders shown and goes to the page's strip, with the actions' failures.
  const orderList = useLatestAnswer(() => listImagingOrders(screen.kind, null), [screen.kind], {
    initial: [] as ImagingOrderSummary[],
    keepOnFailure: true,
    onError: setError,
  });
  const rows = orderList.value;
  const loading = orderList.loading;
  const loadOrders = orderList.reloadAndWait;

  const reloadAll = () => Promise.all([loadOrders(), billing.reload()]);
  const groups = useMemo(() => groupImagingOrders(rows, billing.invoices), [rows, billing.invoices]);

  const order = async (request: Parameters<typeof orderStudies>[1]) => {
    setError(null);
    try {
      await orderStudies(screen.kind, request);
      await reloadAll();
    } catch (err) {
      setError(errorText(err));
      throw err;
    }
  };

  const printBill = async (group: ImagingOrderGroup) => {
    const invoiceId = group.rows[0].invoiceId;
    if (!invoiceId || busy.print) return;
    setError(null);
    setBusy((b) => ({ ...b, print: group.id }));
    try {
      setPrint({ detail: await getInvoiceDetail(invoiceId), patientName: group.patientName });
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, print: null }));
    }
  };

  const rebill = async (group: ImagingOrderGroup) => {
    const invoiceId = group.rows[0].invoiceId;
    if (!invoiceId || busy.rebill) return;
    if (!(await askConfirm(screen.rebillQuestion))) return;
    setError(null);
    setBusy((b) => ({ ...b, rebill: group.id }));
    try {
      await rebillDiagnosticOrder(invoiceId);
      await reloadAll();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, rebill: null }));
    }
  };

  const cancel = async (group: ImagingOrderGroup) => {
    setCancelling(null);
    if (!group.invoiceId) return;
    setError(null);
    setBusy((b) => ({ ...b, cancel: group.id }));
    try {
      await cancelDiagnosticOrder(group.invoiceId);
      await reloadAll();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, cancel: null }));
    }
  };

  return (
    <div className="k-split dx-page dx-page--imaging">
      {/* The orders are what a print from the browser puts on paper; the order form is left off. */}
      <section className="k-split__main dx-page__list print-page">
        <OrderListBand
          title={screen.title}
          count={`${groups.length} ${groups.length === 1 ? 'order' : 'orders'}`}
          billing={billing}
        />
        {error && <AlertStrip className="dx-page__error">{error}</AlertStrip>}
        <div className="dx-page__scroll print-page-body">
          <ListStates
            loading={loading}
            rowCount={groups.length}
            loadingText="Loading orders"
            icon={Icon}
            empty={screen.empty}
          >
            <DateGroupedList
              rows={groups}
              dateOf={(g) => g.createdAt}
              newestOnly={!holdsWholeRegister(rows.length, IMAGING_ORDER_LIST_LIMIT)}
              renderRow={(group) => {
                const pay = paymentBadge(group.paymentStatus);
                const collectable = group.paymentStatus === 'pending' || group.paymentStatus === 'partial';
                return (
                  <article key={group.id} className="dx-card dx-card--static">
                    <div className="dx-card__main">
                      <p className="dx-card__patient">{group.patientName}</p>
                      <ul className="dx-card__tests">
                        {group.rows.map((r) => (
                          <li key={r.id}>{r.templateName}</li>
                        ))}
                      </ul>
                      <p className="dx-card__sub">{group.patientPhone}</p>
                      <p className="dx-card__sub">
                        Ordered {formatDateTime(group.createdAt)}
                        {group.doctorName ? ` · ${doctorTitle(group.doctorName)}` : ''}
                      </p>
                    </div>
                    <div className="dx-card__side">
                      <div className="dx-card__badges">
                        {!group.isVoid && <Badge variant={pay.tone}>{pay.text}</Badge>}
                        {group.isVoid && <Badge variant="danger">{group.isCancelled ? 'Cancelled' : 'Voided'}</Badge>}
                      </div>
                      <div className="dx-card__actions">
                        {collectable && group.invoiceId && (
                          <Button
                            size="sm"
                            onClick={() =>
                              navigate(screen.paymentsRoute, {
                                state: { selectedInvoiceId: group.invoiceId } satisfies PaymentsHandoff,
                              })
                            }
                          >
                            Collect Payment
                          </Button>
                        )}
                        <Button size="sm" variant="secondary" onClick={() => void printBill(group)}>
                          {busy.print === group.id ? <Spinner size={14} /> : <Printer size={14} aria-hidden="true" />}
                          Print
                        </Button>
                        {!group.isVoid && group.invoiceId && group.paymentStatus === 'pending' && (
                          <Button size="sm" variant="muted" onClick={() => setCancelling(group)}>
                            {busy.cancel === group.id && <Spinner size={14} />}
                            Cancel Order
                          </Button>
                        )}
                        {group.isVoid && !group.isCancelled && (
                          <Button size="sm" onClick={() => void rebill(group)} disabled={busy.rebill !== null}>
                            {busy.rebill === group.id && <Spinner size={14} />}
                            Rebill Order
                          </Button>
                        )}
                      </div>
                    </div>
                  </article>
                );
              }}
            />
          </ListStates>
        </div>
      </section>
      <aside className="dx-page__form dx-page__form--imaging">
        <DiagnosticOrderForm
          texts={screen.form}
          catalogue={catalogue}
          catalogueLoading={catalogueList.loading}
          onSubmit={order}
        />
      </aside>
      {cancelling && (
        <ModalFrame ariaLabel={screen.cancelTitle} width={440} closeOnEscape={false}>
          <h2 className="k-modal__title">{screen.cancelTitle}</h2>
          <p className="k-modal__text">
            {cancelling.rows.length === 1 ? 'The study' : `All ${cancelling.rows.length} studies`} on this order and the
            bill raised for them are cancelled together. Nothing has been collected, so there is no refund.
          </p>
          <p className="k-modal__text">This cannot be undone.</p>
          <div className="k-modal__actions">
            <Button variant="secondary" onClick={() => setCancelling(null)}>
              Keep Order
            </Button>
            <Button variant="danger" onClick={() => void cancel(cancelling)}>
              Cancel Order
            </Button>
          </div>
        </ModalFrame>
      )}
      {print && (
        <InvoicePrintView
          detail={print.detail}
          patientName={print.patientName}
          moduleName={screen.moduleName}
          onClose={() => setPrint(null)}
        />
      )}
    </div>
  );
}

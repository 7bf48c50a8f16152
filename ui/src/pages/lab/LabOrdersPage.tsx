import { useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { FlaskConical, Printer } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Combobox } from '../../components/Combobox';
import { DateGroupedList } from '../../components/DateGroupedList';
import { Spinner } from '../../components/Spinner';
import { doctorTitle } from '../../components/doctors/doctorOptions';
import {
  LAB_REPORT_LIST_LIMIT,
  getLabReport,
  listLabReports,
  orderLabReports,
  rebillLabOrder,
  type LabReportDetail,
  type LabReportSummary,
} from '../../lib/commands/lab';
import { listLabTemplates, type LabTemplateSummary } from '../../lib/commands/labTemplates';
import { errorText } from '../../lib/invoke';
import { formatDateTime } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { holdsWholeRegister } from '../../print/paperRows';
import type { PaymentsHandoff } from '../../routesHandoff';
import { ListStates, OrderListBand } from './OrderList';
import { DiagnosticOrderForm, type OrderFormTexts } from './DiagnosticOrderForm';
import { LAB_ORDER_BADGES, groupLabOrders, paymentBadge, type LabOrderCard } from './diagnosticsRules';
import { LabReportPrintView } from './LabReportPrintView';
import { labPanelOrder } from './labRules';
import { useModalityBilling } from './useModalityBilling';
import './lab.css';

const STATUS_FILTERS = [
  { id: '', name: 'All' },
  { id: 'ordered', name: 'Ordered' },
  { id: 'in_progress', name: 'In Progress' },
  { id: 'final', name: 'Final' },
  { id: 'void', name: 'Cancelled Orders' },
];

const FORM_TEXTS: OrderFormTexts = {
  caption: 'Order Test',
  idPrefix: 'lab',
  itemsLabel: 'Tests',
  pickPlaceholder: 'Select a test to add',
  allAdded: 'All tests added',
  emptyHint: 'Add one or more tests to bill them in a single lab order.',
  doctorVariant: 'lab',
  submitLabel: (n) => (n >= 2 ? `Order & Bill ${n} Tests` : 'Order & Bill Test'),
};

/** `/lab`: the lab's work list as order cards, the billing tiles, and the order form. */
export function LabOrdersPage() {
  const navigate = useNavigate();
  const [status, setStatus] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [rebilling, setRebilling] = useState<string | null>(null);
  const [printingId, setPrintingId] = useState<string | null>(null);
  const [printDetail, setPrintDetail] = useState<LabReportDetail | null>(null);
  const billing = useModalityBilling('LAB', setError);

  const templateList = useLatestAnswer(
    () => listLabTemplates().then((list) => labPanelOrder(list, (t) => t.name)),
    [],
    {
      initial: [] as LabTemplateSummary[],
      onError: setError,
    },
  );
  const templates = templateList.value;

  // A failure keeps the orders shown and goes to the page's strip, with the actions' failures.
  const reportList = useLatestAnswer(() => listLabReports(null, status || null), [status], {
    initial: [] as LabReportSummary[],
    keepOnFailure: true,
    onError: setError,
  });
  const reports = reportList.value;
  const loading = reportList.loading;
  const loadReports = reportList.reloadAndWait;

  const reloadAll = () => Promise.all([loadReports(), billing.reload()]);
  const cards = useMemo(() => groupLabOrders(reports, billing.invoices), [reports, billing.invoices]);

  const rebill = async (card: LabOrderCard) => {
    if (rebilling) return;
    setError(null);
    setRebilling(card.id);
    try {
      await rebillLabOrder(card.primaryReportId);
      await reloadAll();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setRebilling(null);
    }
  };

  const print = async (card: LabOrderCard) => {
    if (printingId) return;
    setError(null);
    setPrintingId(card.id);
    try {
      setPrintDetail(await getLabReport(card.primaryReportId));
    } catch (err) {
      setError(errorText(err));
    } finally {
      setPrintingId(null);
    }
  };

  const order = async (request: Parameters<typeof orderLabReports>[0]) => {
    setError(null);
    try {
      const detail = await orderLabReports(request);
      void reloadAll();
      navigate(`/lab/${detail.report.id}`);
    } catch (err) {
      setError(errorText(err));
      throw err;
    }
  };

  return (
    <div className="k-split dx-page">
      {/* The orders are what a print from the browser puts on paper; the order form is left off. */}
      <section className="k-split__main dx-page__list print-page">
        <OrderListBand
          title="Lab Reports"
          count={`${cards.length} ${cards.length === 1 ? 'report' : 'reports'}`}
          billing={billing}
          filter={
            <div className="dx-band__filter">
              <Combobox
                options={STATUS_FILTERS}
                value={status}
                onChange={setStatus}
                placeholder="All"
                ariaLabel="Filter by status"
                size="sm"
              />
            </div>
          }
        />
        {error && <AlertStrip className="dx-page__error">{error}</AlertStrip>}
        <div className="dx-page__scroll print-page-body">
          <ListStates
            loading={loading}
            rowCount={cards.length}
            loadingText="Loading reports"
            icon={FlaskConical}
            empty="No lab reports found"
          >
            <DateGroupedList
              rows={cards}
              dateOf={(c) => c.createdAt}
              newestOnly={!holdsWholeRegister(reports.length, LAB_REPORT_LIST_LIMIT)}
              renderRow={(card) => {
                const badge = LAB_ORDER_BADGES[card.status];
                const pay = paymentBadge(card.paymentStatus);
                const unbilled = card.paymentStatus === 'unbilled';
                return (
                  <article
                    key={card.id}
                    className="dx-card"
                    role="button"
                    tabIndex={0}
                    aria-label={`Open lab order of ${card.patientName}`}
                    onClick={() => navigate(`/lab/${card.primaryReportId}`)}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') navigate(`/lab/${card.primaryReportId}`);
                    }}
                  >
                    <div className="dx-card__main">
                      <p className="dx-card__patient">{card.patientName}</p>
                      <ul className="dx-card__tests">
                        {card.reports.map((r) => (
                          <li key={r.id} className={r.isVoid ? 'dx-card__test--void' : undefined}>
                            {r.templateName}
                          </li>
                        ))}
                      </ul>
                      <p className="dx-card__sub">{card.patientPhone}</p>
                      <p className="dx-card__sub">
                        Ordered {formatDateTime(card.createdAt)}
                        {card.doctorName ? ` · ${doctorTitle(card.doctorName)}` : ''}
                      </p>
                    </div>
                    <div
                      className="dx-card__side"
                      onClick={(e) => e.stopPropagation()}
                      onKeyDown={(e) => e.stopPropagation()}
                    >
                      <div className="dx-card__badges">
                        <Badge variant={badge.tone}>{badge.text}</Badge>
                        <Badge variant={pay.tone}>{pay.text}</Badge>
                      </div>
                      <div className="dx-card__actions">
                        {unbilled && card.status !== 'void' && (
                          <Button size="sm" onClick={() => void rebill(card)} disabled={rebilling !== null}>
                            {rebilling === card.id && <Spinner size={14} />}
                            Generate Bill
                          </Button>
                        )}
                        {(card.paymentStatus === 'pending' || card.paymentStatus === 'partial') && card.invoiceId && (
                          <Button
                            size="sm"
                            onClick={() =>
                              navigate('/lab/payments', {
                                state: { selectedInvoiceId: card.invoiceId } satisfies PaymentsHandoff,
                              })
                            }
                          >
                            Collect Payment
                          </Button>
                        )}
                        {card.status === 'final' && (
                          <Button
                            size="sm"
                            variant="secondary"
                            onClick={() => void print(card)}
                            disabled={printingId !== null}
                          >
                            {printingId === card.id ? <Spinner size={14} /> : <Printer size={14} aria-hidden="true" />}
                            Print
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
      <aside className="dx-page__form">
        <DiagnosticOrderForm
          texts={FORM_TEXTS}
          catalogue={templates}
          catalogueLoading={templateList.loading}
          arrange={(items) => labPanelOrder(items, (i) => i.name)}
          onSubmit={order}
        />
      </aside>
      {printDetail && <LabReportPrintView detail={printDetail} onClose={() => setPrintDetail(null)} />}
    </div>
  );
}

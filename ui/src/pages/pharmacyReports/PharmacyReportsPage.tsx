import { useCallback, useMemo, useState, type ReactNode } from 'react';
import { AlertCircle } from 'lucide-react';
import { Badge, type BadgeVariant } from '../../components/Badge';
import { Card, SectionLabel } from '../../components/Card';
import { Spinner } from '../../components/Spinner';
import {
  GeneratePdfButton,
  PeriodSelector,
  SegmentedControl,
  StatCard,
  usePeriodSelection,
} from '../../components/reports/ReportKit';
import { ReportPageFrame } from '../../components/reports/ReportPageFrame';
import {
  getInventoryReportPage,
  getNarcoticsMovementReport,
  getPharmacyFinancialsReport,
  getPurchasesReportLite,
  getScheduleDrugPage,
  type FinancialsReportLite,
  type ExpiryCursor,
  type ExpiryWatchRow,
  type InventoryReportPage,
  type NarcoticsMovementReport,
  type PurchasesReportLite,
  type ScheduleCursor,
  type ScheduleDrugPage,
  type ScheduleDrugRow,
} from '../../lib/commands/pharmacyReports';
import { getSalesTotals, listSales, type SaleSummary, type SalesTotals } from '../../lib/commands/pharmacySales';
import { resolveReportPeriodRange, type ResolvedPeriodRange } from '../../lib/commands/support';
import { formatDate, formatMoney } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { SaleBadges } from '../salesHistory/SaleBadges';
import { EXPIRY_PAGE, rangeText, SALES_PAGE, SCHEDULE_PAGE } from './pharmacyReportTexts';
import { usePagedRows, type RowsPage } from './usePagedRows';
import { ReportRows, ShortPaperNote } from './ReportRows';
import './pharmacyReports.css';
import { isNegative, isPositive, percentText, ratio } from '../../lib/money';

type TabId = 'purchases' | 'inventory' | 'sales' | 'schedule' | 'narcotics' | 'financials';
const TABS: ReadonlyArray<{ id: TabId; label: string; title: string }> = [
  { id: 'purchases', label: 'Purchases', title: 'Purchases' },
  { id: 'inventory', label: 'Inventory', title: 'Inventory' },
  { id: 'sales', label: 'Sales', title: 'Sales' },
  { id: 'schedule', label: 'Schedule Drugs', title: 'Schedule Drug' },
  { id: 'narcotics', label: 'Narcotics Movement', title: 'Narcotics Movement' },
  { id: 'financials', label: 'Financials', title: 'Financials' },
];

interface SalesResult {
  dates: { startDate: string; endDate: string };
  totals: SalesTotals;
  /** The register's first page; the rest is read as it is scrolled to. */
  first: SaleSummary[];
}

interface ScheduleResult {
  dates: { startDate: string; endDate: string };
  /** The register's first page with the counts of all of it; the rest is read as scrolled. */
  first: ScheduleDrugPage;
}

interface Results {
  purchases?: PurchasesReportLite;
  inventory?: InventoryReportPage;
  sales?: SalesResult;
  schedule?: ScheduleResult;
  narcotics?: NarcoticsMovementReport;
  financials?: FinancialsReportLite;
}

/** One tab's report over the resolved dates. */
async function loadReport(tab: TabId, dates: { startDate: string; endDate: string }): Promise<Results> {
  switch (tab) {
    case 'purchases':
      return { purchases: await getPurchasesReportLite(dates) };
    case 'inventory':
      // Years of expired stock left on the shelf are thousands of batches on the watch: its first
      // page and its counts.
      return { inventory: await getInventoryReportPage(EXPIRY_PAGE) };
    case 'sales': {
      // The figures come added from the database and the register a page at a time: a month
      // is thousands of bills.
      const filter = { ...dates, status: 'all', search: null };
      const [totals, first] = await Promise.all([getSalesTotals(filter), listSales({ ...filter, limit: SALES_PAGE })]);
      return { sales: { dates, totals, first } };
    }
    case 'schedule':
      // A busy month's register is thousands of lines: its first page and its counts.
      return { schedule: { dates, first: await getScheduleDrugPage(dates, SCHEDULE_PAGE) } };
    case 'narcotics':
      return { narcotics: await getNarcoticsMovementReport(dates) };
    default:
      return { financials: await getPharmacyFinancialsReport(dates) };
  }
}

const MOVEMENT_FILTERS: ReadonlyArray<{ id: MovementFilter; label: string }> = [
  { id: 'all', label: 'All' },
  { id: 'purchase', label: 'Purchases' },
  { id: 'sale', label: 'Sales' },
];

const purchaseVariant = (s: string): BadgeVariant =>
  s === 'paid' ? 'success' : s === 'partial' ? 'warning' : 'danger';

function SaleRow({ s }: { s: SaleSummary }) {
  return (
    <li className="ph-report-row">
      <div>
        <p className="ph-report-row__title">{s.billNumber}</p>
        <p className="ph-report-row__meta">
          {[s.patientName || 'Counter sale', s.doctorName, formatDate(s.billDate)].filter(Boolean).join(' · ')}
        </p>
      </div>
      <div className="ph-report-row__side">
        <span className="ph-report-row__amount">{formatMoney(s.netAmount)}</span>
        {/* As the sales history reads it: a paid bill with part of it returned is paid, not partial. */}
        <SaleBadges sale={s} className="ph-report-row__badges" />
      </div>
    </li>
  );
}

/** A number of each answer of a report: a register starts again from a new answer's first page. */
const answerKeys = new WeakMap<object, number>();
let answersSeen = 0;
function answerKey(answer: object): number {
  let key = answerKeys.get(answer);
  if (key === undefined) {
    key = ++answersSeen;
    answerKeys.set(answer, key);
  }
  return key;
}

/** Bills read at a time before the page is printed. */
const PRINT_PAGE = 2000;

/**
 * The bills of the period, newest first: the first page as loaded with the figures, each next
 * page read when the end of the list scrolls near, and the rest before the page is printed.
 */
function SalesRegister({ sales }: { sales: SalesResult }) {
  const readPage = useCallback(
    async (after: SaleSummary, forPrint: boolean): Promise<RowsPage<SaleSummary, SaleSummary>> => {
      const limit = forPrint ? PRINT_PAGE : SALES_PAGE;
      const page = await listSales({
        ...sales.dates,
        status: 'all',
        search: null,
        limit,
        afterBillDate: after.billDate,
        afterBillNumber: after.billNumber,
      });
      return { rows: page, next: page.length === limit ? page[page.length - 1] : null };
    },
    [sales.dates],
  );
  const first = useMemo(
    () => ({ rows: sales.first, next: sales.first.length === SALES_PAGE ? sales.first[sales.first.length - 1] : null }),
    [sales.first],
  );
  const register = usePagedRows(first, readPage);

  return (
    <>
      <ShortPaperNote whole={register.whole} shown={register.rows.length} total={sales.totals.listedCount} />
      <ReportRows
        rows={register.rows}
        source={sales}
        empty="No bills in this period."
        render={(s) => <SaleRow key={s.saleId} s={s} />}
        readMore={register.more ? register.readMore : undefined}
        tail={<RegisterTail failed={register.failed} more={register.more} what="bills" />}
      />
    </>
  );
}

/** After a register read a page at a time: why the next page could not be read, or that it is. */
function RegisterTail({ failed, more, what }: { failed: string | null; more: boolean; what: string }) {
  if (failed) {
    return (
      <p className="ph-report__empty" role="alert">
        {failed}
      </p>
    );
  }
  return more ? (
    <p className="ph-report__empty print-hidden">
      <Spinner size={14} /> Loading more {what}
    </p>
  ) : null;
}

type MovementFilter = 'all' | 'purchase' | 'sale';

function ScheduleRow({ m }: { m: ScheduleDrugRow }) {
  return (
    <li className="ph-report-row">
      <div>
        <p className="ph-report-row__title">{m.productName}</p>
        <p className="ph-report-row__meta">
          {m.partyName} · {m.movementType === 'purchase' ? 'Inv' : 'Bill'} {m.reference} · Batch {m.batchNumber} ·{' '}
          {formatDate(m.date)}
        </p>
      </div>
      <div className="ph-report-row__side ph-report-row__side--stack">
        <span className="ph-report-row__badges">
          <Badge variant={m.movementType === 'purchase' ? 'success' : 'info'}>
            {m.movementType === 'purchase' ? 'Purchase' : 'Sale'}
          </Badge>
          <Badge variant="info">Schedule {m.drugSchedule}</Badge>
        </span>
        <span className="ph-report-row__meta">
          {m.movementType === 'purchase' ? 'Inward' : 'Sold'} {m.quantity} · Stock {m.currentStock}
        </span>
      </div>
    </li>
  );
}

/**
 * The movements of scheduled drugs in the period, newest first, of the chosen kind: the first
 * page as loaded with the counts, the next as the end of the list scrolls near, and the rest
 * before the page is printed. The filter only hides rows.
 */
function ScheduleRegister({ schedule, filter }: { schedule: ScheduleResult; filter: MovementFilter }) {
  const readPage = useCallback(
    (after: ScheduleCursor, forPrint: boolean) =>
      getScheduleDrugPage(schedule.dates, forPrint ? PRINT_PAGE : SCHEDULE_PAGE, after),
    [schedule.dates],
  );
  const register = usePagedRows<ScheduleDrugRow, ScheduleCursor>(schedule.first, readPage);
  const rows = useMemo(
    () => (filter === 'all' ? register.rows : register.rows.filter((m) => m.movementType === filter)),
    [register.rows, filter],
  );
  // A new filter shows its list from the first rows again.
  const source = useMemo(() => ({ filter }), [filter, schedule]); // eslint-disable-line react-hooks/exhaustive-deps
  const { purchaseCount, saleCount } = schedule.first;
  const total = filter === 'all' ? purchaseCount + saleCount : filter === 'purchase' ? purchaseCount : saleCount;

  return (
    <>
      <ShortPaperNote whole={register.whole} shown={rows.length} total={total} />
      <ReportRows
        rows={rows}
        source={source}
        empty="No scheduled drug moved in this period."
        render={(m, i) => <ScheduleRow key={`${m.movementType}-${m.reference}-${m.batchNumber}-${i}`} m={m} />}
        readMore={register.more ? register.readMore : undefined}
        tail={<RegisterTail failed={register.failed} more={register.more} what="movements" />}
      />
    </>
  );
}

/**
 * The batches expiring within 180 days, soonest first: the first page as loaded with the report,
 * the next as the end of the list scrolls near, and the rest before the page is printed.
 */
function ExpiryRegister({ inventory }: { inventory: InventoryReportPage }) {
  const readPage = useCallback(async (after: ExpiryCursor, forPrint: boolean) => {
    const page = await getInventoryReportPage(forPrint ? PRINT_PAGE : EXPIRY_PAGE, after);
    return { rows: page.expiryWatch, next: page.expiryNext };
  }, []);
  const first = useMemo(
    () => ({ rows: inventory.expiryWatch, next: inventory.expiryNext }),
    [inventory.expiryWatch, inventory.expiryNext],
  );
  const register = usePagedRows<ExpiryWatchRow, ExpiryCursor>(first, readPage);
  return (
    <>
      <ShortPaperNote
        whole={register.whole}
        shown={register.rows.length}
        total={inventory.expiryCriticalCount + inventory.expiryWarningCount}
      />
      <ReportRows
        rows={register.rows}
        source={inventory}
        empty="No batch expires within 180 days."
        render={(e, i) => (
          <li key={`${e.batchNumber}-${i}`} className="ph-report-row">
            <div>
              <p className="ph-report-row__title">{e.productName}</p>
              <p className="ph-report-row__meta">
                Batch {e.batchNumber} · Exp {formatDate(e.expiryDate)} · Qty {e.qty}
              </p>
            </div>
            <Badge variant={e.tier === 'critical' ? 'danger' : 'warning'}>{e.tier}</Badge>
          </li>
        )}
        readMore={register.more ? register.readMore : undefined}
        tail={<RegisterTail failed={register.failed} more={register.more} what="batches" />}
      />
    </>
  );
}

/** The pharmacy's six reports over one period, printable on A4. */
export function PharmacyReportsPage() {
  const selection = usePeriodSelection('today');
  const [tab, setTab] = useState<TabId>('purchases');
  const [scheduleFilter, setScheduleFilter] = useState<MovementFilter>('all');
  // Each tab's report is kept once loaded; a failure leaves the earlier ones in place.
  const report = useLatestAnswer(
    async (isLatest): Promise<{ range: ResolvedPeriodRange; results: Results }> => {
      const range = await resolveReportPeriodRange({ ...selection.args });
      const earlier = report.value?.results;
      // A newer choice has started: its report is the one shown, so this one is not asked for.
      const answer = isLatest() ? await loadReport(tab, { startDate: range.dateFrom, endDate: range.dateTo }) : {};
      return { range, results: { ...earlier, ...answer } };
    },
    [tab, selection.args],
    { keepOnFailure: true },
  );
  const { loading, error, setError } = report;
  const range = report.value?.range ?? null;
  const results: Results = report.value?.results ?? {};

  const title = TABS.find((t) => t.id === tab)?.title ?? '';
  const hasResult = results[tab] !== undefined;
  const text = range ? rangeText(range) : '';

  const content = (): ReactNode => {
    if (tab === 'purchases' && results.purchases) {
      const r = results.purchases;
      return (
        <>
          <div className="report-stats">
            <StatCard label="Total Spend" value={formatMoney(r.totalSpend)} />
            <StatCard label="Invoices" value={r.invoiceCount} />
            <StatCard label="Pending / Partial" value={r.pendingCount} />
          </div>
          <Card>
            <SectionLabel>Purchase Register</SectionLabel>
            <ReportRows
              rows={r.purchases}
              empty="No purchases in this period."
              render={(p, i) => (
                <li key={`${p.grnNumber}-${i}`} className="ph-report-row">
                  <div>
                    <p className="ph-report-row__title">{p.grnNumber}</p>
                    <p className="ph-report-row__meta">
                      {p.supplierName} · Inv {p.invoiceNumber} · {formatDate(p.invoiceDate)}
                    </p>
                  </div>
                  <div className="ph-report-row__side">
                    <span className="ph-report-row__amount">{formatMoney(p.totalAmount)}</span>
                    <Badge variant={purchaseVariant(p.paymentStatus)}>{p.paymentStatus}</Badge>
                  </div>
                </li>
              )}
            />
          </Card>
        </>
      );
    }
    if (tab === 'inventory' && results.inventory) {
      const r = results.inventory;
      return (
        <>
          <div className="report-stats">
            <StatCard label="Stock Value" value={formatMoney(r.totalStockValue)} />
            <StatCard label="Critical Expiry" value={r.expiryCriticalCount} />
            <StatCard label="Warning Expiry" value={r.expiryWarningCount} />
          </div>
          <Card>
            <SectionLabel>Stock Value</SectionLabel>
            <ReportRows
              rows={r.stockValue}
              empty="No products."
              render={(s, i) => (
                <li key={`${s.productName}-${i}`} className="ph-report-row">
                  <div>
                    <p className="ph-report-row__title">{s.productName}</p>
                    <p className="ph-report-row__meta">{s.totalQty} units</p>
                  </div>
                  <span className="ph-report-row__amount">{formatMoney(s.stockValue)}</span>
                </li>
              )}
            />
          </Card>
          <Card>
            <SectionLabel>Expiry Watch</SectionLabel>
            <ExpiryRegister key={answerKey(r)} inventory={r} />
          </Card>
        </>
      );
    }
    if (tab === 'sales' && results.sales) {
      const { totals } = results.sales;
      return (
        <>
          <div className="report-stats">
            <StatCard label="Bills" value={totals.billCount} />
            <StatCard label="Net Sales" value={formatMoney(totals.netAmount)} />
            <StatCard label="Returned Qty" value={totals.returnedQuantity} />
            <StatCard label="Refunded" value={formatMoney(totals.refundAmount)} />
          </div>
          <Card>
            <SectionLabel>Sales Register</SectionLabel>
            <SalesRegister key={answerKey(results.sales)} sales={results.sales} />
          </Card>
        </>
      );
    }
    if (tab === 'schedule' && results.schedule) {
      const r = results.schedule.first;
      return (
        <>
          <div className="report-stats print-hidden">
            <StatCard label="Schedule H" value={r.scheduleHCount} />
            <StatCard label="Schedule H1" value={r.scheduleH1Count} />
            <StatCard label="Schedule X" value={r.scheduleXCount} />
          </div>
          <Card>
            <div className="ph-card-head">
              <SectionLabel>Schedule Drug Report</SectionLabel>
              <SegmentedControl
                className="print-hidden"
                label="Movement type"
                options={MOVEMENT_FILTERS}
                value={scheduleFilter}
                onChange={setScheduleFilter}
              />
            </div>
            <ScheduleRegister key={answerKey(results.schedule)} schedule={results.schedule} filter={scheduleFilter} />
          </Card>
        </>
      );
    }
    if (tab === 'narcotics' && results.narcotics) {
      const r = results.narcotics;
      return (
        <>
          <div className="report-stats print-hidden">
            <StatCard label="Inward Qty" value={r.inwardTotal} />
            <StatCard label="Returned Qty" value={r.returnedTotal} />
            <StatCard label="Closing Qty" value={r.closingTotal} />
          </div>
          <Card>
            <SectionLabel>Narcotics Drug Movement Report</SectionLabel>
            <ReportRows
              rows={r.rows}
              empty="No narcotic batch was received in this period."
              render={(n, i) => (
                <li key={`${n.batchNumber}-${i}`} className="ph-report-row">
                  <div>
                    <p className="ph-report-row__title">{n.productName}</p>
                    <p className="ph-report-row__meta">
                      {n.supplierName} · Batch {n.batchNumber} · {formatDate(n.invoiceDate)}
                    </p>
                  </div>
                  <div className="ph-report-row__figures">
                    <span>Inward {n.inwardQty}</span>
                    <span>Purchase Return {n.purchaseReturnedQty}</span>
                    <span>Sold {n.soldQty}</span>
                    <span>Customer Return {n.customerReturnedQty}</span>
                    <span>Closing {n.closingQty}</span>
                  </div>
                </li>
              )}
            />
          </Card>
        </>
      );
    }
    if (tab === 'financials' && results.financials) {
      const r = results.financials;
      return (
        <>
          <div className="report-stats">
            <StatCard label="Total Sales" value={formatMoney(r.totalSales)} sub={text} />
            <StatCard label="Total Refunds" value={formatMoney(r.totalRefunds)} />
            <StatCard label="Total Profit" value={formatMoney(r.totalProfit)} />
            <StatCard label="Total Collections" value={formatMoney(r.totalCollections)} />
          </div>
          <Card>
            <SectionLabel>Daily Sales, Refunds &amp; Profit</SectionLabel>
            <ReportRows
              rows={r.daily}
              empty="No activity in this period."
              render={(d) => (
                <li key={d.date} className="ph-report-row ph-report-row--day">
                  <span className="ph-report-row__title">{formatDate(d.date)}</span>
                  <span className="ph-day">
                    <span className="ph-day__label">Sales</span>
                    {formatMoney(d.salesAmount)}
                  </span>
                  <span className="ph-day">
                    <span className="ph-day__label">Refunds</span>
                    {isPositive(d.refundAmount) ? <span className="ph-red">{formatMoney(d.refundAmount)}</span> : '—'}
                  </span>
                  <span className="ph-day">
                    <span className="ph-day__label">Profit</span>
                    <span className={isNegative(d.profitAmount) ? 'ph-red' : 'ph-green'}>
                      {formatMoney(d.profitAmount)}
                    </span>
                  </span>
                </li>
              )}
            />
          </Card>
          <Card>
            <SectionLabel>Collections by Payment Mode</SectionLabel>
            {r.collectionsByMode.length === 0 ? (
              <p className="ph-report__empty">No payments recorded in this period.</p>
            ) : (
              <ul className="ph-report__rows">
                {r.collectionsByMode.map((c) => (
                  <li key={c.paymentMode} className="ph-report-row">
                    <span className="ph-report-row__title">{c.paymentMode}</span>
                    <span className="ph-report-row__amount">
                      {formatMoney(c.amount)}
                      {isPositive(r.totalCollections) && (
                        <span className="ph-report-row__meta"> {percentText(ratio(c.amount, r.totalCollections))}</span>
                      )}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </Card>
        </>
      );
    }
    return null;
  };

  return (
    <ReportPageFrame
      title="Reports"
      subtitle="SQLite-native pharmacy reports across purchases, sales, stock, Schedule drugs, and narcotics movement."
      actions={
        <GeneratePdfButton
          period={selection.period}
          ready={!loading && hasResult}
          onError={setError}
          report={title.toLowerCase()}
        />
      }
      controls={
        <div className="ph-controls">
          <div className="ph-tabs" role="tablist" aria-label="Report">
            {TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={t.id === tab}
                className={t.id === tab ? 'ph-tab ph-tab--active' : 'ph-tab'}
                onClick={() => setTab(t.id)}
              >
                {t.label}
              </button>
            ))}
          </div>
          <PeriodSelector selection={selection} />
        </div>
      }
    >
      {loading ? (
        <p className="ph-report__loading">
          <Spinner size={16} /> Loading
        </p>
      ) : error ? (
        <div className="ph-report__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          {error}
        </div>
      ) : (
        <>
          {range && (
            <p className="ph-report__range">
              {title} report · {text}
            </p>
          )}
          {content()}
        </>
      )}
    </ReportPageFrame>
  );
}

import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { Printer, RotateCcw, Search } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Combobox, type ComboboxOption } from '../../components/Combobox';
import { DateGroupedList } from '../../components/DateGroupedList';
import { TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import {
  getSaleDetail,
  listSales,
  saveSaleReturn,
  type SaleDetail,
  type SaleSummary,
} from '../../lib/commands/pharmacySales';
import { errorText } from '../../lib/invoke';
import { useDateFilter } from '../../lib/useDateFilter';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { formatDate, formatMoney } from '../../lib/format';
import { PAYMENT_MODES } from '../billing/paymentModes';
import { PharmacyBillView } from '../pos/PharmacyBillView';
import { netAfterRefunds } from '../pos/billView';
import {
  approxRefund,
  comesAfter,
  defaultHistoryRange,
  inDateRange,
  pickSelection,
  returnItems,
} from './salesHistoryRules';
import { SaleBadges } from './SaleBadges';
import './salesHistory.css';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';

const STATUS_OPTIONS: ComboboxOption[] = [
  { id: 'all', name: 'All statuses' },
  { id: 'completed', name: 'Completed' },
  { id: 'cancelled', name: 'Cancelled' },
];
/** Bills of the first page (shown at once) and of each later page. */
const FIRST_PAGE = 100;
const NEXT_PAGE = 1000;
const MODE_OPTIONS: ComboboxOption[] = PAYMENT_MODES.map((m) => ({ id: m.id, name: m.name }));
const NO_SALES: SaleSummary[] = [];

interface HandOff {
  billNumber?: string;
  saleId?: string;
}

/** The pharmacy's bills by date: one bill in detail, customer returns and reprints. */
export function SalesHistoryPage() {
  const location = useLocation();
  const handOff = (location.state ?? {}) as HandOff;
  const [defaultRange] = useState(defaultHistoryRange);
  const from = useDateFilter(defaultRange.startDate);
  const to = useDateFilter(defaultRange.endDate);
  const range = useMemo(() => ({ startDate: from.date, endDate: to.date }), [from.date, to.date]);
  const [status, setStatus] = useState('all');
  const [search, setSearch] = useState(handOff.billNumber ?? '');
  const [selected, setSelected] = useState(handOff.saleId ?? '');
  const [loadingMore, setLoadingMore] = useState(false);
  const [listKey, setListKey] = useState(0);
  const [returning, setReturning] = useState(false);
  const [quantities, setQuantities] = useState<Record<string, string>>({});
  const [refundMode, setRefundMode] = useState(PAYMENT_MODES[0].id);
  const [refundReference, setRefundReference] = useState('');
  const [remarks, setRemarks] = useState('');
  const [savingReturn, setSavingReturn] = useState(false);
  const [reprint, setReprint] = useState<SaleDetail | null>(null);
  const [reprintLoading, setReprintLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  /**
   * The bill whose detail was asked for last. The detail reads it rather than `selected`, so the
   * list can ask for the bill it selects at once, without waiting for the next render.
   */
  const requestedDetail = useRef<string | null>(handOff.saleId ?? null);
  const [askedDetail, setAskedDetail] = useState(handOff.saleId ?? '');
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const shownSaleRef = useRef<SaleSummary | null>(null);

  const detailAnswer = useLatestAnswer(
    async () => (requestedDetail.current ? getSaleDetail(requestedDetail.current) : null),
    [],
    {
      initial: null,
      onAnswer: (d) => {
        if (!d) return;
        setQuantities({});
        setRefundReference('');
        setRemarks('');
        setReturning(false);
      },
      onError: setError,
    },
  );
  const detail = detailAnswer.value;
  const loadingDetail = detailAnswer.loading && askedDetail !== '';
  shownSaleRef.current = detail?.sale ?? null;

  const loadDetail = (saleId: string) => {
    requestedDetail.current = saleId;
    setAskedDetail(saleId);
    if (!saleId) detailAnswer.setValue(null);
    return detailAnswer.reloadAndWait();
  };

  // The first bills at once, so the selected bill shows without waiting for the range; the rest
  // follow page by page and are laid out as they are scrolled to.
  const list = useLatestAnswer(
    async (isLatest) => {
      setListKey((key) => key + 1);
      const args = {
        startDate: range.startDate,
        endDate: range.endDate,
        status,
        search: search.trim() || null,
      };
      let page = await listSales({ ...args, limit: FIRST_PAGE });
      if (!isLatest()) return NO_SALES;
      let rows = page;
      let more = page.length === FIRST_PAGE;
      list.setValue(rows);
      setError(null);
      const current = selectedRef.current;
      const shown = shownSaleRef.current;
      // A selected bill older than this page and dated within the range may come in a later
      // page: it stays selected until the list is whole.
      const mayComeLater =
        more &&
        shown?.saleId === current &&
        inDateRange(shown.billDate, args.startDate, args.endDate) &&
        comesAfter(shown, rows[rows.length - 1]);
      let detailRead: Promise<void> | null = null;
      if (!mayComeLater) {
        const next = pickSelection(rows, current);
        setSelected(next);
        // Asked for now, before the later pages, rather than after the next render.
        if (next !== requestedDetail.current) detailRead = loadDetail(next);
      }
      setLoadingMore(more);
      // The later pages wait for the selected bill: a thousand bills to read and lay out would
      // otherwise hold up the one bill the user is looking at.
      if (detailRead) {
        await detailRead;
        if (!isLatest()) return NO_SALES;
      }
      while (more) {
        const last = rows[rows.length - 1];
        page = await listSales({
          ...args,
          limit: NEXT_PAGE,
          afterBillDate: last.billDate,
          afterBillNumber: last.billNumber,
        });
        if (!isLatest()) return NO_SALES;
        rows = rows.concat(page);
        more = page.length === NEXT_PAGE;
        list.setValue(rows);
      }
      setLoadingMore(false);
      if (mayComeLater) setSelected((cur) => pickSelection(rows, cur));
      return rows;
    },
    [range, status, search],
    {
      initial: NO_SALES,
      onError: (text) => {
        setSelected('');
        setLoadingMore(false);
        setError(text);
      },
    },
  );
  const rows = list.value;
  const loadingList = list.loading;

  useEffect(() => {
    if (selected !== requestedDetail.current) void loadDetail(selected);
    // The selection alone says when to ask: `loadDetail` reads the bill from a ref.
  }, [selected]);

  const saveReturn = async () => {
    if (!detail || savingReturn) return;
    const items = returnItems(detail.items, quantities);
    if (!items.length) {
      setError('Enter at least one return quantity.');
      return;
    }
    setSavingReturn(true);
    try {
      await saveSaleReturn({
        saleId: detail.sale.saleId,
        items,
        remarks: remarks.trim() || null,
        refundModeId: refundMode,
        refundReference: refundReference.trim() || null,
        createdBy: null,
      });
      setRefundReference('');
      setRemarks('');
      setQuantities({});
      setReturning(false);
      setError(null);
      await list.reloadAndWait();
      await loadDetail(detail.sale.saleId);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setSavingReturn(false);
    }
  };

  const openReprint = async () => {
    if (!detail) return;
    setReprintLoading(true);
    try {
      setReprint(await getSaleDetail(detail.sale.saleId));
    } catch (err) {
      setError(errorText(err));
    } finally {
      setReprintLoading(false);
    }
  };

  const sale = detail?.sale;
  const canReturn = !!detail && sale?.billStatus !== 'cancelled' && detail.items.some((i) => i.qtyRemaining > 0);

  return (
    <div className="k-split sales-page">
      {/* The list of bills is what a print from the browser puts on paper, run on over sheets. */}
      <section className="k-split__main sales-list print-page">
        <div className="sales-band">
          <div>
            <h1 className="sales-band__title">Sales History</h1>
            <p className="sales-band__sub">Review bills and process customer returns.</p>
          </div>
          <div className="sales-filters">
            <TextInput type="date" aria-label="From date" {...from.field} />
            <TextInput type="date" aria-label="To date" {...to.field} />
            <Combobox ariaLabel="Bill status" options={STATUS_OPTIONS} value={status} onChange={setStatus} />
            <div className="sales-search">
              <Search size={14} aria-hidden="true" />
              <input
                aria-label="Search sales"
                placeholder="Search bill, patient, MRN, doctor"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
            </div>
          </div>
        </div>
        {error && <AlertStrip className="sales-error">{error}</AlertStrip>}
        <div className="sales-scroll print-page-body">
          {loadingList && rows.length === 0 ? (
            <p className="sales-loading">
              <Spinner size={14} /> Loading sales
            </p>
          ) : rows.length === 0 ? (
            <p className="sales-empty">No bills in this range.</p>
          ) : (
            <DateGroupedList
              rows={rows}
              scrollKey={listKey}
              dateOf={(s) => s.billDate}
              renderRow={(s) => (
                <button
                  key={s.saleId}
                  type="button"
                  className={s.saleId === selected ? 'sales-row sales-row--selected' : 'sales-row'}
                  onClick={() => setSelected(s.saleId)}
                >
                  <span className="sales-row__col">
                    <strong>{s.billNumber}</strong>
                    <span className="sales-row__meta">{formatDate(s.billDate)}</span>
                  </span>
                  <span className="sales-row__col">
                    <span>{s.patientName || 'Counter sale'}</span>
                    <span className="sales-row__meta">
                      {[s.mrn, s.doctorName].filter(Boolean).join(' · ') || 'No MRN / doctor'}
                    </span>
                  </span>
                  <span className="sales-row__col sales-row__col--right">
                    <strong>{formatMoney(netAfterRefunds(s))}</strong>
                    <SaleBadges sale={s} />
                  </span>
                </button>
              )}
            />
          )}
          {loadingMore && rows.length > 0 && (
            <p className="sales-loading">
              <Spinner size={14} /> Loading more bills
            </p>
          )}
        </div>
      </section>

      <aside className="sales-detail" aria-label="Bill detail">
        <SectionLabel>Bill Detail</SectionLabel>
        {loadingDetail ? (
          <p className="sales-loading">
            <Spinner size={14} /> Loading
          </p>
        ) : !detail || !sale ? (
          <p className="sales-empty">Select a sale to inspect it.</p>
        ) : (
          <div className="sales-detail__cards">
            <Card>
              <p className="sales-detail__number">{sale.billNumber}</p>
              <p className="sales-detail__patient">{sale.patientName || 'Counter sale'}</p>
              <SaleBadges sale={sale} />
              <dl className="sales-detail__grid">
                <dt>Gross</dt>
                <dd>{formatMoney(sale.grossAmount)}</dd>
                <dt>Tax</dt>
                <dd>{formatMoney(sale.taxAmount)}</dd>
                <dt>Refunded</dt>
                <dd>{formatMoney(sale.refundAmount)}</dd>
                <dt>Net</dt>
                <dd className="sales-detail__net">{formatMoney(netAfterRefunds(sale))}</dd>
              </dl>
              <div className="sales-detail__actions">
                <Button variant="secondary" size="sm" onClick={() => void openReprint()} disabled={reprintLoading}>
                  {reprintLoading ? <Spinner size={14} /> : <Printer size={14} aria-hidden="true" />}
                  Reprint Bill
                </Button>
                {canReturn && (
                  <Button size="sm" onClick={() => setReturning(true)} disabled={returning}>
                    <RotateCcw size={14} aria-hidden="true" />
                    {returning ? 'Return in progress' : 'Return items'}
                  </Button>
                )}
              </div>
            </Card>
            <Card title="Line Items">
              <ul className="sales-lines">
                {detail.items.map((item) => (
                  <li key={item.saleItemId} className="sales-line">
                    <div className="sales-line__top">
                      <span className="sales-line__name">{item.productName}</span>
                      <span>{formatMoney(item.lineTotal)}</span>
                    </div>
                    <p className="sales-line__meta">
                      Batch {item.batchNumber} · Exp {formatDate(item.expiryDate)}
                    </p>
                    <div className="sales-line__bottom">
                      <span className="sales-line__meta">
                        Sold {item.quantity} · Returned {item.qtyReturned} · Remaining {item.qtyRemaining}
                      </span>
                      {returning && item.qtyRemaining > 0 && (
                        <input
                          className="sales-line__return"
                          type="number"
                          min={0}
                          max={item.qtyRemaining}
                          placeholder="Return qty"
                          aria-label={`Return quantity of ${item.productName}`}
                          value={quantities[item.saleItemId] ?? ''}
                          onChange={(e) => setQuantities((q) => ({ ...q, [item.saleItemId]: e.target.value }))}
                        />
                      )}
                    </div>
                  </li>
                ))}
              </ul>
            </Card>
            <Card title="Payments">
              {detail.payments.length === 0 ? (
                <p className="sales-line__meta">No payment recorded.</p>
              ) : (
                <ul className="sales-lines">
                  {detail.payments.map((p) => (
                    <li key={p.paymentId} className="sales-payment">
                      <span>
                        <strong>{p.paymentMode}</strong>
                        <span className="sales-line__meta"> {p.referenceNumber || 'No reference'}</span>
                      </span>
                      <span className="sales-payment__amount">
                        {formatMoney(p.amount)}
                        {p.isVoid && <Badge variant="danger">Voided</Badge>}
                      </span>
                    </li>
                  ))}
                </ul>
              )}
            </Card>
            {returning && (
              <Card title="Customer Return">
                <div className="sales-return">
                  <Combobox
                    ariaLabel="Refund mode"
                    options={MODE_OPTIONS}
                    value={refundMode}
                    onChange={setRefundMode}
                  />
                  <TextInput
                    aria-label="Refund reference"
                    placeholder="Refund reference"
                    value={refundReference}
                    maxLength={NAME_MAX_CHARS}
                    onChange={(e) => setRefundReference(e.target.value)}
                  />
                  <TextInput
                    aria-label="Remarks"
                    placeholder="Remarks"
                    value={remarks}
                    maxLength={NOTE_MAX_CHARS}
                    onChange={(e) => setRemarks(e.target.value)}
                  />
                  <p className="sales-return__approx">
                    <span>Approx. refund</span>
                    <strong>{formatMoney(approxRefund(detail.sale, detail.items, quantities))}</strong>
                  </p>
                  <div className="sales-detail__actions">
                    <Button
                      variant="secondary"
                      size="sm"
                      disabled={savingReturn}
                      onClick={() => {
                        setReturning(false);
                        setQuantities({});
                      }}
                    >
                      Cancel
                    </Button>
                    <Button size="sm" disabled={savingReturn} onClick={() => void saveReturn()}>
                      {savingReturn && <Spinner size={14} />}
                      Save Return
                    </Button>
                  </div>
                </div>
              </Card>
            )}
          </div>
        )}
      </aside>
      {reprint && (
        <PharmacyBillView detail={reprint} reprint newSaleLabel="Close Preview" onNewSale={() => setReprint(null)} />
      )}
    </div>
  );
}

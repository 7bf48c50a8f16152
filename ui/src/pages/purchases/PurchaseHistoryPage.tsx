import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { CalendarDays, CheckCircle2, Minus, Plus, RefreshCw, RotateCcw, Search, X } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { DateGroupedList } from '../../components/DateGroupedList';
import { TextArea, TextInput } from '../../components/Field';
import { ListDetailLayout } from '../../components/ListDetailLayout';
import { PageHeader } from '../../components/PageHeader';
import { SlideToConfirm } from '../../components/SlideToConfirm';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import {
  applyCreditToPurchase,
  getPurchaseDetail,
  getPurchaseForReturn,
  getPurchasePaymentDetail,
  listPaymentModes,
  listPurchases,
  listSupplierCredits,
  recordCreditCashRefund,
  recordSupplierPayment,
  savePurchaseReturn,
  voidPurchase,
  type PaymentModeRow,
  type PurchaseDetail,
  type PurchaseForReturn,
  type PurchasePaymentDetail,
  type PurchaseReturnResult,
  type PurchaseSummary,
  type SupplierCreditRow,
} from '../../lib/commands/procurement';
import { formatInr, formatShortDate, todayIsoDate } from '../../lib/format';
import { PAISA } from '../../lib/money';
import { errorText } from '../../lib/invoke';
import { readHandoff, type PurchaseHistoryHandoff } from '../../routesHandoff';
import { useIdentityStore } from '../../stores/identity';
import {
  checkCreditAmount,
  checkPayment,
  clampUnits,
  filterByStatus,
  lineCredit,
  listFigures,
  listSubtitle,
  returnableUnits,
  returnSummary,
  STATUS_FILTERS,
  statusBadge,
  thirtyDaysAgo,
  type StatusFilter,
} from './purchaseHistory';
import './purchaseHistory.css';

// The list without dates stops at the newest GRNs (the backend's cap); the screen says so.
const UNDATED_LIST_CAP = 500;

interface PaymentForm {
  open: boolean;
  modeId: string;
  amount: string;
  reference: string;
  date: string;
  notes: string;
  error: string | null;
  busy: boolean;
}

const CLOSED_PAYMENT: PaymentForm = {
  open: false,
  modeId: '',
  amount: '',
  reference: '',
  date: '',
  notes: '',
  error: null,
  busy: false,
};

interface ReturnPanel {
  loading: boolean;
  data: PurchaseForReturn | null;
  chosen: Record<string, number>;
  remarks: string;
  error: string | null;
  busy: boolean;
  result: PurchaseReturnResult | null;
}

interface RefundForm {
  creditId: string;
  amount: string;
  notes: string;
  error: string | null;
  busy: boolean;
}

const textOrNull = (t: string) => (t.trim() === '' ? null : t.trim());

/** `/purchases/history`: GRNs with their payments, returns, credits and void. */
export function PurchaseHistoryPage() {
  const location = useLocation();
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const can = useIdentityStore((s) => s.can);
  const organizationId = user?.organizationId ?? null;
  const identity = useMemo(() => ({ organizationId, facilityId }), [organizationId, facilityId]);
  const ready = Boolean(user && facilityId);

  const initial = useMemo(() => readHandoff<PurchaseHistoryHandoff & { globalSearch?: string }>(location.state), []); // eslint-disable-line react-hooks/exhaustive-deps
  const [startDate, setStartDate] = useState(() => (initial.purchaseId ? '' : thirtyDaysAgo()));
  const [endDate, setEndDate] = useState(() => (initial.purchaseId ? '' : todayIsoDate()));
  const [search, setSearch] = useState(() => initial.globalSearch ?? '');
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [rows, setRows] = useState<PurchaseSummary[]>([]);
  const [listLoading, setListLoading] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(initial.purchaseId ?? null);
  // A traced GRN stays selected even when it is older than the newest ones the list holds.
  const pinnedId = useRef<string | null>(initial.purchaseId ?? null);
  const [detail, setDetail] = useState<PurchaseDetail | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const [payment, setPayment] = useState<PurchasePaymentDetail | null>(null);
  const [modes, setModes] = useState<PaymentModeRow[]>([]);
  const [payForm, setPayForm] = useState<PaymentForm>(CLOSED_PAYMENT);
  const [ret, setRet] = useState<ReturnPanel | null>(null);
  const [credits, setCredits] = useState<SupplierCreditRow[]>([]);
  const [creditAmount, setCreditAmount] = useState('');
  const [creditError, setCreditError] = useState<string | null>(null);
  const [creditBusy, setCreditBusy] = useState(false);
  const [creditApplied, setCreditApplied] = useState(false);
  const [refund, setRefund] = useState<RefundForm | null>(null);
  const [refundDone, setRefundDone] = useState<string | null>(null);
  const [voidError, setVoidError] = useState<string | null>(null);
  const [voidBusy, setVoidBusy] = useState(false);
  const [voidKey, setVoidKey] = useState(0);
  const [reload, setReload] = useState(0);
  const [detailReload, setDetailReload] = useState(0);

  // A later hand-off (the same page opened again from the inventory) replaces the filters.
  const lastState = useRef(location.state);
  useEffect(() => {
    if (location.state === lastState.current) return;
    lastState.current = location.state;
    const h = readHandoff<PurchaseHistoryHandoff & { globalSearch?: string }>(location.state);
    if (h.globalSearch !== undefined) setSearch(h.globalSearch);
    if (h.purchaseId) {
      setStartDate('');
      setEndDate('');
      pinnedId.current = h.purchaseId;
      setSelectedId(h.purchaseId);
    }
  }, [location.state]);

  // The list: every change of dates or search asks at once; only the latest answer is shown.
  const ticket = useRef(0);
  useEffect(() => {
    if (!ready) return;
    const mine = ++ticket.current;
    setListLoading(true);
    setListError(null);
    listPurchases({
      ...identity,
      startDate: startDate === '' ? null : startDate,
      endDate: endDate === '' ? null : endDate,
      search: search.trim() === '' ? null : search.trim(),
    })
      .then((answer) => {
        if (mine !== ticket.current) return;
        setRows(answer);
        setSelectedId((current) => {
          if (current && (answer.some((r) => r.purchaseId === current) || current === pinnedId.current)) return current;
          return answer.length ? answer[0].purchaseId : null;
        });
      })
      .catch((err: unknown) => {
        if (mine !== ticket.current) return;
        setListError(errorText(err));
        setRows([]);
        setSelectedId(null);
      })
      .finally(() => {
        if (mine === ticket.current) setListLoading(false);
      });
  }, [ready, identity, startDate, endDate, search, reload]);

  // The selected GRN's detail, payments and the payment modes, together.
  useEffect(() => {
    setCredits([]);
    setPayForm(CLOSED_PAYMENT);
    if (!selectedId) {
      setDetail(null);
      setPayment(null);
      return;
    }
    let live = true;
    setDetailLoading(true);
    Promise.all([getPurchaseDetail(selectedId), getPurchasePaymentDetail(selectedId), listPaymentModes()])
      .then(([d, p, m]) => {
        if (!live) return;
        setDetail(d);
        setPayment(p);
        setModes(m);
      })
      .catch((err: unknown) => {
        if (!live) return;
        setListError(errorText(err));
        setDetail(null);
        setPayment(null);
      })
      .finally(() => {
        if (live) setDetailLoading(false);
      });
    return () => {
      live = false;
    };
  }, [selectedId, detailReload]);

  const refreshAll = () => {
    setReload((r) => r + 1);
    setDetailReload((r) => r + 1);
  };

  const shown = useMemo(() => filterByStatus(rows, statusFilter), [rows, statusFilter]);
  const figures = useMemo(() => listFigures(shown), [shown]);
  const subtitle = listSubtitle(figures);

  const closeReturn = () => {
    setRet(null);
    setCredits([]);
    setCreditAmount('');
    setCreditError(null);
    setCreditApplied(false);
    setRefund(null);
    setRefundDone(null);
  };

  const selectRow = (id: string) => {
    closeReturn();
    setVoidError(null);
    setSelectedId(id);
  };

  const loadCredits = useCallback(
    (supplierId: string | null | undefined) => {
      if (!supplierId) return;
      listSupplierCredits(supplierId, identity)
        .then(setCredits)
        .catch(() => setCredits([]));
    },
    [identity],
  );

  // --- Payments -----------------------------------------------------------------------------
  const openPayment = () => {
    setPayForm({
      ...CLOSED_PAYMENT,
      open: true,
      amount: (payment?.balanceDue ?? 0).toFixed(2),
      modeId: modes[0]?.id ?? '',
      date: todayIsoDate(),
    });
  };

  const confirmPayment = async () => {
    if (!payment || !user || !facilityId || payForm.busy) return;
    const problem = checkPayment(payForm.modeId, payForm.amount, payment.balanceDue);
    if (problem) {
      setPayForm((f) => ({ ...f, error: problem }));
      return;
    }
    setPayForm((f) => ({ ...f, busy: true, error: null }));
    try {
      await recordSupplierPayment({
        purchaseId: payment.id,
        paymentModeId: payForm.modeId,
        amount: Number(payForm.amount),
        referenceNumber: textOrNull(payForm.reference),
        paymentDate: payForm.date === '' ? null : payForm.date,
        notes: textOrNull(payForm.notes),
        organizationId,
        facilityId,
        userId: user.id,
      });
      setPayForm(CLOSED_PAYMENT);
      refreshAll();
    } catch (err) {
      setPayForm((f) => ({ ...f, busy: false, error: errorText(err) }));
    }
  };

  // --- Void ---------------------------------------------------------------------------------
  const confirmVoid = async () => {
    if (!detail || !user || voidBusy) return;
    setVoidBusy(true);
    setVoidError(null);
    try {
      await voidPurchase(detail.purchase.purchaseId, user.id);
      refreshAll();
    } catch (err) {
      setVoidError(errorText(err));
      setVoidKey((k) => k + 1);
    } finally {
      setVoidBusy(false);
    }
  };

  // --- Returns ------------------------------------------------------------------------------
  const openReturn = async () => {
    if (!detail || !user || !facilityId) return;
    const purchaseId = detail.purchase.purchaseId;
    closeReturn();
    setSelectedId(purchaseId);
    setRet({ loading: true, data: null, chosen: {}, remarks: '', error: null, busy: false, result: null });
    try {
      const data = await getPurchaseForReturn(purchaseId, identity);
      setRet((r) => (r ? { ...r, loading: false, data } : r));
      loadCredits(data.supplierId);
    } catch (err) {
      setRet((r) => (r ? { ...r, loading: false, error: errorText(err) } : r));
    }
  };

  const setUnits = (id: string, value: number, limit: number) =>
    setRet((r) => (r ? { ...r, chosen: { ...r.chosen, [id]: clampUnits(value, limit) } } : r));

  const confirmReturn = async () => {
    if (!ret?.data || !user || !facilityId || ret.busy) return;
    const data = ret.data;
    const items = data.items
      .filter((i) => (ret.chosen[i.purchaseItemId] ?? 0) > 0)
      .map((i) => ({
        purchaseItemId: i.purchaseItemId,
        batchId: i.batchId,
        quantity: ret.chosen[i.purchaseItemId],
        unitCost: i.purchasePrice,
        gstPercent: i.gstPercent,
      }));
    setRet((r) => (r ? { ...r, busy: true, error: null } : r));
    try {
      const result = await savePurchaseReturn({
        purchaseId: data.purchaseId,
        items,
        remarks: textOrNull(ret.remarks),
        organizationId,
        facilityId,
        createdBy: user.id,
      });
      setRet((r) => (r ? { ...r, busy: false, result } : r));
      setCreditAmount(result.totalValue.toFixed(2));
      setReload((n) => n + 1);
      setDetailReload((n) => n + 1);
      loadCredits(data.supplierId);
    } catch (err) {
      setRet((r) => (r ? { ...r, busy: false, error: errorText(err) } : r));
    }
  };

  const applyReturnCredit = async () => {
    if (!ret?.data || !ret.result || !user || !facilityId || creditBusy) return;
    const problem = checkCreditAmount(creditAmount, ret.result.totalValue);
    if (problem) {
      setCreditError(problem);
      return;
    }
    setCreditBusy(true);
    setCreditError(null);
    try {
      await applyCreditToPurchase({
        creditId: ret.result.creditId,
        purchaseId: ret.data.purchaseId,
        amount: Number(creditAmount),
        organizationId,
        facilityId,
        settledBy: user.id,
      });
      setCreditApplied(true);
      refreshAll();
      loadCredits(ret.data.supplierId);
    } catch (err) {
      setCreditError(errorText(err));
    } finally {
      setCreditBusy(false);
    }
  };

  const confirmRefund = async () => {
    if (!refund || !user || !facilityId || refund.busy) return;
    const amount = Number(refund.amount.trim() === '' ? NaN : refund.amount);
    if (!Number.isFinite(amount) || amount <= 0) {
      setRefund((r) => (r ? { ...r, error: 'Enter a valid amount.' } : r));
      return;
    }
    setRefund((r) => (r ? { ...r, busy: true, error: null } : r));
    try {
      await recordCreditCashRefund({
        creditId: refund.creditId,
        amount,
        notes: textOrNull(refund.notes),
        organizationId,
        facilityId,
        settledBy: user.id,
      });
      setRefundDone(refund.creditId);
      setRefund(null);
      loadCredits(ret?.data?.supplierId);
    } catch (err) {
      setRefund((r) => (r ? { ...r, busy: false, error: errorText(err) } : r));
    }
  };

  // --- Drawing ------------------------------------------------------------------------------
  const header = (
    <>
      <PageHeader
        title="Purchase History"
        subtitle={
          <>
            {subtitle.main}
            {subtitle.due && <span className="ph-due"> {subtitle.due}</span>}
          </>
        }
        actions={
          <Button variant="secondary" size="sm" onClick={refreshAll} disabled={listLoading}>
            {listLoading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
          </Button>
        }
      />
      <div className="ph-filters">
        <label className="ph-date">
          <CalendarDays size={15} aria-hidden="true" />
          <input type="date" aria-label="Start date" value={startDate} onChange={(e) => setStartDate(e.target.value)} />
        </label>
        <label className="ph-date">
          <CalendarDays size={15} aria-hidden="true" />
          <input type="date" aria-label="End date" value={endDate} onChange={(e) => setEndDate(e.target.value)} />
        </label>
        <label className="ph-search">
          <Search size={15} aria-hidden="true" />
          <input
            value={search}
            placeholder="Search invoice, supplier, product, batch"
            aria-label="Search purchases"
            onChange={(e) => setSearch(e.target.value)}
          />
        </label>
      </div>
      <div className="ph-chips">
        {STATUS_FILTERS.map((f) => (
          <button
            key={f.value}
            type="button"
            className={cx('k-chip', statusFilter === f.value && `ph-chip--active ph-chip--${f.value}`)}
            aria-pressed={statusFilter === f.value}
            onClick={() => setStatusFilter(f.value)}
          >
            {f.label}
          </button>
        ))}
        {search.trim() !== '' && (
          <span className="ph-search-chip">
            Search: {search}
            <button type="button" className="k-link" onClick={() => setSearch('')}>
              Clear
            </button>
          </span>
        )}
      </div>
    </>
  );

  const alert = (
    <>
      {listError && <AlertStrip page>{listError}</AlertStrip>}
      {startDate === '' && endDate === '' && rows.length >= UNDATED_LIST_CAP && (
        <p className="ph-cap">Showing the newest {UNDATED_LIST_CAP} GRNs. Set dates to see older ones.</p>
      )}
    </>
  );

  let list;
  if (listLoading && shown.length === 0) {
    list = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading GRNs
      </div>
    );
  } else if (shown.length === 0) {
    list = (
      <div className="k-list-note k-list-note--large ph-empty--large">
        <p>No purchases found</p>
        <p className="k-list-note__hint">Adjust the filters or date range.</p>
      </div>
    );
  } else {
    list = (
      <DateGroupedList
        rows={shown}
        dateOf={(r) => r.invoiceDate}
        spacing={6}
        renderRow={(r) => {
          const badge = statusBadge(r);
          return (
            <button
              key={r.purchaseId}
              type="button"
              className={cx('k-pick-row ph-row', r.purchaseId === selectedId && 'k-pick-row--selected')}
              aria-pressed={r.purchaseId === selectedId}
              onClick={() => selectRow(r.purchaseId)}
            >
              <span className="ph-row__grn">
                <strong>{r.grnNumber || '—'}</strong>
                {r.isVoid && <Badge variant="danger">Voided</Badge>}
              </span>
              <span className="ph-row__date">
                {formatShortDate(r.invoiceDate)}
                {r.receivedDate && <span className="ph-row__sub">Recv {formatShortDate(r.receivedDate)}</span>}
              </span>
              <span className="ph-row__supplier">
                <span className="ph-row__name">{r.supplierName ?? 'No supplier'}</span>
                <span className="ph-row__sub">Inv {r.invoiceNumber}</span>
              </span>
              <span className="ph-row__num">{formatInr(r.totalAmount)}</span>
              <span className={cx('ph-row__num', r.balanceDue > PAISA && 'ph-due')}>
                {r.balanceDue > PAISA ? formatInr(r.balanceDue) : '—'}
              </span>
              <span className="ph-row__status">
                <Badge variant={badge.variant}>{badge.text}</Badge>
              </span>
            </button>
          );
        }}
      />
    );
  }

  let pane;
  if (ret) {
    pane = renderReturnPanel();
  } else if (detail && detail.purchase.purchaseId === selectedId) {
    pane = renderDetail(detail);
  } else if (detailLoading) {
    pane = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading
      </div>
    );
  } else {
    pane = (
      <div className="k-list-note k-list-note--large ph-empty--large">
        <p>Select a GRN</p>
      </div>
    );
  }

  function renderDetail(d: PurchaseDetail) {
    const p = d.purchase;
    const badge = p.isVoid ? { text: 'Voided', variant: 'danger' as const } : statusBadge(p);
    return (
      <div className="ph-detail">
        <Card>
          <SectionLabel>GRN Detail</SectionLabel>
          <div className="ph-detail__title">
            <div>
              <h2>{p.grnNumber || p.invoiceNumber}</h2>
              <p className="ph-detail__dates">
                {formatShortDate(p.invoiceDate)}
                {p.receivedDate ? ` · Received ${formatShortDate(p.receivedDate)}` : ''}
              </p>
            </div>
            <Badge variant={badge.variant}>{badge.text}</Badge>
          </div>
          <dl className="ph-facts">
            <div>
              <dt>Supplier</dt>
              <dd>{p.supplierName ?? 'No supplier'}</dd>
            </div>
            <div>
              <dt>Invoice No.</dt>
              <dd>{p.invoiceNumber}</dd>
            </div>
            {p.discount > 0 && (
              <div>
                <dt>Discount</dt>
                <dd>{formatInr(p.discount)}</dd>
              </div>
            )}
            {p.taxAmount > 0 && (
              <div>
                <dt>GST</dt>
                <dd>{formatInr(p.taxAmount)}</dd>
              </div>
            )}
            <div>
              <dt>Total</dt>
              <dd className="ph-facts__total">{formatInr(p.totalAmount)}</dd>
            </div>
          </dl>
          {p.isVoid && (
            <p className="ph-void-note">
              This GRN has been voided. Its original record is retained, but its stock is unavailable and it is excluded
              from active purchase reporting.
            </p>
          )}
          {!p.isVoid && can('purchases', 'create') && (
            <>
              <Button variant="secondary" size="sm" onClick={() => void openReturn()}>
                <RotateCcw size={14} /> Return Items
              </Button>
              <div className="ph-void">
                <strong>Void this GRN and remove its stock?</strong>
                <p>
                  This is only allowed when no item has been sold, returned, paid, credited, adjusted, or duplicated on
                  another GRN. If correction is needed, create a new GRN note and adjust Inventory.
                </p>
                <p>
                  Same product batches can appear on two or three GRNs. Those GRNs cannot be voided because stock cannot
                  be safely attributed to one GRN.
                </p>
                {voidError && <p className="ph-error">{voidError}</p>}
                <SlideToConfirm
                  key={voidKey}
                  label={voidBusy ? 'Voiding…' : 'Slide to void GRN'}
                  disabled={voidBusy}
                  onConfirm={() => void confirmVoid()}
                />
                <Button variant="ghost" size="sm" onClick={() => setVoidError(null)}>
                  Cancel
                </Button>
              </div>
            </>
          )}
        </Card>
        {!p.isVoid && (
          <Card title="Payments">
            {payment && payment.id === p.purchaseId ? (
              <>
                <dl className="ph-facts ph-facts--money">
                  <div>
                    <dt>Total</dt>
                    <dd>{formatInr(p.totalAmount)}</dd>
                  </div>
                  <div>
                    <dt>Paid / Applied</dt>
                    <dd>{formatInr(payment.totalPaid)}</dd>
                  </div>
                  <div>
                    <dt>Balance</dt>
                    <dd className={cx(payment.balanceDue > PAISA && 'ph-due')}>{formatInr(payment.balanceDue)}</dd>
                  </div>
                </dl>
                {payment.payments.length > 0 && (
                  <ul className="ph-payments">
                    {payment.payments.map((pay) => (
                      <li key={pay.id}>
                        <span>
                          {pay.paymentMode}
                          {pay.referenceNumber ? ` · ${pay.referenceNumber}` : ''}
                          <span className="ph-row__sub">{formatShortDate(pay.paymentDate)}</span>
                        </span>
                        <strong>{formatInr(pay.amount)}</strong>
                      </li>
                    ))}
                  </ul>
                )}
                {payForm.open
                  ? renderPaymentForm(payment.balanceDue)
                  : payment.balanceDue > PAISA && (
                      <Button size="sm" onClick={openPayment}>
                        Record Payment
                      </Button>
                    )}
              </>
            ) : (
              <div className="k-list-note">
                <Spinner size={14} /> Loading
              </div>
            )}
          </Card>
        )}
        <Card title="Line Items" subtitle={`${d.items.length} item${d.items.length === 1 ? '' : 's'}`}>
          {detailLoading ? (
            <div className="k-list-note">
              <Spinner size={14} /> Loading
            </div>
          ) : (
            <div className="ph-lines">
              {d.items.map((item) => (
                <div key={item.purchaseItemId} className="ph-line">
                  <div className="ph-line__head">
                    <div>
                      <strong>{item.productName}</strong>
                      <span className="ph-row__sub">
                        {item.itemType ?? 'Item'} · Batch {item.batchNumber} · Exp {formatShortDate(item.expiryDate)}
                      </span>
                    </div>
                    <strong>{formatInr(item.quantity * item.purchasePrice)}</strong>
                  </div>
                  <div className="ph-line__cells">
                    <span>
                      <SectionLabel>Qty / Free</SectionLabel>
                      {item.quantity}
                      {item.freeQuantity > 0 ? ` +${item.freeQuantity}` : ''}
                    </span>
                    <span>
                      <SectionLabel>Ptr / MRP</SectionLabel>
                      {formatInr(item.purchasePrice)} / {formatInr(item.mrp)}
                    </span>
                    <span>
                      <SectionLabel>Stock now</SectionLabel>
                      <span className={cx(item.currentStock <= 0 && 'ph-due')}>{item.currentStock}</span>
                    </span>
                    {item.supplierDiscountPercentage > 0 && (
                      <span>
                        <SectionLabel>Supp Disc%</SectionLabel>
                        {item.supplierDiscountPercentage}%
                      </span>
                    )}
                    {item.gstPercent > 0 && (
                      <span>
                        <SectionLabel>GST%</SectionLabel>
                        {item.gstPercent}%
                      </span>
                    )}
                  </div>
                </div>
              ))}
            </div>
          )}
        </Card>
      </div>
    );
  }

  function renderPaymentForm(balance: number) {
    return (
      <div className="ph-form">
        <SectionLabel>Record Payment</SectionLabel>
        {payForm.error && <p className="ph-error">{payForm.error}</p>}
        <label className="ph-form__field">
          <span>Payment Mode</span>
          <Combobox
            ariaLabel="Payment Mode"
            placeholder="Select mode…"
            options={modes}
            value={payForm.modeId}
            onChange={(id) => setPayForm((f) => ({ ...f, modeId: id }))}
          />
        </label>
        <label className="ph-form__field">
          <span>Amount</span>
          <TextInput
            type="number"
            min={0.01}
            step={0.01}
            value={payForm.amount}
            onChange={(e) => setPayForm((f) => ({ ...f, amount: e.target.value }))}
          />
        </label>
        <label className="ph-form__field">
          <span>
            Reference # <span className="k-muted">(optional)</span>
          </span>
          <TextInput
            value={payForm.reference}
            placeholder="Cheque / NEFT / IMPS ref"
            onChange={(e) => setPayForm((f) => ({ ...f, reference: e.target.value }))}
          />
        </label>
        <label className="ph-form__field">
          <span>
            Date of Payment <span className="k-muted">(optional)</span>
          </span>
          <TextInput
            type="date"
            value={payForm.date}
            onChange={(e) => setPayForm((f) => ({ ...f, date: e.target.value }))}
          />
        </label>
        <label className="ph-form__field">
          <span>
            Notes <span className="k-muted">(optional)</span>
          </span>
          <TextInput value={payForm.notes} onChange={(e) => setPayForm((f) => ({ ...f, notes: e.target.value }))} />
        </label>
        <div className="ph-form__actions">
          <Button size="sm" disabled={payForm.busy} onClick={() => void confirmPayment()}>
            {payForm.busy && <Spinner size={14} />} Confirm Payment
          </Button>
          <Button size="sm" variant="secondary" onClick={() => setPayForm(CLOSED_PAYMENT)}>
            Cancel
          </Button>
        </div>
        <span className="k-sr-only">Balance {formatInr(balance)}</span>
      </div>
    );
  }

  function renderReturnPanel() {
    const r = ret!;
    const data = r.data;
    const summary = data ? returnSummary(data.items, r.chosen) : { count: 0, gross: 0, gst: 0, credit: 0 };
    return (
      <div className="ph-detail">
        <Card>
          <div className="ph-detail__title">
            <div>
              <SectionLabel>Purchase Return</SectionLabel>
              <h2>{data?.grnNumber || data?.invoiceNumber || 'Loading'}</h2>
              <p className="ph-detail__dates">
                {data
                  ? `${data.supplierName ?? 'No supplier'} · Inv ${data.invoiceNumber}`
                  : 'Preparing returnable items'}
              </p>
            </div>
            <Button variant="ghost" size="sm" onClick={closeReturn}>
              <X size={14} /> Close
            </Button>
          </div>
          {r.loading && (
            <div className="k-list-note">
              <Spinner size={14} /> Loading returnable items
            </div>
          )}
          {!r.loading && !data && r.error && <p className="ph-error">{r.error}</p>}
        </Card>
        {data && !r.result && (
          <>
            <Card>
              {data.items.length === 0 && <p className="k-muted">No batch of this GRN holds stock.</p>}
              <div className="ph-return-items">
                {data.items.map((item) => {
                  const limit = returnableUnits(item);
                  const units = r.chosen[item.purchaseItemId] ?? 0;
                  const credit = lineCredit(item, units);
                  return (
                    <div key={item.purchaseItemId} className="ph-return-item">
                      <div className="ph-line__head">
                        <div>
                          <strong>{item.productName}</strong>
                          <span className="ph-row__sub">
                            Batch {item.batchNumber} · Exp {formatShortDate(item.expiryDate)} ·{' '}
                            {formatInr(item.unitCost)}
                            {item.gstPercent > 0 ? ` +${item.gstPercent}% GST` : ''}
                          </span>
                        </div>
                        <strong>{units > 0 ? formatInr(credit.gross + credit.gst) : '—'}</strong>
                      </div>
                      <div className="ph-return-item__foot">
                        <span className="ph-row__sub">
                          In stock {item.quantity}
                          {item.qtyReturned > 0 ? ` · Prior returns ${item.qtyReturned}` : ''} · Returnable {limit}
                        </span>
                        {limit === 0 ? (
                          <span className="ph-done">DONE</span>
                        ) : (
                          <div className="ph-stepper">
                            <button
                              type="button"
                              aria-label={`Fewer ${item.productName}`}
                              disabled={units <= 0}
                              onClick={() => setUnits(item.purchaseItemId, units - 1, limit)}
                            >
                              <Minus size={12} />
                            </button>
                            <input
                              aria-label={`Return quantity ${item.productName} ${item.batchNumber}`}
                              inputMode="numeric"
                              value={units}
                              onChange={(e) => setUnits(item.purchaseItemId, Number(e.target.value), limit)}
                            />
                            <button
                              type="button"
                              aria-label={`More ${item.productName}`}
                              disabled={units >= limit}
                              onClick={() => setUnits(item.purchaseItemId, units + 1, limit)}
                            >
                              <Plus size={12} />
                            </button>
                            <button
                              type="button"
                              className="ph-stepper__max"
                              disabled={units >= limit}
                              onClick={() => setUnits(item.purchaseItemId, limit, limit)}
                            >
                              Max
                            </button>
                          </div>
                        )}
                      </div>
                    </div>
                  );
                })}
              </div>
              <label className="ph-form__field">
                <span>Remarks</span>
                <TextArea
                  rows={2}
                  value={r.remarks}
                  placeholder="Reason for return (optional)"
                  onChange={(e) => setRet((x) => (x ? { ...x, remarks: e.target.value } : x))}
                />
              </label>
              <dl className="ph-facts ph-facts--money">
                <div>
                  <dt>Items returning</dt>
                  <dd>{summary.count}</dd>
                </div>
                <div>
                  <dt>Gross</dt>
                  <dd>{formatInr(summary.gross)}</dd>
                </div>
                <div>
                  <dt>GST</dt>
                  <dd>{formatInr(summary.gst)}</dd>
                </div>
                <div>
                  <dt>Credit Value</dt>
                  <dd className="ph-facts__total">{formatInr(summary.credit)}</dd>
                </div>
              </dl>
              {r.error && <p className="ph-error">{r.error}</p>}
              <Button fullWidth disabled={summary.count === 0 || r.busy} onClick={() => void confirmReturn()}>
                {r.busy && <Spinner size={14} />} Confirm Return · {formatInr(summary.credit)}
              </Button>
            </Card>
            {credits.length > 0 && renderCredits()}
          </>
        )}
        {r.result && (
          <Card>
            <div className="ph-result">
              <CheckCircle2 size={28} className="ph-result__icon" aria-hidden="true" />
              <h3>Return Processed</h3>
              <p className="ph-result__number">{r.result.returnNumber}</p>
              <p>{formatInr(r.result.totalValue)} supplier credit created</p>
            </div>
            {creditApplied ? (
              <div className="ph-applied">
                <strong>Credit Applied</strong>
                <p>{formatInr(Number(creditAmount))} deducted from GRN balance.</p>
                <Button size="sm" onClick={closeReturn}>
                  Done
                </Button>
              </div>
            ) : (
              <div className="ph-apply">
                <strong>Apply Credit to This GRN</strong>
                <p className="k-muted">
                  Apply part or all of the credit against the outstanding balance on this GRN, or skip to keep it for a
                  future GRN.
                </p>
                <label className="ph-form__field">
                  <span>Amount to apply</span>
                  <TextInput
                    type="number"
                    min={0.01}
                    step={0.01}
                    placeholder={r.result.totalValue.toFixed(2)}
                    value={creditAmount}
                    onChange={(e) => setCreditAmount(e.target.value)}
                  />
                </label>
                {creditError && <p className="ph-error">{creditError}</p>}
                <div className="ph-form__actions">
                  <Button size="sm" disabled={creditBusy} onClick={() => void applyReturnCredit()}>
                    {creditBusy && <Spinner size={14} />} Apply to GRN
                  </Button>
                  <button type="button" className="k-link" onClick={closeReturn}>
                    Skip — save for later
                  </button>
                </div>
              </div>
            )}
          </Card>
        )}
      </div>
    );
  }

  function renderCredits() {
    return (
      <Card title="Open Supplier Credits">
        <div className="ph-credits">
          {credits.map((c) => (
            <div key={c.id} className="ph-credit">
              <div className="ph-line__head">
                <div>
                  <strong>{c.returnNumber ?? 'Manual credit'}</strong>
                  <span className="ph-row__sub">
                    {formatInr(c.remainingAmount)} remaining
                    {c.expiresAt ? ` · Expires ${formatShortDate(c.expiresAt)}` : ''}
                  </span>
                </div>
                <Badge variant={c.status === 'open' ? 'success' : 'warning'}>{c.status}</Badge>
              </div>
              {refundDone === c.id && <p className="ph-ok">Cash refund recorded.</p>}
              {refund?.creditId === c.id ? (
                <div className="ph-form">
                  <TextInput
                    type="number"
                    min={0.01}
                    step={0.01}
                    aria-label="Refund amount"
                    placeholder={`Up to ${c.remainingAmount.toFixed(2)}`}
                    value={refund.amount}
                    onChange={(e) => setRefund((x) => (x ? { ...x, amount: e.target.value } : x))}
                  />
                  <TextInput
                    placeholder="Notes (optional)"
                    aria-label="Refund notes"
                    value={refund.notes}
                    onChange={(e) => setRefund((x) => (x ? { ...x, notes: e.target.value } : x))}
                  />
                  {refund.error && <p className="ph-error">{refund.error}</p>}
                  <div className="ph-form__actions">
                    <Button size="sm" disabled={refund.busy} onClick={() => void confirmRefund()}>
                      {refund.busy && <Spinner size={14} />} Record Cash Refund
                    </Button>
                    <Button size="sm" variant="secondary" onClick={() => setRefund(null)}>
                      Cancel
                    </Button>
                  </div>
                </div>
              ) : (
                refundDone !== c.id && (
                  <button
                    type="button"
                    className="k-link"
                    onClick={() =>
                      setRefund({
                        creditId: c.id,
                        amount: c.remainingAmount.toFixed(2),
                        notes: '',
                        error: null,
                        busy: false,
                      })
                    }
                  >
                    Supplier paid cash instead →
                  </button>
                )
              )}
            </div>
          ))}
        </div>
      </Card>
    );
  }

  return (
    <ListDetailLayout
      header={header}
      alert={alert}
      detail={pane}
      detailWidth={400}
      detailTone="low"
      className="ph-page"
    >
      <div className="ph-table">
        <div className="ph-columns" aria-hidden="true">
          {['GRN', 'Date', 'Supplier / Invoice', 'Amount', 'Due', 'Status'].map((c) => (
            <SectionLabel key={c}>{c}</SectionLabel>
          ))}
        </div>
        <div className="ph-list">{list}</div>
      </div>
    </ListDetailLayout>
  );
}

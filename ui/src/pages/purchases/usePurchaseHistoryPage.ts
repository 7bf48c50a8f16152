// The purchase history's state and loads: the filters and the GRN list, the selected GRN with
// its payments, a supplier payment, the void, and the return (its own hook).
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import {
  getPurchaseDetail,
  getPurchasePaymentDetail,
  listPaymentModes,
  listPurchases,
  recordSupplierPayment,
  voidPurchase,
  type PaymentModeRow,
  type PurchaseSummary,
} from '../../lib/commands/procurement';
import { localTodayIso } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { useDateFilter } from '../../lib/useDateFilter';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { readHandoff, type PurchaseHistoryHandoff } from '../../routesHandoff';
import { useIdentityStore } from '../../stores/identity';
import {
  checkPayment,
  filterByStatus,
  listFigures,
  listSubtitle,
  thirtyDaysAgo,
  type StatusFilter,
} from './purchaseHistory';
import { textOrNull, usePurchaseReturn } from './usePurchaseReturn';
import { ZERO, inputText, paiseOrNull } from '../../lib/money';

export interface PaymentForm {
  open: boolean;
  modeId: string;
  amount: string;
  reference: string;
  date: string;
  notes: string;
  error: string | null;
  busy: boolean;
}

export const CLOSED_PAYMENT: PaymentForm = {
  open: false,
  modeId: '',
  amount: '',
  reference: '',
  date: '',
  notes: '',
  error: null,
  busy: false,
};

export function usePurchaseHistoryPage() {
  const location = useLocation();
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const can = useIdentityStore((s) => s.can);
  const organizationId = user?.organizationId ?? null;
  const identity = useMemo(() => ({ organizationId, facilityId }), [organizationId, facilityId]);
  const ready = Boolean(user && facilityId);

  const initial = useMemo(() => readHandoff<PurchaseHistoryHandoff & { globalSearch?: string }>(location.state), []); // eslint-disable-line react-hooks/exhaustive-deps
  const start = useDateFilter(() => (initial.purchaseId ? '' : thirtyDaysAgo()));
  const end = useDateFilter(() => (initial.purchaseId ? '' : localTodayIso()));
  const startDate = start.date;
  const endDate = end.date;
  const [search, setSearch] = useState(() => initial.globalSearch ?? '');
  const [statusFilter, setStatusFilter] = useState<StatusFilter>('all');
  const [listError, setListError] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(initial.purchaseId ?? null);
  // A traced GRN stays selected even when it is older than the newest ones the list holds.
  const pinnedId = useRef<string | null>(initial.purchaseId ?? null);
  const [modes, setModes] = useState<PaymentModeRow[]>([]);
  const [payForm, setPayForm] = useState<PaymentForm>(CLOSED_PAYMENT);
  const [voidError, setVoidError] = useState<string | null>(null);
  const [voidBusy, setVoidBusy] = useState(false);
  const [voidKey, setVoidKey] = useState(0);

  // A later hand-off (the same page opened again from the inventory) replaces the filters.
  const lastState = useRef(location.state);
  useEffect(() => {
    if (location.state === lastState.current) return;
    lastState.current = location.state;
    const h = readHandoff<PurchaseHistoryHandoff & { globalSearch?: string }>(location.state);
    if (h.globalSearch !== undefined) setSearch(h.globalSearch);
    if (h.purchaseId) {
      start.set('');
      end.set('');
      pinnedId.current = h.purchaseId;
      setSelectedId(h.purchaseId);
    }
  }, [location.state]);

  // The list: every change of dates or search asks at once; only the latest answer is shown.
  const list = useLatestAnswer(
    () => {
      setListError(null);
      return listPurchases({
        ...identity,
        startDate: startDate === '' ? null : startDate,
        endDate: endDate === '' ? null : endDate,
        search: search.trim() === '' ? null : search.trim(),
      });
    },
    [identity, startDate, endDate, search],
    {
      initial: [] as PurchaseSummary[],
      enabled: ready,
      onAnswer: (answer) =>
        setSelectedId((current) => {
          if (current && (answer.some((r) => r.purchaseId === current) || current === pinnedId.current)) return current;
          return answer.length ? answer[0].purchaseId : null;
        }),
      onError: (text) => {
        setListError(text);
        setSelectedId(null);
      },
    },
  );
  const rows = list.value;

  const returns = usePurchaseReturn({ identity, user, refreshAll: () => refreshAll() });

  // The selected GRN's detail, payments and the payment modes, together. Each load closes the
  // payment form and forgets the supplier's credits shown with a return.
  const selected = useLatestAnswer(
    () => {
      returns.setCredits([]);
      setPayForm(CLOSED_PAYMENT);
      if (!selectedId) return Promise.resolve(null);
      return Promise.all([getPurchaseDetail(selectedId), getPurchasePaymentDetail(selectedId), listPaymentModes()]);
    },
    [selectedId],
    {
      onAnswer: (answer) => {
        if (answer) setModes(answer[2]);
      },
      onError: (text) => setListError(text),
    },
  );
  const detail = selected.value?.[0] ?? null;
  const payment = selected.value?.[1] ?? null;

  function refreshAll() {
    list.reload();
    selected.reload();
  }

  const shown = useMemo(() => filterByStatus(rows, statusFilter), [rows, statusFilter]);
  const figures = useMemo(() => listFigures(shown), [shown]);
  const subtitle = listSubtitle(figures);

  const selectRow = (id: string) => {
    returns.closeReturn();
    setVoidError(null);
    setSelectedId(id);
  };

  // --- Payments -----------------------------------------------------------------------------
  const openPayment = () => {
    setPayForm({
      ...CLOSED_PAYMENT,
      open: true,
      amount: inputText(payment?.balanceDue ?? ZERO),
      modeId: modes[0]?.id ?? '',
      date: localTodayIso(),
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
        amount: paiseOrNull(payForm.amount) ?? ZERO,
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
  const openReturn = () => {
    if (!detail || !user || !facilityId) return;
    const purchaseId = detail.purchase.purchaseId;
    setSelectedId(purchaseId);
    returns.openReturn(purchaseId);
  };

  return {
    can,
    startDate,
    startField: start.field,
    endDate,
    endField: end.field,
    search,
    setSearch,
    statusFilter,
    setStatusFilter,
    rows,
    listLoading: list.loading,
    listError,
    shown,
    subtitle,
    selectedId,
    selectRow,
    detail,
    detailLoading: selected.loading,
    payment,
    modes,
    payForm,
    setPayForm,
    openPayment,
    confirmPayment,
    voidError,
    setVoidError,
    voidBusy,
    voidKey,
    confirmVoid,
    refreshAll,
    openReturn,
    returns,
  };
}

export type PurchaseHistoryState = ReturnType<typeof usePurchaseHistoryPage>;

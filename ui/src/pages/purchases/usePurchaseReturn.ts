// A GRN's return in the purchase history: the returnable lines, the return saved as a supplier
// credit, that credit applied to the GRN, and the supplier's open credits refunded in cash.
import { useLayoutEffect, useRef, useState } from 'react';
import {
  applyCreditToPurchase,
  getPurchaseForReturn,
  listSupplierCredits,
  recordCreditCashRefund,
  savePurchaseReturn,
  type PurchaseForReturn,
  type PurchaseReturnResult,
  type SupplierCreditRow,
} from '../../lib/commands/procurement';
import { errorText } from '../../lib/invoke';
import { ZERO, inputText, isPositive, paiseOrNull } from '../../lib/money';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import type { IdentityUser } from '../../stores/identity';
import { checkCreditAmount, clampUnits } from './purchaseHistory';

export interface ReturnPanel {
  loading: boolean;
  data: PurchaseForReturn | null;
  chosen: Record<string, number>;
  remarks: string;
  error: string | null;
  busy: boolean;
  result: PurchaseReturnResult | null;
}

/** What the cashier does in an open return: the units chosen, the remarks, the save. */
type ReturnForm = Pick<ReturnPanel, 'chosen' | 'remarks' | 'busy' | 'result'> & { saveError: string | null };

const NEW_RETURN: ReturnForm = { chosen: {}, remarks: '', busy: false, result: null, saveError: null };

export interface RefundForm {
  creditId: string;
  amount: string;
  notes: string;
  error: string | null;
  busy: boolean;
}

export const textOrNull = (t: string) => (t.trim() === '' ? null : t.trim());

interface ReturnContext {
  identity: { organizationId: string | null; facilityId: string | null };
  user: IdentityUser | null;
  /** The list and the GRN's detail asked again after the return or the credit. */
  refreshAll: () => void;
}

export function usePurchaseReturn({ identity, user, refreshAll }: ReturnContext) {
  const { organizationId, facilityId } = identity;
  // The GRN whose return is open, and which opening it is: each opening asks again, also for
  // the GRN already open, and shows only its own answer.
  const [opened, setOpened] = useState<{ purchaseId: string; opening: number } | null>(null);
  const openings = useRef(0);
  // A save that answers once its return was closed or another opened changes only the lists.
  const openNow = useRef(opened);
  useLayoutEffect(() => {
    openNow.current = opened;
  });
  const [form, setForm] = useState<ReturnForm>(NEW_RETURN);
  const [creditAmount, setCreditAmount] = useState('');
  const [creditError, setCreditError] = useState<string | null>(null);
  const [creditBusy, setCreditBusy] = useState(false);
  const [creditApplied, setCreditApplied] = useState(false);
  const [refund, setRefund] = useState<RefundForm | null>(null);
  const [refundDone, setRefundDone] = useState<string | null>(null);

  const returnable = useLatestAnswer(
    () => {
      const { purchaseId, opening } = opened!;
      return getPurchaseForReturn(purchaseId, identity).then((data) => ({ opening, data }));
    },
    [opened],
    { enabled: opened !== null },
  );
  const data = opened && returnable.value?.opening === opened.opening ? returnable.value.data : null;

  // The return's supplier's credits; a failure shows none, without a message.
  const supplierId = data?.supplierId ?? null;
  const supplierCredits = useLatestAnswer(() => listSupplierCredits(supplierId!, identity), [supplierId], {
    initial: [] as SupplierCreditRow[],
    enabled: supplierId !== null,
    onError: () => undefined,
  });
  const credits = supplierCredits.value;
  const loadCredits = supplierCredits.reload;

  const ret: ReturnPanel | null = opened
    ? {
        loading: data === null && (returnable.loading || returnable.error === null),
        data,
        chosen: form.chosen,
        remarks: form.remarks,
        error: form.saveError ?? (data === null && !returnable.loading ? returnable.error : null),
        busy: form.busy,
        result: form.result,
      }
    : null;

  const closeReturn = () => {
    setOpened(null);
    setForm(NEW_RETURN);
    setCreditAmount('');
    setCreditError(null);
    setCreditApplied(false);
    setRefund(null);
    setRefundDone(null);
  };

  const openReturn = (purchaseId: string) => {
    closeReturn();
    openings.current += 1;
    setOpened({ purchaseId, opening: openings.current });
  };

  const setUnits = (id: string, value: number, limit: number) =>
    setForm((f) => ({ ...f, chosen: { ...f.chosen, [id]: clampUnits(value, limit) } }));

  const setRemarks = (remarks: string) => setForm((f) => ({ ...f, remarks }));

  const confirmReturn = async () => {
    if (!data || !user || !facilityId || form.busy) return;
    const items = data.items
      .filter((i) => (form.chosen[i.purchaseItemId] ?? 0) > 0)
      .map((i) => ({
        purchaseItemId: i.purchaseItemId,
        batchId: i.batchId,
        quantity: form.chosen[i.purchaseItemId],
        unitCost: i.purchasePrice,
        gstPercent: i.gstPercent,
      }));
    const at = opened;
    setForm((f) => ({ ...f, busy: true, saveError: null }));
    try {
      const result = await savePurchaseReturn({
        purchaseId: data.purchaseId,
        items,
        remarks: textOrNull(form.remarks),
        organizationId,
        facilityId,
        createdBy: user.id,
      });
      refreshAll();
      if (openNow.current !== at) return;
      setForm((f) => ({ ...f, busy: false, result }));
      setCreditAmount(inputText(result.totalValue));
      loadCredits();
    } catch (err) {
      if (openNow.current === at) setForm((f) => ({ ...f, busy: false, saveError: errorText(err) }));
    }
  };

  const applyReturnCredit = async () => {
    const result = form.result;
    if (!data || !result || !user || !facilityId || creditBusy) return;
    const problem = checkCreditAmount(creditAmount, result.totalValue);
    if (problem) {
      setCreditError(problem);
      return;
    }
    const at = opened;
    setCreditBusy(true);
    setCreditError(null);
    try {
      await applyCreditToPurchase({
        creditId: result.creditId,
        purchaseId: data.purchaseId,
        amount: paiseOrNull(creditAmount) ?? ZERO,
        organizationId,
        facilityId,
        settledBy: user.id,
      });
      refreshAll();
      if (openNow.current !== at) return;
      setCreditApplied(true);
      loadCredits();
    } catch (err) {
      if (openNow.current === at) setCreditError(errorText(err));
    } finally {
      setCreditBusy(false);
    }
  };

  const confirmRefund = async () => {
    if (!refund || !user || !facilityId || refund.busy) return;
    const amount = paiseOrNull(refund.amount);
    if (amount === null || !isPositive(amount)) {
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
      loadCredits();
    } catch (err) {
      setRefund((r) => (r ? { ...r, busy: false, error: errorText(err) } : r));
    }
  };

  return {
    ret,
    credits,
    setCredits: supplierCredits.setValue,
    creditAmount,
    setCreditAmount,
    creditError,
    creditBusy,
    creditApplied,
    refund,
    setRefund,
    refundDone,
    closeReturn,
    openReturn,
    setUnits,
    setRemarks,
    confirmReturn,
    applyReturnCredit,
    confirmRefund,
  };
}

export type PurchaseReturnState = ReturnType<typeof usePurchaseReturn>;

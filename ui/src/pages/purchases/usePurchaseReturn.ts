// A GRN's return in the purchase history: the returnable lines, the return saved as a supplier
// credit, that credit applied to the GRN, and the supplier's open credits refunded in cash.
import { useCallback, useState } from 'react';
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
  const [ret, setRet] = useState<ReturnPanel | null>(null);
  const [credits, setCredits] = useState<SupplierCreditRow[]>([]);
  const [creditAmount, setCreditAmount] = useState('');
  const [creditError, setCreditError] = useState<string | null>(null);
  const [creditBusy, setCreditBusy] = useState(false);
  const [creditApplied, setCreditApplied] = useState(false);
  const [refund, setRefund] = useState<RefundForm | null>(null);
  const [refundDone, setRefundDone] = useState<string | null>(null);

  const closeReturn = () => {
    setRet(null);
    setCredits([]);
    setCreditAmount('');
    setCreditError(null);
    setCreditApplied(false);
    setRefund(null);
    setRefundDone(null);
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

  const openReturn = async (purchaseId: string) => {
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

  const setRemarks = (remarks: string) => setRet((x) => (x ? { ...x, remarks } : x));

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
      setCreditAmount(inputText(result.totalValue));
      refreshAll();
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
        amount: paiseOrNull(creditAmount) ?? ZERO,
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
      loadCredits(ret?.data?.supplierId);
    } catch (err) {
      setRefund((r) => (r ? { ...r, busy: false, error: errorText(err) } : r));
    }
  };

  return {
    ret,
    credits,
    setCredits,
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

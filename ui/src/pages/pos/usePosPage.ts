// The point of sale's state: the cart and its lines' batches, the patient, doctor, discount and
// payment of the bill, the window's draft, the sale saved and its void.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { usePatientSearch } from '../../components/patients';
import {
  getProductBatches,
  getProductForBilling,
  getSaleDetail,
  saveSale,
  voidSale,
  type BatchOption,
  type SaleDetail,
} from '../../lib/commands/pharmacySales';
import {
  clearPosSessionDraft,
  getPosSessionDraft,
  savePosSessionDraft,
  type PosDraftItem,
} from '../../lib/commands/posDraft';
import { formatMoney } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { fromPaise } from '../../lib/money';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useReceptionIsRemote } from '../../lib/useReceptionIsRemote';
import { useSessionStore } from '../../stores/session';
import {
  CASH_MODE_ID,
  allocateUnits,
  applyAllocation,
  asksAboutShortfall,
  billTotals,
  lineQuantity,
  moveToBatch,
  saleItems,
  salePayments,
  saleRefusal,
} from './posRules';
import { useDoctorPicker } from './useDoctorPicker';
import { useProductSearch } from './useProductSearch';
import { useSaveGuard } from '../../lib/saveGuard';

export const POS_DRAFT_SESSION_KEY = 'kalvix-lite-pos-draft-session';

/** The window's own draft key: kept in per-window storage, so a reload finds its draft again. */
function windowDraftKey(): string {
  try {
    const stored = window.sessionStorage.getItem(POS_DRAFT_SESSION_KEY);
    if (stored) return stored;
    const key = crypto.randomUUID();
    window.sessionStorage.setItem(POS_DRAFT_SESSION_KEY, key);
    return key;
  } catch {
    return crypto.randomUUID();
  }
}

/** What Save Draft and Save Sale send: the bill as the counter holds it. */
interface SaleForm {
  cart: PosDraftItem[];
  patientId: string;
  mrnOverride: string;
  doctorId: string;
  doctorName: string;
  discountText: string;
  paymentModeId: string;
  amountText: string;
  referenceText: string;
}

interface AddProductState {
  addProduct?: { id: string; qty?: unknown; batchId?: string | null };
}

export function usePosPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const username = useSessionStore((s) => s.user?.username ?? null);
  const receptionRemote = useReceptionIsRemote();
  const patients = usePatientSearch();
  const draftKey = useRef(windowDraftKey()).current;

  const [cart, setCart] = useState<PosDraftItem[]>([]);
  const [warning, setWarning] = useState<string | null>(null);
  const [lineMessages, setLineMessages] = useState<Record<string, string>>({});
  const [batchMenu, setBatchMenu] = useState<{ batchId: string; options: BatchOption[]; loading: boolean } | null>(
    null,
  );
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const cartRef = useRef<PosDraftItem[]>([]);

  const [patientId, setPatientId] = useState('');
  const [mrnOverride, setMrnOverride] = useState('');
  const [discountText, setDiscountText] = useState('0');
  const [paymentModeId, setPaymentModeId] = useState(CASH_MODE_ID);
  const [amountText, setAmountText] = useState('');
  const [referenceText, setReferenceText] = useState('');
  const [savingSale, setSavingSale] = useState(false);
  const [savingDraft, setSavingDraft] = useState(false);
  const [savedBill, setSavedBill] = useState<SaleDetail | null>(null);
  const [voiding, setVoiding] = useState(false);
  const [voidError, setVoidError] = useState<string | null>(null);
  // The shortfall Save Sale asks about before it gives it away as discount (with the bill it was
  // asked for), or null.
  const [shortfallAsked, setShortfallAsked] = useState<{
    shortfallPaise: number;
    payablePaise: number;
    bill: SaleForm;
  } | null>(null);

  cartRef.current = cart;
  const totals = useMemo(
    () => billTotals({ cart, discountText, paymentModeId, amountText }),
    [cart, discountText, paymentModeId, amountText],
  );
  const cashMode = paymentModeId === CASH_MODE_ID;

  // ---- Opening the page: the doctors, then this window's draft, if one was parked ----
  const doctor = useDoctorPicker(setError);
  useLatestAnswer(() => getPosSessionDraft(draftKey), [draftKey], {
    onAnswer: (draft) => {
      if (!draft) return;
      setPatientId(draft.patientId ?? '');
      doctor.setDoctorId(draft.doctorId ?? '');
      doctor.setDoctorName(draft.doctorName);
      setCart(draft.items);
      setPaymentModeId(draft.paymentModeId);
      setAmountText(draft.paymentAmount);
      setReferenceText(draft.paymentReference);
      setNotice('Session draft restored.');
    },
    onError: setError,
  });

  const addProduct = useCallback(async (productId: string, requestedQty?: number, preferredBatchId?: string | null) => {
    try {
      const product = await getProductForBilling(productId);
      const batches = await getProductBatches(productId);
      if (!batches.length) {
        setWarning(`No stock is available for ${product.productName}.`);
        return;
      }
      if (batches.every((b) => b.isExpired)) {
        setWarning(`All stock of ${product.productName} has expired and cannot be sold.`);
        return;
      }
      const requested = Math.max(1, requestedQty && requestedQty > 0 ? requestedQty : 1);
      const current = cartRef.current;
      const allocation = allocateUnits(batches, current, requested, preferredBatchId);
      const added = allocation.reduce((sum, a) => sum + a.units, 0);
      if (added === 0) {
        setWarning(`No stock is available for ${product.productName}.`);
        return;
      }
      setError(null);
      setWarning(
        added < requested
          ? `Only ${added} of ${requested} requested units were added. The remaining stock is unavailable.`
          : null,
      );
      const next = applyAllocation(current, allocation, product);
      cartRef.current = next;
      setCart(next);
    } catch (err) {
      setError(errorText(err));
    }
  }, []);

  const search = useProductSearch(addProduct, setError);

  // A product handed over by another screen, read once.
  useEffect(() => {
    const state = location.state as AddProductState | null;
    const handoff = state?.addProduct;
    if (!handoff?.id) return;
    navigate(location.pathname, { replace: true, state: null });
    const qty = Number(handoff.qty);
    void addProduct(handoff.id, Number.isFinite(qty) && qty > 0 ? qty : 1, handoff.batchId ?? null);
  }, [location.state, location.pathname, navigate, addProduct]);

  // ---- Cart lines ----
  const setLineQuantity = (index: number, value: number | string) => {
    const line = cart[index];
    if (!line) return;
    const { quantity, message } = lineQuantity(value, line.stockQty);
    setLineMessages((m) => {
      const next = { ...m };
      if (message) next[line.batchId] = message;
      else delete next[line.batchId];
      return next;
    });
    setCart(cart.map((l, i) => (i === index ? { ...l, quantity } : l)));
  };

  const removeLine = (index: number) => setCart((current) => current.filter((_, i) => i !== index));

  const openBatchMenu = (line: PosDraftItem) => {
    if (batchMenu?.batchId === line.batchId) {
      setBatchMenu(null);
      return;
    }
    setBatchMenu({ batchId: line.batchId, options: [], loading: true });
    getProductBatches(line.productId)
      .then((options) => setBatchMenu((m) => (m && m.batchId === line.batchId ? { ...m, options, loading: false } : m)))
      .catch((err) => {
        setError(errorText(err));
        setBatchMenu((m) => (m && m.batchId === line.batchId ? { ...m, loading: false } : m));
      });
  };

  const chooseBatch = (index: number, batch: BatchOption) => {
    if (batch.isExpired) return;
    setBatchMenu(null);
    const { cart: next, message } = moveToBatch(cart, index, batch);
    if (message) setLineMessages((m) => ({ ...m, [batch.batchId]: message }));
    setCart(next);
  };

  // ---- Draft and sale ----
  // The bill as the counter holds it: what Save Draft and Save Sale send.
  const billNow = (): SaleForm => ({
    cart,
    patientId,
    mrnOverride,
    doctorId: doctor.doctorId,
    doctorName: doctor.doctorName,
    discountText,
    paymentModeId,
    amountText,
    referenceText,
  });

  // The draft as the counter holds it when Save Draft is pressed.
  const saveDraftNow = async (bill: SaleForm) => {
    if (savingDraft) return false;
    if (!bill.cart.length) {
      setError('Add at least one item before saving a draft.');
      return false;
    }
    setError(null);
    setSavingDraft(true);
    try {
      await savePosSessionDraft({
        sessionId: draftKey,
        patientId: bill.patientId || null,
        doctorId: bill.doctorId || null,
        doctorName: bill.doctorName,
        items: bill.cart,
        paymentModeId: bill.paymentModeId,
        paymentAmount: bill.amountText,
        paymentReference: bill.referenceText,
      });
      setNotice('Draft saved for this session. It will be cleared when this bill is completed.');
      return true;
    } catch (err) {
      setError(errorText(err));
      return false;
    } finally {
      setSavingDraft(false);
    }
  };

  const clearBill = () => {
    setCart([]);
    setLineMessages({});
    setBatchMenu(null);
    setPatientId('');
    setMrnOverride('');
    doctor.clear();
    setDiscountText('0');
    setPaymentModeId(CASH_MODE_ID);
    setAmountText('');
    setReferenceText('');
    setWarning(null);
  };

  // The sale as the counter holds it when Save Sale is pressed.
  const saveBillNow = async (bill: SaleForm) => {
    if (savingSale || shortfallAsked) return false;
    const billed = billTotals(bill);
    const refusal = saleRefusal(bill.cart.length, billed, formatMoney);
    if (refusal) {
      setError(refusal);
      return false;
    }
    // Money short of the bill is written off only when the counter says so.
    if (asksAboutShortfall(billed)) {
      setError(null);
      setShortfallAsked({ shortfallPaise: billed.shortfallPaise, payablePaise: billed.payablePaise, bill });
      return false;
    }
    return submitSale(bill);
  };

  // A draft or a sale asked for while a key of the counter waits (a product, its quantity, the
  // patient, the doctor) or a product is on its way to the cart is the bill as it stood at the
  // press, with what those keys then add to the cart or choose.
  const guard = useSaveGuard({
    capture: billNow,
    filled: ['cart', 'patientId', 'doctorId', 'doctorName'],
    saves: { saveDraft: saveDraftNow, saveBill: saveBillNow },
    names: { saveDraft: 'Save Draft', saveBill: 'Save Sale' },
    onRefused: setError,
  });
  const saveDraft = () => guard.request('saveDraft');
  const saveBill = () => guard.request('saveBill');

  /** The user gives the shortfall asked about as discount: the bill is saved as it was asked for. */
  const confirmShortfall = async () => {
    if (!shortfallAsked) return;
    setShortfallAsked(null);
    await submitSale(shortfallAsked.bill);
  };

  const goBackFromShortfall = () => setShortfallAsked(null);

  const submitSale = async (bill: SaleForm) => {
    if (savingSale) return false;
    const billed = billTotals(bill);
    setError(null);
    setSavingSale(true);
    let saved: { saleId: string; billNumber: string } | null = null;
    try {
      saved = await saveSale({
        patientId: bill.patientId || null,
        mrnOverride: bill.mrnOverride.trim() || null,
        doctorId: bill.doctorId || null,
        doctorName: bill.doctorName.trim() || null,
        grossAmount: fromPaise(billed.grossPaise),
        discountAmount: fromPaise(billed.discountSentPaise),
        roundOffAmount: fromPaise(billed.roundOffPaise),
        taxAmount: fromPaise(billed.gstPaise),
        netAmount: fromPaise(billed.netSentPaise),
        items: saleItems(bill.cart),
        payments: salePayments(billed, bill.paymentModeId, bill.referenceText),
        organizationId: null,
        facilityId: null,
        createdBy: username,
      });
    } catch (err) {
      setError(errorText(err));
      setSavingSale(false);
      return false;
    }
    // The bill is stored: the cart goes at once, so a second press cannot bill it twice, even
    // when the steps after it fail.
    clearBill();
    try {
      await clearPosSessionDraft();
      setSavedBill(await getSaleDetail(saved.saleId));
      setNotice(null);
    } catch (err) {
      setNotice(`Bill ${saved.billNumber} was saved.`);
      setError(errorText(err));
    } finally {
      setSavingSale(false);
    }
    return true;
  };

  const voidBill = async (reason: string) => {
    if (!savedBill || voiding) return;
    setVoiding(true);
    setVoidError(null);
    try {
      await voidSale(savedBill.sale.saleId, username, reason);
      setSavedBill((bill) =>
        bill
          ? {
              ...bill,
              sale: { ...bill.sale, billStatus: 'cancelled', paymentStatus: 'refunded' },
              payments: bill.payments.map((p) => ({ ...p, isVoid: true })),
            }
          : bill,
      );
    } catch (err) {
      setVoidError(errorText(err));
    } finally {
      setVoiding(false);
    }
  };

  const newSale = () => {
    setSavedBill(null);
    clearBill();
    setVoidError(null);
    setNotice(null);
    setError(null);
    window.setTimeout(() => search.searchRef.current?.focus(), 0);
  };

  const patientMrn = patients.byId.get(patientId)?.mrn ?? null;
  const payable = fromPaise(totals.payablePaise);

  return {
    navigate,
    receptionRemote,
    patients,
    cart,
    setCart,
    warning,
    setWarning,
    lineMessages,
    batchMenu,
    error,
    notice,
    search,
    doctor,
    setLineQuantity,
    removeLine,
    openBatchMenu,
    chooseBatch,
    patientId,
    setPatientId,
    patientMrn,
    mrnOverride,
    setMrnOverride,
    discountText,
    setDiscountText,
    paymentModeId,
    setPaymentModeId,
    amountText,
    setAmountText,
    referenceText,
    setReferenceText,
    totals,
    cashMode,
    payable,
    guard,
    savingDraft,
    saveDraft,
    savingSale,
    saveBill,
    shortfallAsked,
    confirmShortfall,
    goBackFromShortfall,
    savedBill,
    voiding,
    voidError,
    voidBill,
    newSale,
  };
}

export type PosPageState = ReturnType<typeof usePosPage>;

import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import {
  AlertTriangle,
  ChevronDown,
  Copy,
  History,
  Minus,
  Plus,
  Save,
  Search,
  ShoppingCart,
  Trash2,
  X,
} from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Combobox, type ComboboxOption } from '../../components/Combobox';
import { MrnOverrideField } from '../../components/MrnOverrideField';
import { SectionLabel } from '../../components/Card';
import { Spinner } from '../../components/Spinner';
import { PatientPicker, usePatientSearch } from '../../components/patients';
import {
  listDoctors,
  listLocalDoctorNames,
  saveLocalDoctorName,
  type DoctorListItem,
} from '../../lib/commands/doctors';
import {
  findProductReplacements,
  listProductsCatalog,
  type ProductCatalogRow,
  type ProductReplacementRow,
} from '../../lib/commands/pharmacyCatalog';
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
import { errorText } from '../../lib/invoke';
import { formatDate, formatMoney } from '../../lib/format';
import { fromPaise } from '../../lib/money';
import { useReceptionIsRemote } from '../../lib/useReceptionIsRemote';
import { useSessionStore } from '../../stores/session';
import { PAYMENT_MODES } from '../billing/paymentModes';
import { PharmacyBillView } from './PharmacyBillView';
import {
  CASH_MODE_ID,
  allocateUnits,
  applyAllocation,
  billTotals,
  compositionLabel,
  lineMoney,
  lineQuantity,
  lineTotal,
  moveToBatch,
  overMessage,
  saleItems,
  salePayments,
  saleRefusal,
  typeLabel,
} from './posRules';
import './pos.css';

export const POS_DRAFT_SESSION_KEY = 'kalvix-lite-pos-draft-session';
const OVERRIDE_ID = '__override__';
const LOCAL_PREFIX = 'local:';
const MODE_OPTIONS: ComboboxOption[] = PAYMENT_MODES.map((m) => ({ id: m.id, name: m.name }));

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

interface AddProductState {
  addProduct?: { id: string; qty?: unknown; batchId?: string | null };
}

export function PosPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const username = useSessionStore((s) => s.user?.username ?? null);
  const receptionRemote = useReceptionIsRemote();
  const patients = usePatientSearch();
  const draftKey = useRef(windowDraftKey()).current;

  // Cart and search.
  const [cart, setCart] = useState<PosDraftItem[]>([]);
  const [searchText, setSearchText] = useState('');
  const [results, setResults] = useState<ProductCatalogRow[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const [searching, setSearching] = useState(false);
  const [replacements, setReplacements] = useState<Record<string, ProductReplacementRow[]>>({});
  const [picked, setPicked] = useState<ProductCatalogRow | null>(null);
  const [qtyText, setQtyText] = useState('');
  const [warning, setWarning] = useState<string | null>(null);
  const [lineMessages, setLineMessages] = useState<Record<string, string>>({});
  const [batchMenu, setBatchMenu] = useState<{ batchId: string; options: BatchOption[]; loading: boolean } | null>(
    null,
  );
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const qtyRef = useRef<HTMLInputElement>(null);
  const searchTicket = useRef(0);
  const cartRef = useRef<PosDraftItem[]>([]);

  // Bill panel.
  const [patientId, setPatientId] = useState('');
  const [mrnOverride, setMrnOverride] = useState('');
  const [doctorId, setDoctorId] = useState('');
  const [doctorName, setDoctorName] = useState('');
  const [doctors, setDoctors] = useState<DoctorListItem[]>([]);
  const [localNames, setLocalNames] = useState<string[]>([]);
  const [discountText, setDiscountText] = useState('0');
  const [paymentModeId, setPaymentModeId] = useState(CASH_MODE_ID);
  const [amountText, setAmountText] = useState('');
  const [referenceText, setReferenceText] = useState('');
  const [savingSale, setSavingSale] = useState(false);
  const [savingDraft, setSavingDraft] = useState(false);
  const [savedBill, setSavedBill] = useState<SaleDetail | null>(null);
  const [voiding, setVoiding] = useState(false);
  const [voidError, setVoidError] = useState<string | null>(null);

  cartRef.current = cart;
  const inStock = useMemo(() => results.filter((p) => p.currentStock > 0), [results]);
  const totals = useMemo(
    () => billTotals({ cart, discountText, paymentModeId, amountText }),
    [cart, discountText, paymentModeId, amountText],
  );
  const cashMode = paymentModeId === CASH_MODE_ID;

  // ---- Opening the page ----
  useEffect(() => {
    let live = true;
    listDoctors({ organizationId: null, facilityId: null, search: null })
      .then((list) => live && setDoctors(list))
      .catch((err) => live && setError(errorText(err)));
    listLocalDoctorNames()
      .then((names) => live && setLocalNames(names))
      .catch(() => undefined);
    getPosSessionDraft(draftKey)
      .then((draft) => {
        if (!live || !draft) return;
        setPatientId(draft.patientId ?? '');
        setDoctorId(draft.doctorId ?? '');
        setDoctorName(draft.doctorName);
        setCart(draft.items);
        setPaymentModeId(draft.paymentModeId);
        setAmountText(draft.paymentAmount);
        setReferenceText(draft.paymentReference);
        setNotice('Session draft restored.');
      })
      .catch((err) => live && setError(errorText(err)));
    return () => {
      live = false;
    };
  }, [draftKey]);

  // ---- Search ----
  useEffect(() => {
    const text = searchText.trim();
    const ticket = ++searchTicket.current;
    if (picked || text.length < 2) {
      setResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const timer = window.setTimeout(() => {
      listProductsCatalog(text)
        .then(async (rows) => {
          if (ticket !== searchTicket.current) return;
          setResults(rows);
          setReplacements({});
          setHighlight(0);
          setSearching(false);
          const missing = rows.filter((r) => r.currentStock <= 0).slice(0, 4);
          if (!missing.length) return;
          try {
            const lists = await Promise.all(missing.map((r) => findProductReplacements(r.id)));
            if (ticket !== searchTicket.current) return;
            const found: Record<string, ProductReplacementRow[]> = {};
            missing.forEach((r, i) => {
              found[r.id] = lists[i];
            });
            setReplacements(found);
          } catch {
            // Replacements are a hint; a failed lookup shows nothing.
          }
        })
        .catch((err) => {
          if (ticket !== searchTicket.current) return;
          setError(errorText(err));
          setSearching(false);
        });
    }, 180);
    return () => window.clearTimeout(timer);
  }, [searchText, picked]);

  const resetSearch = useCallback(() => {
    setSearchText('');
    setResults([]);
    setDropdownOpen(false);
    setHighlight(0);
    setPicked(null);
    setQtyText('');
  }, []);

  const addProduct = useCallback(async (productId: string, requestedQty?: number, preferredBatchId?: string | null) => {
    try {
      const product = await getProductForBilling(productId);
      const batches = await getProductBatches(productId);
      if (!batches.length) {
        setWarning(`No stock is available for ${product.productName}.`);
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

  // A product handed over by another screen, read once.
  useEffect(() => {
    const state = location.state as AddProductState | null;
    const handoff = state?.addProduct;
    if (!handoff?.id) return;
    navigate(location.pathname, { replace: true, state: null });
    const qty = Number(handoff.qty);
    void addProduct(handoff.id, Number.isFinite(qty) && qty > 0 ? qty : 1, handoff.batchId ?? null);
  }, [location.state, location.pathname, navigate, addProduct]);

  const addFromSearch = (productId: string, qty = 1) => {
    resetSearch();
    void addProduct(productId, qty);
    searchRef.current?.focus();
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    const target = inStock[Math.min(highlight, inStock.length - 1)];
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (inStock.length) setHighlight((h) => Math.min(h + 1, inStock.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      if (inStock.length) setHighlight((h) => Math.max(h - 1, 0));
    } else if (event.key === ' ') {
      if (dropdownOpen && target) {
        event.preventDefault();
        setPicked(target);
        setQtyText('');
        window.setTimeout(() => qtyRef.current?.focus(), 0);
      }
    } else if (event.key === 'Enter') {
      if (dropdownOpen && target) {
        event.preventDefault();
        addFromSearch(target.id, 1);
      }
    } else if (event.key === 'Escape') {
      resetSearch();
    }
  };

  const onQtyKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!picked) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      const qty = Number(qtyText);
      if (Number.isFinite(qty) && qty > 0) addFromSearch(picked.id, qty);
    } else if (event.key === 'Escape') {
      resetSearch();
      searchRef.current?.focus();
    } else if (event.key === 'Backspace' && qtyText === '') {
      event.preventDefault();
      setSearchText(picked.name);
      setPicked(null);
      setDropdownOpen(true);
      window.setTimeout(() => searchRef.current?.focus(), 0);
    }
  };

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
    setBatchMenu(null);
    const { cart: next, message } = moveToBatch(cart, index, batch);
    if (message) setLineMessages((m) => ({ ...m, [batch.batchId]: message }));
    setCart(next);
  };

  // ---- Doctor picker ----
  useEffect(() => {
    if (!doctorId) return;
    const doctor = doctors.find((d) => d.id === doctorId);
    if (doctor) setDoctorName(doctor.name);
  }, [doctorId, doctors]);

  const doctorOptions = useMemo(() => {
    const lower = (s: string) => s.toLowerCase();
    const options: ComboboxOption[] = doctors.map((d) => ({ id: d.id, name: d.name }));
    for (const name of localNames) {
      if (!doctors.some((d) => lower(d.name) === lower(name))) options.push({ id: `${LOCAL_PREFIX}${name}`, name });
    }
    const typed = doctorName.trim();
    if (!doctorId && typed && !localNames.some((n) => lower(n) === lower(typed))) {
      options.push({ id: OVERRIDE_ID, name: typed });
    }
    return options;
  }, [doctors, localNames, doctorId, doctorName]);

  const doctorValue = useMemo(() => {
    if (doctorId) return doctorId;
    const typed = doctorName.trim().toLowerCase();
    if (!typed) return '';
    const local = localNames.find((n) => n.toLowerCase() === typed);
    if (local) return `${LOCAL_PREFIX}${local}`;
    return OVERRIDE_ID;
  }, [doctorId, doctorName, localNames]);

  const rememberName = (name: string) => {
    setLocalNames((names) => [name, ...names.filter((n) => n.toLowerCase() !== name.toLowerCase())]);
    saveLocalDoctorName(name).catch(() => undefined);
  };

  const chooseDoctor = (id: string) => {
    if (id === OVERRIDE_ID) return;
    if (id.startsWith(LOCAL_PREFIX)) {
      const name = id.slice(LOCAL_PREFIX.length);
      setDoctorId('');
      setDoctorName(name);
      saveLocalDoctorName(name).catch(() => undefined);
      return;
    }
    setDoctorId(id);
  };

  const takeTypedDoctor = (typed: string) => {
    const name = typed.trim();
    setDoctorId('');
    setDoctorName(name);
    if (name) rememberName(name);
  };

  // ---- Draft and sale ----
  const saveDraft = async () => {
    if (savingDraft) return;
    if (!cart.length) {
      setError('Add at least one item before saving a draft.');
      return;
    }
    setError(null);
    setSavingDraft(true);
    try {
      await savePosSessionDraft({
        sessionId: draftKey,
        patientId: patientId || null,
        doctorId: doctorId || null,
        doctorName,
        items: cart,
        paymentModeId,
        paymentAmount: amountText,
        paymentReference: referenceText,
      });
      setNotice('Draft saved for this session. It will be cleared when this bill is completed.');
    } catch (err) {
      setError(errorText(err));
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
    setDoctorId('');
    setDoctorName('');
    setDiscountText('0');
    setPaymentModeId(CASH_MODE_ID);
    setAmountText('');
    setReferenceText('');
    setWarning(null);
  };

  const saveBill = async () => {
    if (savingSale) return;
    const refusal = saleRefusal(cart.length, totals, formatMoney);
    if (refusal) {
      setError(refusal);
      return;
    }
    setError(null);
    setSavingSale(true);
    let saved: { saleId: string; billNumber: string } | null = null;
    try {
      saved = await saveSale({
        patientId: patientId || null,
        mrnOverride: mrnOverride.trim() || null,
        doctorId: doctorId || null,
        doctorName: doctorName.trim() || null,
        grossAmount: fromPaise(totals.grossPaise),
        discountAmount: fromPaise(totals.discountSentPaise),
        taxAmount: fromPaise(totals.gstPaise),
        netAmount: fromPaise(totals.netSentPaise),
        items: saleItems(cart),
        payments: salePayments(totals, paymentModeId, referenceText),
        organizationId: null,
        facilityId: null,
        createdBy: username,
      });
    } catch (err) {
      setError(errorText(err));
      setSavingSale(false);
      return;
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
    window.setTimeout(() => searchRef.current?.focus(), 0);
  };

  if (savedBill) {
    return (
      <PharmacyBillView
        detail={savedBill}
        onNewSale={newSale}
        onVoid={(r) => void voidBill(r)}
        voiding={voiding}
        voidError={voidError}
      />
    );
  }

  const patientMrn = patients.byId.get(patientId)?.mrn ?? null;
  const showDropdown = dropdownOpen && !picked && searchText.trim().length >= 2;
  const payable = fromPaise(totals.payablePaise);

  return (
    <div className="k-split pos-page">
      <section className="k-split__main pos-main">
        <header className="pos-head">
          <div>
            <h1 className="pos-head__title">Prescription Billing</h1>
            <p className="pos-head__sub">New pharmacy bill · In progress</p>
          </div>
          <div className="pos-head__side">
            <div className="pos-head__date">
              <span>Station date</span>
              <strong>{formatDate(new Date().toISOString())}</strong>
            </div>
            <Button
              variant="secondary"
              size="sm"
              onClick={() => void saveDraft()}
              disabled={savingDraft || !cart.length}
            >
              {savingDraft ? <Spinner size={14} /> : <Save size={14} aria-hidden="true" />}
              Save Draft
            </Button>
            <Button variant="secondary" size="sm" onClick={() => navigate('/pos/history')}>
              <History size={14} aria-hidden="true" />
              Sales History
            </Button>
          </div>
        </header>

        {error ? (
          <AlertStrip className="pos-strip">{error}</AlertStrip>
        ) : notice ? (
          <NoticeStrip className="pos-strip">{notice}</NoticeStrip>
        ) : null}

        <div className="pos-search">
          <div className={picked ? 'pos-search__bar pos-search__bar--qty' : 'pos-search__bar'}>
            {searching ? <Spinner size={16} /> : <Search size={16} aria-hidden="true" className="pos-search__icon" />}
            {picked ? (
              <>
                <span className="pos-search__picked">{picked.name}</span>
                <input
                  ref={qtyRef}
                  className="pos-search__qty"
                  type="number"
                  min={1}
                  placeholder="qty..."
                  aria-label="Quantity"
                  value={qtyText}
                  onChange={(e) => setQtyText(e.target.value)}
                  onKeyDown={onQtyKey}
                />
              </>
            ) : (
              <input
                ref={searchRef}
                className="pos-search__input"
                placeholder="Search by drug name or generic..."
                aria-label="Search products"
                autoComplete="off"
                autoFocus
                value={searchText}
                onChange={(e) => {
                  setSearchText(e.target.value);
                  setWarning(null);
                  setDropdownOpen(true);
                }}
                onFocus={() => setDropdownOpen(true)}
                onBlur={() => setDropdownOpen(false)}
                onKeyDown={onSearchKey}
              />
            )}
            {(searchText || picked) && (
              <button
                type="button"
                className="pos-search__clear"
                aria-label="Clear product search"
                onClick={resetSearch}
              >
                <X size={14} aria-hidden="true" />
              </button>
            )}
          </div>
          {picked && <p className="pos-search__hint">Type a quantity, then press Enter to add it to the bill.</p>}
          {warning && (
            <p className="pos-search__warning">
              <AlertTriangle size={14} aria-hidden="true" /> {warning}
            </p>
          )}
          {showDropdown && !searching && (
            <div className="pos-results" role="listbox" aria-label="Products">
              {results.length === 0 && <p className="pos-results__empty">No products found for "{searchText}".</p>}
              {results.map((product) => {
                const composition = compositionLabel(product);
                if (product.currentStock > 0) {
                  const index = inStock.indexOf(product);
                  const active = index === Math.min(highlight, inStock.length - 1);
                  return (
                    <button
                      key={product.id}
                      type="button"
                      role="option"
                      aria-selected={active}
                      className={active ? 'pos-result pos-result--active' : 'pos-result'}
                      onMouseDown={(e) => {
                        e.preventDefault();
                        addFromSearch(product.id, 1);
                      }}
                    >
                      <span className="pos-result__text">
                        <span className="pos-result__name">{product.name}</span>
                        {composition && <span className="pos-result__composition">{composition}</span>}
                        <span className="pos-result__type">{typeLabel(product)}</span>
                      </span>
                      <span className="pos-result__action">{active ? 'Space for qty' : 'Add'}</span>
                    </button>
                  );
                }
                const list = replacements[product.id];
                return (
                  <div key={product.id} className="pos-result pos-result--out">
                    <div className="pos-result__row">
                      <span className="pos-result__text">
                        <span className="pos-result__name">{product.name}</span>
                        {composition && <span className="pos-result__composition">{composition}</span>}
                        <span className="pos-result__type">Out of stock · {typeLabel(product)}</span>
                      </span>
                      <span className="pos-result__nostock">No stock</span>
                    </div>
                    {list === undefined ? (
                      <p className="pos-result__hint">Looking for same-composition replacements...</p>
                    ) : list.length === 0 ? (
                      <p className="pos-result__hint">
                        No in-stock replacement with the same composition and strength.
                      </p>
                    ) : (
                      <div className="pos-replacements">
                        <p className="pos-replacements__caption">Same composition and strength</p>
                        {list.map((r) => (
                          <button
                            key={r.id}
                            type="button"
                            className="pos-replacement"
                            onMouseDown={(e) => {
                              e.preventDefault();
                              addFromSearch(r.id, 1);
                            }}
                          >
                            <span>
                              <span className="pos-result__name">{r.name}</span>
                              <span className="pos-result__type">{r.manufacturerName || 'In-stock replacement'}</span>
                            </span>
                            <span className="pos-result__action">Add</span>
                          </button>
                        ))}
                      </div>
                    )}
                  </div>
                );
              })}
            </div>
          )}
        </div>

        <div className="pos-cart">
          <div className="pos-cart__captions">
            <span>Item · Clinical Specs</span>
            <span className="pos-cart__center">Qty</span>
            <span className="pos-cart__right">Unit</span>
            <span className="pos-cart__right">Total</span>
          </div>
          {cart.length === 0 ? (
            <div className="pos-cart__empty">
              <ShoppingCart size={28} aria-hidden="true" />
              <p className="pos-cart__empty-title">No items yet</p>
              <p>Search for a product in the top bar and press Space to add it.</p>
            </div>
          ) : (
            <ol className="pos-lines">
              {cart.map((line, index) => (
                <li key={line.batchId} className="pos-line">
                  <span className="pos-line__no">{String(index + 1).padStart(2, '0')}</span>
                  <div className="pos-line__item">
                    <p className="pos-line__name">{line.productName}</p>
                    <p className="pos-line__meta">
                      <button type="button" className="pos-line__batch" onClick={() => openBatchMenu(line)}>
                        Batch {line.batchNumber} <ChevronDown size={12} aria-hidden="true" />
                      </button>
                      <span aria-hidden="true">·</span>
                      <span>Exp {formatDate(line.expiry)}</span>
                    </p>
                    {batchMenu?.batchId === line.batchId && (
                      <div className="pos-batches">
                        <p className="pos-batches__caption">Available batches</p>
                        {batchMenu.loading ? (
                          <p className="pos-batches__loading">
                            <Spinner size={14} /> Loading batches...
                          </p>
                        ) : (
                          batchMenu.options.map((b) => (
                            <button
                              key={b.batchId}
                              type="button"
                              className={b.batchId === line.batchId ? 'pos-batch pos-batch--current' : 'pos-batch'}
                              onClick={() => chooseBatch(index, b)}
                            >
                              <span>
                                <strong>{b.batchNumber}</strong>
                                <span className="pos-batch__meta">
                                  Exp {formatDate(b.expiry)} · {b.stockQty} units
                                </span>
                              </span>
                              <span>{formatMoney(b.salePrice)}</span>
                            </button>
                          ))
                        )}
                      </div>
                    )}
                  </div>
                  <div className="pos-line__qty">
                    <div className="pos-stepper">
                      <button
                        type="button"
                        aria-label={`Less ${line.productName}`}
                        onClick={() => setLineQuantity(index, line.quantity - 1)}
                      >
                        <Minus size={12} aria-hidden="true" />
                      </button>
                      <input
                        inputMode="numeric"
                        aria-label={`Quantity of ${line.productName}`}
                        value={line.quantity}
                        onChange={(e) => setLineQuantity(index, e.target.value)}
                      />
                      <button
                        type="button"
                        aria-label={`More ${line.productName}`}
                        onClick={() => setLineQuantity(index, line.quantity + 1)}
                      >
                        <Plus size={12} aria-hidden="true" />
                      </button>
                    </div>
                    {lineMessages[line.batchId] && <p className="pos-line__message">{lineMessages[line.batchId]}</p>}
                  </div>
                  <span className="pos-cart__right">
                    {formatMoney(lineMoney(line).unitPrice)}
                    {lineMoney(line).atMrp && <span className="pos-line__mrp">MRP {formatMoney(line.mrp)}</span>}
                  </span>
                  <span className="pos-line__total">
                    {formatMoney(lineTotal(line))}
                    <button
                      type="button"
                      className="pos-line__remove"
                      aria-label={`Remove ${line.productName}`}
                      onClick={() => removeLine(index)}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </span>
                </li>
              ))}
            </ol>
          )}
          {cart.length > 0 && (
            <button type="button" className="pos-clear-all" onClick={() => setCart([])}>
              Clear all
            </button>
          )}
        </div>
      </section>

      <aside className="pos-panel" aria-label="Bill">
        <SectionLabel>Patient</SectionLabel>
        <div className="pos-card">
          <p className="pos-card__caption">Patient identification</p>
          <PatientPicker
            variant="pos"
            search={patients}
            value={patientId}
            onChange={setPatientId}
            ariaLabel="Patient"
          />
          {patientId && receptionRemote === true && (
            <MrnOverrideField id="posMrn" patientMrn={patientMrn} value={mrnOverride} onChange={setMrnOverride} />
          )}
        </div>
        <SectionLabel>Doctor</SectionLabel>
        <div className="pos-card">
          <p className="pos-card__caption">Doctor</p>
          <Combobox
            ariaLabel="Doctor"
            options={doctorOptions}
            value={doctorValue}
            onChange={chooseDoctor}
            placeholder="Search a doctor or type a name"
            createLabel="Use"
            onCreate={takeTypedDoctor}
          />
        </div>

        <div className="pos-totals">
          <p>
            <span>
              Gross · {cart.length} item{cart.length === 1 ? '' : 's'}
            </span>
            <span>{formatMoney(fromPaise(totals.grossPaise))}</span>
          </p>
          <p>
            <span>GST</span>
            <span>{formatMoney(fromPaise(totals.gstPaise))}</span>
          </p>
          <p>
            <span>Discount</span>
            <span className="pos-totals__discount">
              −
              <input
                type="number"
                min={0}
                aria-label="Discount"
                value={discountText}
                onChange={(e) => setDiscountText(e.target.value)}
              />
            </span>
          </p>
          {totals.roundOffPaise > 0 && (
            <p>
              <span>Cash round-off</span>
              <span>-{formatMoney(fromPaise(totals.roundOffPaise))}</span>
            </p>
          )}
          {totals.shortfallPaise > 0 && (
            <p>
              <span>Short payment (auto-discount)</span>
              <span>-{formatMoney(fromPaise(totals.shortfallPaise))}</span>
            </p>
          )}
          <p className="pos-totals__net">
            <span>Net Amount</span>
            <span>{formatMoney(fromPaise(totals.netSentPaise))}</span>
          </p>
        </div>

        <div className="pos-payment">
          <div className="pos-payment__head">
            <SectionLabel>Payment</SectionLabel>
            <button type="button" className="pos-link" onClick={() => setAmountText(payable.toFixed(2))}>
              Use full amount
            </button>
          </div>
          <Combobox ariaLabel="Payment mode" options={MODE_OPTIONS} value={paymentModeId} onChange={setPaymentModeId} />
          <div className={totals.over || totals.negative ? 'pos-amount pos-amount--over' : 'pos-amount'}>
            <input
              id="paymentAmount"
              inputMode="decimal"
              placeholder="Amount received"
              aria-label="Amount received"
              value={amountText}
              onChange={(e) => setAmountText(e.target.value)}
            />
            <button
              type="button"
              title={cashMode ? 'Copy rounded cash amount' : 'Copy net amount'}
              aria-label="Copy net amount into payment"
              onClick={() => setAmountText(payable.toFixed(2))}
            >
              <Copy size={14} aria-hidden="true" />
            </button>
          </div>
          {totals.over && <p className="pos-payment__error">{overMessage(totals.payablePaise, formatMoney)}</p>}
          {totals.negative && <p className="pos-payment__error">Amount received can't be negative.</p>}
          {totals.changePaise > 0 && (
            <p className="pos-payment__change">
              Change to return: <strong>{formatMoney(fromPaise(totals.changePaise))}</strong>
            </p>
          )}
          {totals.credit && cart.length > 0 && (
            <p className="pos-payment__note">
              Nothing received: the bill is saved as a credit sale, owing {formatMoney(payable)}.
            </p>
          )}
          {totals.shortfallPaise > 0 && (
            <p className="pos-payment__note">
              The {formatMoney(fromPaise(totals.shortfallPaise))} shortfall will be recorded as a discount -- partial
              payments aren't allowed.
            </p>
          )}
          <input
            id="paymentReference"
            className="pos-reference"
            placeholder="Reference number"
            aria-label="Reference number"
            value={referenceText}
            onChange={(e) => setReferenceText(e.target.value)}
          />
        </div>

        <Button
          fullWidth
          size="lg"
          onClick={() => void saveBill()}
          disabled={savingSale || !cart.length || totals.received === null || totals.over || totals.negative}
        >
          {savingSale ? <Spinner size={16} /> : <Save size={16} aria-hidden="true" />}
          Save Sale
        </Button>
      </aside>
    </div>
  );
}

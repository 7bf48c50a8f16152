import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type InputHTMLAttributes,
  type KeyboardEvent,
} from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { AlertCircle, CheckCircle2, PackagePlus, Plus, Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { moveHighlight } from '../../lib/combobox';
import {
  applyCreditToPurchase,
  listProductBatches,
  listProductItemTypes,
  listSupplierCredits,
  quickCreateProductForGrn,
  savePurchase,
  searchProductsForGrn,
  type ExistingBatchMatch,
  type ProductForGrn,
  type ProductItemTypeRow,
  type SupplierCreditRow,
} from '../../lib/commands/procurement';
import { listSuppliers, type SupplierRow } from '../../lib/commands/suppliers';
import { formatDate, formatMoney, todayIsoDate } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { readHandoff, type GrnHandoff } from '../../routesHandoff';
import { useIdentityStore } from '../../stores/identity';
import {
  checkGrn,
  duplicateNotes,
  duplicateText,
  emptyLine,
  findBatch,
  grnTotals,
  lineTotal,
  matchBatch,
  saveArgs,
  wholePart,
  withProduct,
  withoutProduct,
  type GrnHeader,
  type GrnLine,
} from './grnLines';
import { SupplierPicker } from './SupplierPicker';
import './grn.css';

const SEARCH_DELAY_MS = 200;
// The lookup panel shows the first matches, as its idle text says; the line's own list has all.
const LOOKUP_MATCHES = 4;

function isProductForGrn(value: unknown): value is ProductForGrn {
  return Boolean(value) && typeof value === 'object' && typeof (value as ProductForGrn).id === 'string';
}

interface QuickForm {
  name: string;
  itemTypeId: string;
  gstPercent: string;
  hsnCode: string;
  unitsPerPack: string;
}

/** The fields of a line that an input edits as typed. */
type LineText = { [K in keyof GrnLine]: GrnLine[K] extends string ? K : never }[keyof GrnLine];

/** A labelled text input whose label points at it. */
function InputField({
  id,
  label,
  className,
  ...input
}: { id: string; label: string; className?: string } & Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'id' | 'className'
>) {
  return (
    <Field id={id} label={label} className={className}>
      <TextInput id={id} {...input} />
    </Field>
  );
}

/** `/purchases/new`: a supplier invoice typed in line by line and saved as a GRN. */
export function GrnPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const organizationId = user?.organizationId ?? '';
  const identity = useMemo(() => ({ organizationId, facilityId }), [organizationId, facilityId]);

  const keyCounter = useRef(1);
  const nextKey = () => String(keyCounter.current++);

  const [header, setHeader] = useState<GrnHeader>(() => ({
    supplierId: '',
    invoiceNumber: '',
    invoiceDate: todayIsoDate(),
    receivedDate: todayIsoDate(),
    notes: '',
  }));
  const [suppliers, setSuppliers] = useState<SupplierRow[]>([]);
  const [lines, setLines] = useState<GrnLine[]>(() => [emptyLine('0')]);
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [batches, setBatches] = useState<Record<string, { productId: string; rows: ExistingBatchMatch[] }>>({});
  const [itemTypes, setItemTypes] = useState<ProductItemTypeRow[]>([]);
  const [quick, setQuick] = useState<QuickForm>({
    name: '',
    itemTypeId: '',
    gstPercent: '12',
    hsnCode: '',
    unitsPerPack: '1',
  });
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<{ purchaseId: string; grnNumber: string; supplierId: string } | null>(null);
  const [credits, setCredits] = useState<SupplierCreditRow[]>([]);
  const [creditAmount, setCreditAmount] = useState('');
  const [creditError, setCreditError] = useState<string | null>(null);
  const [applyingId, setApplyingId] = useState<string | null>(null);
  const [creditApplied, setCreditApplied] = useState<number | null>(null);

  const linesRef = useRef(lines);
  linesRef.current = lines;
  const timers = useRef(new Map<string, number>());

  useEffect(() => {
    if (!user) return;
    listSuppliers(organizationId, facilityId)
      .then(setSuppliers)
      .catch(() => setSuppliers([]));
  }, [user, organizationId, facilityId]);

  useEffect(() => {
    listProductItemTypes()
      .then((types) => {
        setItemTypes(types);
        setQuick((q) => (q.itemTypeId === '' && types.length ? { ...q, itemTypeId: String(types[0].id) } : q));
      })
      .catch(() => setItemTypes([]));
  }, []);

  useEffect(() => {
    const ts = timers.current;
    return () => ts.forEach((t) => window.clearTimeout(t));
  }, []);

  const updateLine = useCallback((key: string, change: (line: GrnLine) => GrnLine) => {
    setLines((ls) => ls.map((l) => (l.key === key ? change(l) : l)));
  }, []);

  // What a typed value changes: a field of the header, of the quick-create form, of a line.
  const headerInput = (field: keyof GrnHeader) => (e: ChangeEvent<HTMLInputElement>) =>
    setHeader((h) => ({ ...h, [field]: e.target.value }));
  const quickInput = (field: keyof QuickForm) => (e: ChangeEvent<HTMLInputElement>) =>
    setQuick((q) => ({ ...q, [field]: e.target.value }));
  const lineInput = (key: string, field: LineText) => (e: ChangeEvent<HTMLInputElement>) =>
    updateLine(key, (l) => ({ ...l, [field]: e.target.value }));

  // The existing batches of each line's product; an answer for a product the line no longer
  // holds is dropped.
  const loadBatches = useCallback(
    (key: string, productId: string) => {
      listProductBatches(productId)
        .catch(() => [] as ExistingBatchMatch[])
        .then((rows) => {
          const line = linesRef.current.find((l) => l.key === key);
          if (!line || line.productId !== productId) return;
          setBatches((b) => ({ ...b, [key]: { productId, rows } }));
          updateLine(key, (l) => (l.productId === productId ? matchBatch(l, rows) : l));
        });
    },
    [updateLine],
  );

  const batchesOf = (line: GrnLine) => {
    const entry = batches[line.key];
    return entry && entry.productId === line.productId ? entry.rows : [];
  };

  const chooseProduct = useCallback(
    (key: string, product: ProductForGrn) => {
      updateLine(key, (l) => withProduct(l, product));
      setActiveKey(key);
      loadBatches(key, product.id);
    },
    [updateLine, loadBatches],
  );

  // A product handed over by another screen goes on the active line, else the first empty one,
  // else a new line; the hand-off is applied once.
  useEffect(() => {
    const handoff = readHandoff<GrnHandoff>(location.state).addProductToGrn;
    if (!isProductForGrn(handoff)) return;
    const current = linesRef.current;
    let key = activeKey && current.some((l) => l.key === activeKey) ? activeKey : null;
    if (!key) key = current.find((l) => !l.productId)?.key ?? null;
    if (!key) {
      key = nextKey();
      const added = emptyLine(key);
      setLines((ls) => [...ls, added]);
      linesRef.current = [...current, added];
    }
    chooseProduct(key, handoff);
    navigate(location.pathname, { replace: true, state: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.state]);

  const typeSearch = (key: string, text: string) => {
    setActiveKey(key);
    updateLine(key, (l) => ({
      ...l,
      search: text,
      productId: '',
      productName: '',
      highlight: 0,
      open: true,
      results: text.trim() === '' ? [] : l.results,
    }));
    const old = timers.current.get(key);
    if (old) window.clearTimeout(old);
    if (text.trim() === '') return;
    timers.current.set(
      key,
      window.setTimeout(() => {
        timers.current.delete(key);
        searchProductsForGrn(text, identity)
          .then((results) =>
            updateLine(key, (l) => (l.search === text && !l.productId ? { ...l, results, highlight: 0 } : l)),
          )
          .catch(() => undefined);
      }, SEARCH_DELAY_MS),
    );
  };

  const onSearchKey = (line: GrnLine, event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      updateLine(line.key, (l) => ({ ...l, open: false }));
      return;
    }
    if (!line.results.length) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const delta = event.key === 'ArrowDown' ? 1 : -1;
      updateLine(line.key, (l) => ({
        ...l,
        open: true,
        highlight: moveHighlight(l.highlight, delta, l.results.length),
      }));
    } else if ((event.key === 'Enter' || event.key === 'Tab') && line.open) {
      if (event.key === 'Enter') event.preventDefault();
      chooseProduct(line.key, line.results[Math.min(line.highlight, line.results.length - 1)]);
    }
  };

  const setBatchNumber = (line: GrnLine, batchNumber: string) => {
    updateLine(line.key, (l) => matchBatch({ ...l, batchNumber }, batchesOf(l)));
  };

  const addRow = () => {
    const key = nextKey();
    setLines((ls) => [...ls, emptyLine(key)]);
    setActiveKey(key);
  };

  const removeRow = (key: string) => {
    setLines((ls) => (ls.length > 1 ? ls.filter((l) => l.key !== key) : ls));
    if (activeKey === key) setActiveKey(null);
  };

  // Clicks outside a line's product cell close its result list.
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      const cell = (event.target as HTMLElement | null)?.closest?.('[data-product-cell]');
      const key = cell?.getAttribute('data-product-cell') ?? null;
      setLines((ls) =>
        ls.some((l) => l.open && l.key !== key)
          ? ls.map((l) => (l.key !== key && l.open ? { ...l, open: false } : l))
          : ls,
      );
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, []);

  const active = lines.find((l) => l.key === activeKey) ?? null;
  const searchText = active && !active.productId ? active.search.trim() : '';
  const panelMode: 'idle' | 'matches' | 'create' =
    active && !active.productId && searchText !== '' ? (active.results.length ? 'matches' : 'create') : 'idle';

  // Entering the create state, or a new search text while in it, fills the name from the search.
  useEffect(() => {
    if (panelMode !== 'create') return;
    setQuick((q) => ({ ...q, name: searchText, hsnCode: '' }));
    setCreateError(null);
  }, [panelMode, searchText, activeKey]);

  const createProduct = async () => {
    if (!active || !user || creating) return;
    setCreating(true);
    setCreateError(null);
    try {
      const product = await quickCreateProductForGrn({
        name: quick.name,
        itemTypeId: Number(quick.itemTypeId),
        gstPercent: Number(quick.gstPercent),
        hsnCode: quick.hsnCode,
        unitsPerPack: Number(quick.unitsPerPack),
        organizationId,
        facilityId,
        createdBy: user.id,
      });
      chooseProduct(active.key, product);
      setQuick((q) => ({ ...q, name: '', hsnCode: '', unitsPerPack: '1' }));
    } catch (err) {
      setCreateError(errorText(err));
    } finally {
      setCreating(false);
    }
  };

  const totals = useMemo(() => grnTotals(lines), [lines]);
  const duplicates = useMemo(() => duplicateNotes(lines), [lines]);

  const save = async () => {
    if (saving) return;
    const problem = checkGrn(header, lines);
    if (problem) {
      setError(problem);
      return;
    }
    if (!user || !facilityId) return;
    setError(null);
    setSaving(true);
    try {
      const result = await savePurchase(saveArgs(header, lines, { organizationId, facilityId, userId: user.id }));
      setSaved({ ...result, supplierId: header.supplierId });
      if (header.supplierId) {
        listSupplierCredits(header.supplierId, identity)
          .then(setCredits)
          .catch(() => setCredits([]));
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const applyCredit = async (credit: SupplierCreditRow) => {
    if (!saved || !user || applyingId) return;
    const amount = Number(creditAmount);
    if (creditAmount.trim() === '' || !Number.isFinite(amount) || amount <= 0) {
      setCreditError('Enter a valid amount.');
      return;
    }
    setApplyingId(credit.id);
    setCreditError(null);
    try {
      await applyCreditToPurchase({
        creditId: credit.id,
        purchaseId: saved.purchaseId,
        amount,
        organizationId,
        facilityId,
        settledBy: user.id,
      });
      const fresh = await listSupplierCredits(saved.supplierId, identity).catch(() => [] as SupplierCreditRow[]);
      setCredits(fresh);
      setCreditApplied(amount);
    } catch (err) {
      setCreditError(errorText(err));
    } finally {
      setApplyingId(null);
    }
  };

  const startOver = () => {
    setSaved(null);
    setError(null);
    setHeader({
      supplierId: '',
      invoiceNumber: '',
      invoiceDate: todayIsoDate(),
      receivedDate: todayIsoDate(),
      notes: '',
    });
    setLines([emptyLine(nextKey())]);
    setActiveKey(null);
    setBatches({});
    setCreateError(null);
    setQuick((q) => ({ ...q, name: '', hsnCode: '' }));
    setCredits([]);
    setCreditAmount('');
    setCreditError(null);
    setCreditApplied(null);
  };

  if (saved) {
    const openCredits = credits;
    return (
      <div className="grn-page grn-page--saved">
        <div className="grn-saved">
          <CheckCircle2 size={48} className="grn-saved__icon" aria-hidden="true" />
          <h1>GRN Saved</h1>
          <p>
            GRN Number: <span className="grn-saved__number">{saved.grnNumber}</span>
          </p>
          {creditApplied !== null ? (
            <div className="grn-credits grn-credits--done">
              <strong>Credit Applied</strong>
              <p>{formatMoney(creditApplied)} deducted from GRN balance.</p>
            </div>
          ) : (
            openCredits.length > 0 && (
              <div className="grn-credits">
                <strong>Available Supplier Credits</strong>
                <p className="grn-credits__text">
                  This supplier has open credits from previous returns. Apply them to reduce this GRN's balance.
                </p>
                {openCredits.map((c) => (
                  <div key={c.id} className="grn-credit">
                    <div className="grn-credit__main">
                      <span className="grn-credit__number">{c.returnNumber ?? 'Manual credit'}</span>
                      <span className="grn-credit__sub">
                        {formatMoney(c.remainingAmount)} available
                        {c.expiresAt ? ` · Expires ${formatDate(c.expiresAt)}` : ''}
                      </span>
                    </div>
                    <span className="grn-credit__amount">{formatMoney(c.remainingAmount)}</span>
                    <TextInput
                      type="number"
                      min={0.01}
                      step={0.01}
                      className="grn-credit__input"
                      aria-label="Credit amount"
                      placeholder={c.remainingAmount.toFixed(2)}
                      value={creditAmount}
                      onChange={(e) => setCreditAmount(e.target.value)}
                    />
                    <Button size="sm" disabled={applyingId !== null} onClick={() => void applyCredit(c)}>
                      {applyingId === c.id && <Spinner size={14} />} Apply
                    </Button>
                  </div>
                ))}
                {creditError && <p className="grn-credits__error">{creditError}</p>}
              </div>
            )
          )}
          <Button variant="secondary" onClick={startOver}>
            Enter Another GRN
          </Button>
        </div>
      </div>
    );
  }

  return (
    <div className="grn-page">
      <h1 className="grn-title">New Purchase / GRN</h1>
      <Card className="grn-invoice">
        <div className="grn-invoice__grid">
          <Field id="grn-supplier" label="Supplier">
            <SupplierPicker
              id="grn-supplier"
              suppliers={suppliers}
              value={header.supplierId}
              onChange={(id) => setHeader((h) => ({ ...h, supplierId: id }))}
            />
          </Field>
          <InputField
            id="grn-invoice-number"
            label="Invoice Number"
            value={header.invoiceNumber}
            placeholder="e.g. INV-2025-001"
            onChange={headerInput('invoiceNumber')}
          />
          <InputField
            id="grn-invoice-date"
            label="Invoice Date"
            type="date"
            value={header.invoiceDate}
            onChange={headerInput('invoiceDate')}
          />
          <InputField
            id="grn-received-date"
            label="Received Date"
            type="date"
            value={header.receivedDate}
            onChange={headerInput('receivedDate')}
          />
          <InputField
            id="grn-notes"
            label="Notes"
            className="grn-invoice__notes"
            value={header.notes}
            placeholder="Optional remarks"
            onChange={headerInput('notes')}
          />
        </div>
      </Card>

      <div className="grn-body">
        <Card className="grn-lines">
          <p className="grn-lines__note">
            Qty, Free, PTR, MRP, and sale price below are per pack/strip. Stock is automatically received as loose units
            using each product's units per pack.
          </p>
          <div className="grn-table-scroll">
            <table className="grn-table">
              <colgroup>
                <col className="grn-col--product" />
                <col className="grn-col--batch" />
                <col className="grn-col--date" />
                <col className="grn-col--date" />
                <col className="grn-col--count" />
                <col className="grn-col--count" />
                <col className="grn-col--money" />
                <col className="grn-col--money" />
                <col className="grn-col--money" />
                <col className="grn-col--pct" />
                <col className="grn-col--pct" />
                <col className="grn-col--total" />
                <col className="grn-col--remove" />
              </colgroup>
              <thead>
                <tr>
                  {[
                    'Product',
                    'Batch No.',
                    'Expiry',
                    'Mfg Date',
                    'Qty',
                    'Free',
                    'Ptr',
                    'MRP',
                    'Sale Price',
                    'GST%',
                    'Supp Disc%',
                    'Total',
                  ].map((h) => (
                    <th key={h}>{h}</th>
                  ))}
                  <th aria-label="Remove" />
                </tr>
              </thead>
              <tbody>
                {lines.map((line, index) => {
                  const n = index + 1;
                  const lineBatches = batchesOf(line);
                  const match = line.productId ? findBatch(line.batchNumber, lineBatches) : null;
                  const dup = duplicates.get(line.key);
                  const units = wholePart(line.quantity);
                  const total = lineTotal(line);
                  const salePriceHigh =
                    line.salePrice.trim() !== '' &&
                    line.mrp.trim() !== '' &&
                    Number.isFinite(Number(line.salePrice)) &&
                    Number.isFinite(Number(line.mrp)) &&
                    Number(line.salePrice) > Number(line.mrp);
                  const batchOptions = lineBatches.map((b) => ({ id: b.batchNumber, name: b.batchNumber }));
                  const typed = line.batchNumber.trim();
                  if (typed && !findBatch(typed, lineBatches))
                    batchOptions.unshift({ id: line.batchNumber, name: typed });
                  const fixed = line.matchedExpiry !== null;
                  return (
                    <tr
                      key={line.key}
                      className={cx(line.key === activeKey && 'grn-row--active')}
                      aria-label={`Line ${n}`}
                    >
                      <td className="grn-cell--product" data-product-cell={line.key}>
                        {line.productId ? (
                          <div className="grn-product">
                            <div className="grn-product__name">
                              <span title={line.productName}>{line.productName}</span>
                              <button
                                type="button"
                                className="grn-product__change"
                                title="Change product"
                                aria-label="Change product"
                                onClick={() => {
                                  setActiveKey(line.key);
                                  updateLine(line.key, withoutProduct);
                                }}
                              >
                                ×
                              </button>
                            </div>
                            {line.unitsPerPack > 1 && (
                              <span className="grn-hint">1 pack = {line.unitsPerPack} loose units</span>
                            )}
                          </div>
                        ) : (
                          <div className="grn-search">
                            <TextInput
                              value={line.search}
                              placeholder="Search product…"
                              aria-label={`Line ${n} product`}
                              autoComplete="off"
                              onFocus={() => {
                                setActiveKey(line.key);
                                updateLine(line.key, (l) => ({ ...l, open: true }));
                              }}
                              onChange={(e) => typeSearch(line.key, e.target.value)}
                              onKeyDown={(e) => onSearchKey(line, e)}
                            />
                            {line.open && line.results.length > 0 && (
                              <div className="grn-search__results" role="listbox">
                                {line.results.map((p, i) => (
                                  <div
                                    key={p.id}
                                    role="option"
                                    aria-selected={i === line.highlight}
                                    className={cx('grn-search__row', i === line.highlight && 'grn-search__row--active')}
                                    onMouseDown={(e) => {
                                      e.preventDefault();
                                      chooseProduct(line.key, p);
                                    }}
                                  >
                                    <span>{p.name}</span>
                                    <span className="grn-search__meta">
                                      {[p.itemType, `GST ${p.gstPercent}%`].filter(Boolean).join(' · ')}
                                    </span>
                                  </div>
                                ))}
                              </div>
                            )}
                          </div>
                        )}
                      </td>
                      <td className="grn-cell--batch">
                        {line.productId ? (
                          <Combobox
                            size="sm"
                            ariaLabel={`Line ${n} batch`}
                            placeholder="Batch"
                            options={batchOptions}
                            value={match ? match.batchNumber : line.batchNumber}
                            warning={Boolean(dup && !dup.conflict)}
                            error={Boolean(dup?.conflict)}
                            createLabel="Use as new batch"
                            onCreate={(text) => setBatchNumber(line, text.trim())}
                            onChange={(id) => setBatchNumber(line, id)}
                          />
                        ) : (
                          <TextInput
                            value={line.batchNumber}
                            placeholder="Batch"
                            aria-label={`Line ${n} batch`}
                            onChange={(e) => setBatchNumber(line, e.target.value)}
                          />
                        )}
                        {match && (
                          <p
                            className="grn-note"
                            title={`GRN ${match.grnNumber}${match.supplierName ? ` · ${match.supplierName}` : ''} · ${match.currentQuantity} in stock`}
                          >
                            Known batch — expiry, PTR and MRP are fixed by it. Enter a different batch number if those
                            details were wrong.
                          </p>
                        )}
                        {dup && (
                          <p className={cx('grn-note', dup.conflict ? 'grn-note--danger' : 'grn-note--warning')}>
                            {duplicateText(dup)}
                          </p>
                        )}
                      </td>
                      <td>
                        <TextInput
                          type="date"
                          aria-label={`Line ${n} expiry`}
                          value={line.expiryDate}
                          disabled={fixed}
                          onChange={lineInput(line.key, 'expiryDate')}
                        />
                      </td>
                      <td>
                        <TextInput
                          type="date"
                          aria-label={`Line ${n} manufacture date`}
                          value={line.manufactureDate}
                          onChange={lineInput(line.key, 'manufactureDate')}
                        />
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={1}
                          placeholder="0"
                          aria-label={`Line ${n} quantity`}
                          value={line.quantity}
                          onChange={lineInput(line.key, 'quantity')}
                        />
                        {line.unitsPerPack > 1 && units > 0 && (
                          <span className="grn-hint">= {units * line.unitsPerPack} units</span>
                        )}
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={0}
                          placeholder="0"
                          aria-label={`Line ${n} free quantity`}
                          value={line.freeQuantity}
                          onChange={lineInput(line.key, 'freeQuantity')}
                        />
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={0}
                          step={0.01}
                          placeholder="0.00"
                          aria-label={`Line ${n} purchase price`}
                          value={line.purchasePrice}
                          readOnly={fixed}
                          className={cx(fixed && 'grn-input--fixed')}
                          title={fixed ? 'Fixed by the existing batch with this number.' : undefined}
                          onChange={lineInput(line.key, 'purchasePrice')}
                        />
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={0}
                          step={0.01}
                          placeholder="0.00"
                          aria-label={`Line ${n} MRP`}
                          value={line.mrp}
                          readOnly={fixed}
                          className={cx(fixed && 'grn-input--fixed')}
                          title={fixed ? 'Fixed by the existing batch with this number.' : undefined}
                          onChange={(e) =>
                            updateLine(line.key, (l) => ({
                              ...l,
                              mrp: e.target.value,
                              salePrice: l.salePrice.trim() === '' ? e.target.value : l.salePrice,
                            }))
                          }
                        />
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={0}
                          step={0.01}
                          placeholder="= MRP"
                          aria-label={`Line ${n} sale price`}
                          value={line.salePrice}
                          className={cx(salePriceHigh && 'grn-input--danger')}
                          onChange={lineInput(line.key, 'salePrice')}
                        />
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={0}
                          max={100}
                          step={0.1}
                          placeholder="0"
                          aria-label={`Line ${n} GST`}
                          value={line.gstPercent}
                          onChange={lineInput(line.key, 'gstPercent')}
                        />
                      </td>
                      <td>
                        <TextInput
                          type="number"
                          min={0}
                          max={100}
                          step={0.1}
                          placeholder="0"
                          aria-label={`Line ${n} supplier discount`}
                          value={line.supplierDiscountPercent}
                          onChange={lineInput(line.key, 'supplierDiscountPercent')}
                        />
                      </td>
                      <td className="grn-cell--total">{total > 0 ? formatMoney(total) : '—'}</td>
                      <td>
                        {lines.length > 1 && (
                          <Button
                            variant="ghost"
                            size="sm"
                            aria-label={`Remove line ${n}`}
                            onClick={() => removeRow(line.key)}
                          >
                            <Trash2 size={14} />
                          </Button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          <Button variant="secondary" size="sm" onClick={addRow}>
            <Plus size={14} /> Add Row
          </Button>
        </Card>

        <Card className="grn-lookup">
          {panelMode === 'matches' && active ? (
            <>
              <h3 className="grn-lookup__title">Matching products</h3>
              <p className="grn-lookup__text">
                Found {active.results.length} match{active.results.length > 1 ? 'es' : ''} for "{searchText}".
              </p>
              <div className="grn-lookup__list">
                {active.results.slice(0, LOOKUP_MATCHES).map((p) => (
                  <button
                    key={p.id}
                    type="button"
                    className="grn-lookup__item"
                    onClick={() => chooseProduct(active.key, p)}
                  >
                    <span className="grn-lookup__name">{p.name}</span>
                    <span className="grn-lookup__meta">
                      {[p.itemType, `GST ${p.gstPercent}%`].filter(Boolean).join(' · ')}
                    </span>
                  </button>
                ))}
              </div>
            </>
          ) : panelMode === 'create' ? (
            <>
              <h3 className="grn-lookup__title">Create new product</h3>
              <p className="grn-lookup__text">
                No product matched "{searchText}". Create it and attach it to this line item.
              </p>
              <div className="grn-lookup__form">
                <InputField
                  id="quick-name"
                  label="Product Name"
                  value={quick.name}
                  placeholder="e.g. Paracetamol 650"
                  onChange={quickInput('name')}
                />
                <Field id="quick-type" label="Item Type">
                  <Combobox
                    id="quick-type"
                    ariaLabel="Item Type"
                    placeholder="Select type…"
                    options={itemTypes.map((t) => ({ id: String(t.id), name: t.name }))}
                    value={quick.itemTypeId}
                    onChange={(id) => setQuick((q) => ({ ...q, itemTypeId: id }))}
                  />
                </Field>
                <div className="grn-lookup__pair">
                  <InputField
                    id="quick-gst"
                    label="GST %"
                    type="number"
                    min={0}
                    max={28}
                    value={quick.gstPercent}
                    onChange={quickInput('gstPercent')}
                  />
                  <InputField
                    id="quick-units"
                    label="Units / Pack"
                    type="number"
                    min={1}
                    value={quick.unitsPerPack}
                    onChange={quickInput('unitsPerPack')}
                  />
                </div>
                <InputField
                  id="quick-hsn"
                  label="HSN Code"
                  value={quick.hsnCode}
                  placeholder="e.g. 30049099"
                  onChange={quickInput('hsnCode')}
                />
                {createError && <p className="grn-lookup__error">{createError}</p>}
                <Button
                  fullWidth
                  disabled={
                    creating || quick.name.trim() === '' || quick.itemTypeId === '' || quick.hsnCode.trim() === ''
                  }
                  onClick={() => void createProduct()}
                >
                  {creating ? (
                    <>
                      <Spinner size={14} /> Creating Product…
                    </>
                  ) : (
                    <>
                      <PackagePlus size={14} /> Create Product
                    </>
                  )}
                </Button>
              </div>
            </>
          ) : (
            <>
              <h3 className="grn-lookup__title">Product lookup</h3>
              <p className="grn-lookup__text">
                Start typing in a product row. We will show up to 4 matches from the product catalog here.
              </p>
            </>
          )}
        </Card>
      </div>

      <div className="grn-totals">
        <div className="grn-totals__figures">
          <div>
            <SectionLabel>Gross</SectionLabel>
            <span>{formatMoney(totals.gross)}</span>
          </div>
          <div>
            <SectionLabel>Supplier Discount</SectionLabel>
            <span>{formatMoney(totals.discount)}</span>
          </div>
          <div>
            <SectionLabel>GST</SectionLabel>
            <span>{formatMoney(totals.gst)}</span>
          </div>
          <div className="grn-totals__net">
            <SectionLabel>Net Total</SectionLabel>
            <span>{formatMoney(totals.net)}</span>
          </div>
        </div>
        <div className="grn-totals__save">
          {error && (
            <p className="grn-error" role="alert">
              <AlertCircle size={16} aria-hidden="true" /> {error}
            </p>
          )}
          <Button size="lg" disabled={saving} onClick={() => void save()}>
            {saving ? (
              <>
                <Spinner size={16} /> Saving…
              </>
            ) : (
              'Save GRN'
            )}
          </Button>
        </div>
      </div>
    </div>
  );
}

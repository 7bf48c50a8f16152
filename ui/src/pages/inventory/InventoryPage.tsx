import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { Archive, History, Lock, Pencil, Plus, RefreshCw, Search, X } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field, PinInput, TextInput } from '../../components/Field';
import { ModalFrame } from '../../components/ModalFrame';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import {
  adjustBatchStock,
  archiveInventoryProduct,
  expireBatchStock,
  getInventoryProductDetail,
  listInventoryProducts,
  listStorageLocations,
  updateBatchSalePrice,
  updateBatchStorageLocation,
  verifyPin,
  type InventoryBatchRow,
  type InventoryProductDetail,
  type InventoryProductRow,
  type InventoryStatus,
  type StorageLocationRow,
} from '../../lib/commands/inventory';
import {
  listProductsCatalog,
  saveProductCatalog,
  type SaveProductCatalogArgs,
} from '../../lib/commands/pharmacyCatalog';
import { formatMoney, formatShortDate } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { readHandoff, type InventoryHandoff } from '../../routesHandoff';
import { useRowsAsScrolled } from '../../lib/useRowsAsScrolled';
import { BatchList } from './BatchList';
import { useIdentityStore } from '../../stores/identity';
import { emptyProductForm, productFormFrom, type ProductForm } from '../products/productForm';
import { isUnlocked, sessionBanner, useInventoryEditSession } from './editSession';
import {
  archiveConfirmed,
  batchEditForm,
  batchLocationLabel,
  expiryBadge,
  productKind,
  productStatus,
  quantityDelta,
  readBatchEdit,
  readProductNumbers,
  STATUS_FILTERS,
  storageOptions,
  type BatchEditForm,
  type ProductNumbers,
} from './inventoryRules';
import './inventory.css';

const COUNT_FORMAT = new Intl.NumberFormat('en-IN');
const figure = (n: number) => COUNT_FORMAT.format(n);
const textOrNull = (t: string) => (t.trim() === '' ? null : t.trim());
const dateOrNone = (d: string | null) => (d ? formatShortDate(d) : 'None');

function catalogArgs(
  id: string | null,
  name: string,
  form: ProductForm,
  numbers: ProductNumbers,
): SaveProductCatalogArgs {
  return {
    id,
    name,
    itemType: textOrNull(form.itemType),
    manufacturerName: textOrNull(form.manufacturerName),
    hsnCode: textOrNull(form.hsnCode),
    drugSchedule: textOrNull(form.drugSchedule),
    classificationName: textOrNull(form.classificationName),
    moleculeName: textOrNull(form.moleculeName),
    compositionStrength: textOrNull(form.compositionStrength),
    gstPercent: numbers.gstPercent,
    unitsPerPack: numbers.unitsPerPack,
    minimumStock: numbers.minimumStock,
    reorderQuantity: numbers.reorderQuantity,
    isNarcotic: form.isNarcotic,
  };
}

const CATALOG_FIELDS: { key: keyof ProductForm; label: string }[] = [
  { key: 'itemType', label: 'Item Type' },
  { key: 'manufacturerName', label: 'Manufacturer' },
  { key: 'moleculeName', label: 'Molecule' },
  { key: 'compositionStrength', label: 'Strength' },
  { key: 'classificationName', label: 'Classification' },
  { key: 'drugSchedule', label: 'Drug Schedule' },
];

/** `/inventory`: stock by product, its batches, and the audited edits of both. */
export function InventoryPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const can = useIdentityStore((s) => s.can);
  const organizationId = user?.organizationId ?? null;
  const identity = useMemo(() => ({ organizationId, facilityId }), [organizationId, facilityId]);
  const ready = Boolean(user && facilityId);
  const mayEdit = can('inventory', 'adjust');
  const session = useInventoryEditSession();

  const handoff = useMemo(() => readHandoff<InventoryHandoff>(location.state), []); // eslint-disable-line react-hooks/exhaustive-deps
  const [status, setStatus] = useState<InventoryStatus>('all');
  const [search, setSearch] = useState(handoff.globalSearch ?? '');
  const [rows, setRows] = useState<InventoryProductRow[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(handoff.selectedId ?? null);
  const [detail, setDetail] = useState<InventoryProductDetail | null>(null);
  const [listLoading, setListLoading] = useState(false);
  const [detailLoading, setDetailLoading] = useState(false);
  const [pageError, setPageError] = useState<string | null>(null);
  const [form, setForm] = useState<ProductForm>(emptyProductForm);
  const [minText, setMinText] = useState('0');
  const [reorderText, setReorderText] = useState('');
  const [productReason, setProductReason] = useState('');
  const [productError, setProductError] = useState<string | null>(null);
  const [productSaved, setProductSaved] = useState(false);
  const [productSaving, setProductSaving] = useState(false);
  const [editMode, setEditMode] = useState(false);
  const [editing, setEditing] = useState<{ batchId: string; form: BatchEditForm } | null>(null);
  const [batchError, setBatchError] = useState<string | null>(null);
  const [batchBusy, setBatchBusy] = useState(false);
  const [expireOpen, setExpireOpen] = useState(false);
  const [expireError, setExpireError] = useState<string | null>(null);
  const [locations, setLocations] = useState<StorageLocationRow[]>([]);
  const [archiveOpen, setArchiveOpen] = useState(false);
  const [archiveText, setArchiveText] = useState('');
  const [archiveError, setArchiveError] = useState<string | null>(null);
  const [archiving, setArchiving] = useState(false);
  const [newOpen, setNewOpen] = useState(false);
  const [newForm, setNewForm] = useState<ProductForm>(emptyProductForm);
  const [newError, setNewError] = useState<string | null>(null);
  const [newSaving, setNewSaving] = useState(false);
  // The PIN dialog: built as the screen defines it; no control opens it (Edit starts a
  // standard session directly) and no PIN is stored anywhere.
  const [pinOpen, setPinOpen] = useState(false);
  const [pin, setPin] = useState('');
  const [auditDay, setAuditDay] = useState(false);
  const [pinError, setPinError] = useState<string | null>(null);
  const [pinChecking, setPinChecking] = useState(false);
  const [reload, setReload] = useState(0);
  const [detailReload, setDetailReload] = useState(0);

  // The list: every change of search or status asks at once; only the latest answer is shown.
  const ticket = useRef(0);
  useEffect(() => {
    if (!ready) return;
    const mine = ++ticket.current;
    setListLoading(true);
    listInventoryProducts(identity, search.trim() === '' ? null : search.trim(), status)
      .then((answer) => {
        if (mine !== ticket.current) return;
        setPageError(null);
        setRows(answer);
        setSelectedId((current) =>
          current && answer.some((r) => r.productId === current) ? current : answer.length ? answer[0].productId : null,
        );
      })
      .catch((err: unknown) => {
        if (mine !== ticket.current) return;
        setPageError(errorText(err));
        setRows([]);
        setSelectedId(null);
      })
      .finally(() => {
        if (mine === ticket.current) setListLoading(false);
      });
  }, [ready, identity, search, status, reload]);

  useEffect(() => {
    if (!ready) return;
    listStorageLocations(identity)
      .then(setLocations)
      .catch(() => setLocations([]));
  }, [ready, identity]);

  // The detail and the product's catalogue record, together.
  const shownProduct = useRef<string | null>(null);
  useEffect(() => {
    if (!selectedId || !ready) {
      setDetail(null);
      return;
    }
    let live = true;
    setDetailLoading(true);
    const row = rows.find((r) => r.productId === selectedId);
    Promise.all([
      getInventoryProductDetail(selectedId, identity),
      // The catalogue record of this product: a search by its name finds it among few.
      listProductsCatalog(row ? row.name : null),
    ])
      .then(([d, catalog]) => {
        if (!live) return;
        setDetail(d);
        const record = catalog.find((p) => p.id === d.product.productId);
        setForm(record ? productFormFrom(record) : emptyProductForm());
        if (shownProduct.current !== d.product.productId) {
          shownProduct.current = d.product.productId;
          setMinText(String(d.product.minimumStock));
          setReorderText(d.product.reorderQuantity === null ? '' : String(d.product.reorderQuantity));
          setProductReason('');
          setProductSaved(false);
          setProductError(null);
          setEditing(null);
        }
      })
      .catch((err: unknown) => {
        if (!live) return;
        setDetail(null);
        setPageError(errorText(err));
      })
      .finally(() => {
        if (live) setDetailLoading(false);
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId, ready, identity, detailReload]);

  // Hundreds of products: the rows are laid out as they are scrolled to.
  const laidOut = useRowsAsScrolled(rows, rows.length);

  const summary = useMemo(() => {
    let units = 0;
    let value = 0;
    let low = 0;
    let expiring = 0;
    for (const r of rows) {
      units += r.currentStock;
      value += r.stockValue;
      if (r.currentStock > 0 && r.isLowStock) low += 1;
      if (r.expiringBatchCount > 0) expiring += 1;
    }
    return { units, value, low, expiring };
  }, [rows]);

  const unlocked = isUnlocked(session);
  const editContext = (b: InventoryBatchRow, reason: string | null) => ({
    productName: detail?.product.name ?? '',
    batchNumber: b.batchNumber,
    userId: user?.id ?? null,
    userName: user?.name ?? null,
    organizationId,
    facilityId,
    reason,
    sessionType: session.sessionType,
  });

  const toggleEdit = () => {
    if (editMode) {
      setEditMode(false);
      setEditing(null);
      return;
    }
    session.unlock(false);
    setEditMode(true);
  };

  const saveProduct = async () => {
    if (!detail || productSaving) return;
    const numbers = readProductNumbers({
      minimumStock: minText,
      reorderQuantity: reorderText,
      gstPercent: form.gstPercent,
      unitsPerPack: form.unitsPerPack,
    });
    if (!numbers.ok) {
      setProductError(numbers.error);
      return;
    }
    setProductSaving(true);
    setProductError(null);
    try {
      await saveProductCatalog(catalogArgs(detail.product.productId, detail.product.name, form, numbers.value));
      setProductSaved(true);
      setDetailReload((n) => n + 1);
      setReload((n) => n + 1);
    } catch (err) {
      setProductError(errorText(err));
    } finally {
      setProductSaving(false);
    }
  };

  const setField = <K extends keyof ProductForm>(key: K, value: ProductForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setProductSaved(false);
  };

  const saveBatch = async (b: InventoryBatchRow) => {
    if (!editing || batchBusy || !detail) return;
    const read = readBatchEdit(b, editing.form);
    if (!read.ok) {
      setBatchError(read.error);
      return;
    }
    const change = read.value;
    const reason = textOrNull(editing.form.reason);
    setBatchBusy(true);
    setBatchError(null);
    try {
      if (change.salePriceChanged) {
        await updateBatchSalePrice({
          ...editContext(b, reason),
          purchaseItemId: b.purchaseItemId,
          batchId: b.batchId,
          salePrice: change.salePrice,
          oldSalePrice: b.salePrice,
        });
      }
      if (change.quantityChanged) {
        await adjustBatchStock({
          ...editContext(b, reason),
          batchId: b.batchId,
          productId: detail.product.productId,
          oldQuantity: b.currentQuantity,
          newQuantity: change.quantity,
          reason: editing.form.reason.trim(),
        });
      }
      if (change.locationChanged) {
        const chosen = locations.find((l) => l.id === change.locationId) ?? null;
        await updateBatchStorageLocation({
          ...editContext(b, reason),
          batchId: b.batchId,
          storageLocationId: change.locationId,
          oldStorageLocationId: b.storageLocationId,
          oldStorageLocationLabel: b.storageLocationName ? batchLocationLabel(b) : null,
          newStorageLocationLabel: chosen ? storageOptions([chosen])[0].name : null,
        });
      }
      setDetailReload((n) => n + 1);
      if (change.quantityChanged) setReload((n) => n + 1);
      setEditing(null);
    } catch (err) {
      setBatchError(errorText(err));
      setDetailReload((n) => n + 1);
    } finally {
      setBatchBusy(false);
    }
  };

  const expireBatch = async (b: InventoryBatchRow) => {
    if (!editing || batchBusy || !detail) return;
    setBatchBusy(true);
    setExpireError(null);
    try {
      await expireBatchStock({
        ...editContext(b, textOrNull(editing.form.reason)),
        batchId: b.batchId,
        productId: detail.product.productId,
      });
      setEditing(null);
      setExpireOpen(false);
      setDetailReload((n) => n + 1);
      setReload((n) => n + 1);
    } catch (err) {
      setExpireError(errorText(err));
    } finally {
      setBatchBusy(false);
    }
  };

  const archive = async () => {
    if (!detail || archiving || !archiveConfirmed(archiveText)) return;
    setArchiving(true);
    setArchiveError(null);
    try {
      await archiveInventoryProduct(detail.product.productId);
      setArchiveOpen(false);
      setArchiveText('');
      setDetail(null);
      setSelectedId(null);
      setEditMode(false);
      setEditing(null);
      setReload((n) => n + 1);
    } catch (err) {
      setArchiveError(errorText(err));
    } finally {
      setArchiving(false);
    }
  };

  const createProduct = async () => {
    if (newSaving) return;
    if (newForm.name.trim() === '') {
      setNewError('Product name is required.');
      return;
    }
    const numbers = readProductNumbers(
      {
        minimumStock: newForm.minimumStock,
        reorderQuantity: newForm.reorderQuantity,
        gstPercent: newForm.gstPercent,
        unitsPerPack: newForm.unitsPerPack,
      },
      'create',
    );
    if (!numbers.ok) {
      setNewError(numbers.error);
      return;
    }
    setNewSaving(true);
    setNewError(null);
    try {
      const saved = await saveProductCatalog(catalogArgs(null, newForm.name.trim(), newForm, numbers.value));
      setNewOpen(false);
      setNewForm(emptyProductForm());
      setSelectedId(saved.id);
      setReload((n) => n + 1);
      setDetailReload((n) => n + 1);
    } catch (err) {
      setNewError(errorText(err));
    } finally {
      setNewSaving(false);
    }
  };

  const confirmPin = useCallback(async () => {
    if (pinChecking || pin.trim() === '') return;
    setPinChecking(true);
    setPinError(null);
    try {
      const ok = await verifyPin(user?.phone ?? '', pin);
      if (ok) {
        session.unlock(auditDay);
        setPinOpen(false);
        setPin('');
        setEditMode(true);
      } else {
        setPinError('Incorrect PIN. Please try again.');
      }
    } catch (err) {
      setPinError(errorText(err));
    } finally {
      setPinChecking(false);
    }
  }, [pinChecking, pin, user, session, auditDay]);

  // --- Drawing ------------------------------------------------------------------------------
  const product = detail?.product ?? null;
  let pane;
  if (detailLoading && !detail) {
    pane = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading product
      </div>
    );
  } else if (!product || !detail) {
    pane = (
      <div className="k-list-note k-list-note--large">
        <p>Select a product</p>
        <p className="k-list-note__hint">Open stock and batch details.</p>
      </div>
    );
  } else {
    const st = productStatus(product);
    pane = (
      <div className="inv-detail">
        <Card>
          <div className="inv-title">
            <div className="inv-title__name">
              <h2>{product.name}</h2>
              <p className="inv-sub">{productKind(product)}</p>
            </div>
            <Badge variant={st.variant}>{st.label}</Badge>
          </div>
          {mayEdit && (
            <div className="inv-title__actions">
              {
                <>
                  <Button
                    variant="secondary"
                    size="sm"
                    title={editMode ? 'Exit edit mode' : unlocked ? 'Edit inventory' : 'Edit (PIN required)'}
                    onClick={toggleEdit}
                  >
                    <Pencil size={14} /> {editMode ? 'Done' : 'Edit'}
                  </Button>
                  <Button
                    variant="danger"
                    size="sm"
                    onClick={() => {
                      setArchiveOpen(true);
                      setArchiveText('');
                      setArchiveError(null);
                    }}
                  >
                    <Archive size={14} /> Archive
                  </Button>
                </>
              }
            </div>
          )}
          {editMode && unlocked && (
            <div className="inv-banner">
              <Lock size={14} aria-hidden="true" />
              <span>{sessionBanner(session)}</span>
              <button
                type="button"
                aria-label="Lock"
                onClick={() => {
                  session.lock();
                  setEditMode(false);
                  setEditing(null);
                }}
              >
                <X size={14} />
              </button>
            </div>
          )}
        </Card>

        <Card title="Product Details" subtitle="The product name is locked to preserve clear historical records.">
          {editMode ? (
            <div className="inv-form-grid">
              <Field id="inv-name" label="Product Name">
                <TextInput id="inv-name" value={product.name} disabled />
              </Field>
              {CATALOG_FIELDS.map((f) => (
                <Field key={f.key} id={`inv-${f.key}`} label={f.label}>
                  <TextInput
                    id={`inv-${f.key}`}
                    value={form[f.key] as string}
                    onChange={(e) => setField(f.key, e.target.value as never)}
                  />
                </Field>
              ))}
              <Field id="inv-units" label="Units per Pack">
                <TextInput
                  id="inv-units"
                  type="number"
                  min={1}
                  value={form.unitsPerPack}
                  onChange={(e) => setField('unitsPerPack', e.target.value)}
                />
              </Field>
              <Field id="inv-gst" label="GST %">
                <TextInput
                  id="inv-gst"
                  type="number"
                  min={0}
                  step={0.01}
                  value={form.gstPercent}
                  onChange={(e) => setField('gstPercent', e.target.value)}
                />
              </Field>
              <Field id="inv-hsn" label="HSN Code">
                <TextInput id="inv-hsn" value={form.hsnCode} onChange={(e) => setField('hsnCode', e.target.value)} />
              </Field>
              <label className="inv-check">
                <input
                  type="checkbox"
                  checked={form.isNarcotic}
                  onChange={(e) => setField('isNarcotic', e.target.checked)}
                />
                Narcotic product
              </label>
            </div>
          ) : (
            <dl className="inv-facts">
              {CATALOG_FIELDS.map((f) => (
                <div key={f.key}>
                  <dt>{f.label}</dt>
                  <dd>{(form[f.key] as string) || 'Not set'}</dd>
                </div>
              ))}
              <div>
                <dt>Units per Pack</dt>
                <dd>{form.unitsPerPack || 'Not set'}</dd>
              </div>
              <div>
                <dt>GST</dt>
                <dd>{form.gstPercent ? `${form.gstPercent}%` : 'Not set'}</dd>
              </div>
              <div>
                <dt>HSN Code</dt>
                <dd>{form.hsnCode || 'Not set'}</dd>
              </div>
              <div>
                <dt>Narcotic</dt>
                <dd>{form.isNarcotic ? 'Yes' : 'No'}</dd>
              </div>
            </dl>
          )}
        </Card>

        <Card title="Stock Snapshot">
          <dl className="inv-facts inv-facts--four">
            <div>
              <dt>Current Stock</dt>
              <dd>{figure(product.currentStock)}</dd>
            </div>
            <div>
              <dt>Minimum</dt>
              <dd>
                {editMode ? (
                  <TextInput
                    type="number"
                    aria-label="Minimum Stock"
                    value={minText}
                    onChange={(e) => {
                      setMinText(e.target.value);
                      setProductSaved(false);
                    }}
                  />
                ) : (
                  figure(product.minimumStock)
                )}
              </dd>
            </div>
            <div>
              <dt>Reorder Qty</dt>
              <dd>
                {editMode ? (
                  <TextInput
                    type="number"
                    aria-label="Reorder Qty"
                    placeholder="Not set"
                    value={reorderText}
                    onChange={(e) => {
                      setReorderText(e.target.value);
                      setProductSaved(false);
                    }}
                  />
                ) : product.reorderQuantity === null ? (
                  'Not set'
                ) : (
                  figure(product.reorderQuantity)
                )}
              </dd>
            </div>
            <div>
              <dt>Stock Value</dt>
              <dd>{formatMoney(product.stockValue)}</dd>
            </div>
          </dl>
          {editMode && (
            <div className="inv-product-save">
              <Field id="inv-reason" label="Reason (optional)">
                <TextInput
                  id="inv-reason"
                  value={productReason}
                  placeholder="Optional note for this product update"
                  onChange={(e) => setProductReason(e.target.value)}
                />
              </Field>
              {productError && <p className="inv-error">{productError}</p>}
              {productSaved && <p className="inv-ok">Saved</p>}
              <Button size="sm" disabled={productSaving} onClick={() => void saveProduct()}>
                {productSaving && <Spinner size={14} />} Save Product
              </Button>
            </div>
          )}
        </Card>

        <Card
          title="Batches"
          subtitle={`${detail.batches.length} active batch${detail.batches.length === 1 ? '' : 'es'}`}
        >
          {detail.batches.length === 0 ? (
            <p className="k-muted">No active stock batches</p>
          ) : (
            <BatchList
              productId={detail.product.productId}
              batches={detail.batches}
              editingId={editing?.batchId ?? null}
              renderBatch={renderBatch}
            />
          )}
        </Card>
      </div>
    );
  }

  function renderBatch(b: InventoryBatchRow) {
    const isEditing = editing?.batchId === b.batchId;
    const badge = expiryBadge(b.daysToExpiry);
    return (
      <div key={b.batchId} className={cx('inv-batch', b.currentQuantity <= 0 && !isEditing && 'inv-batch--empty')}>
        <div className="inv-batch__head">
          <div>
            <strong>{b.batchNumber}</strong>
            <span className="inv-sub">{batchLocationLabel(b)}</span>
          </div>
          <div className="inv-batch__expiry">
            <span className="inv-sub">Exp {formatShortDate(b.expiryDate)}</span>
            <Badge variant={badge.variant}>{badge.text}</Badge>
            {editMode &&
              (isEditing ? (
                <Button variant="ghost" size="sm" aria-label="Close batch editor" onClick={() => setEditing(null)}>
                  <X size={14} />
                </Button>
              ) : (
                <Button
                  variant="secondary"
                  size="sm"
                  title="Edit batch"
                  onClick={() => {
                    setEditing({ batchId: b.batchId, form: batchEditForm(b) });
                    setBatchError(null);
                    setExpireOpen(false);
                    setExpireError(null);
                  }}
                >
                  Edit
                </Button>
              ))}
          </div>
        </div>
        <div className="inv-batch__cells">
          <span>
            <SectionLabel>Qty</SectionLabel>
            {figure(b.currentQuantity)}
          </span>
          <span>
            <SectionLabel>PTR</SectionLabel>
            {formatMoney(b.purchasePrice)}
          </span>
          <span>
            <SectionLabel>MRP</SectionLabel>
            {formatMoney(b.mrp)}
          </span>
          <span>
            <SectionLabel>Value</SectionLabel>
            {formatMoney(b.stockValue)}
          </span>
        </div>
        <div className="inv-batch__foot">
          <span className="inv-sub">
            {b.supplierName ?? 'No supplier'} · {b.invoiceNumber ? `Inv ${b.invoiceNumber}` : 'No invoice'}
            {b.invoiceDate ? ` · ${formatShortDate(b.invoiceDate)}` : ''}
          </span>
          <button
            type="button"
            className="k-link"
            onClick={() => navigate('/purchases/history', { state: { purchaseId: b.purchaseId } })}
          >
            <History size={12} aria-hidden="true" /> Trace purchase
          </button>
        </div>
        {isEditing && editing && renderEditor(b, editing.form)}
      </div>
    );
  }

  function renderEditor(b: InventoryBatchRow, f: BatchEditForm) {
    const set = (change: Partial<BatchEditForm>) => {
      setEditing((e) => (e ? { ...e, form: { ...e.form, ...change } } : e));
      setBatchError(null);
    };
    const delta = quantityDelta(b, f.quantity);
    return (
      <div className="inv-editor">
        <div className="inv-form-grid">
          <Field id="batch-qty" label="Quantity">
            <TextInput
              id="batch-qty"
              type="number"
              min={0}
              value={f.quantity}
              onChange={(e) => set({ quantity: e.target.value })}
            />
          </Field>
          <Field id="batch-ptr" label="PTR (purchase rate)">
            <TextInput id="batch-ptr" value={formatMoney(b.purchasePrice)} disabled />
          </Field>
          <Field id="batch-mrp" label="MRP">
            <TextInput id="batch-mrp" value={formatMoney(b.mrp)} disabled />
          </Field>
          <Field id="batch-sale" label="Sale Price">
            <TextInput
              id="batch-sale"
              type="number"
              min={0}
              step={0.01}
              placeholder="Optional"
              value={f.salePrice}
              onChange={(e) => set({ salePrice: e.target.value })}
            />
          </Field>
        </div>
        <Field id="batch-location" label="Storage Location">
          <Combobox
            id="batch-location"
            ariaLabel="Storage Location"
            placeholder="Select rack / shelf / bin"
            options={storageOptions(locations)}
            value={f.locationId}
            onChange={(id) => set({ locationId: id })}
          />
        </Field>
        <p className="inv-note">
          Expiry, PTR and MRP are fixed to the GRN this batch was received on. If nothing has been sold from it, void
          that GRN in Purchase History and re-enter it. Otherwise expire this batch and re-receive the stock with a
          suffix on the batch number, e.g. <strong>AX4471-EXP</strong>, so the corrected batch stays recognisable.
        </p>
        {delta && <p className="inv-delta">Qty delta: {delta}</p>}
        <Field id="batch-reason" label="Reason (required if qty changes)">
          <TextInput
            id="batch-reason"
            value={f.reason}
            placeholder="Physical count, correction, damage, etc."
            onChange={(e) => set({ reason: e.target.value })}
          />
        </Field>
        {batchError && <p className="inv-error">{batchError}</p>}
        {expireOpen && (
          <div className="inv-expire">
            <p>
              Expire this entire batch? All {figure(b.currentQuantity)} units will be removed from stock as "Expired".
              This cannot be undone.
            </p>
            {expireError && <p className="inv-error">{expireError}</p>}
            <div className="inv-actions">
              <Button size="sm" variant="secondary" onClick={() => setExpireOpen(false)}>
                Cancel
              </Button>
              <Button size="sm" variant="danger" disabled={batchBusy} onClick={() => void expireBatch(b)}>
                Confirm Expire
              </Button>
            </div>
          </div>
        )}
        <div className="inv-actions">
          {b.currentQuantity > 0 && !expireOpen && (
            <Button size="sm" variant="danger" disabled={batchBusy} onClick={() => setExpireOpen(true)}>
              Expire Batch
            </Button>
          )}
          <Button size="sm" disabled={batchBusy} onClick={() => void saveBatch(b)}>
            {batchBusy && <Spinner size={14} />} Save
          </Button>
        </div>
      </div>
    );
  }

  let table;
  if (listLoading && rows.length === 0) {
    table = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading inventory
      </div>
    );
  } else if (rows.length === 0) {
    table = (
      <div className="k-list-note k-list-note--large">
        <p>No inventory found</p>
        <p className="k-list-note__hint">Adjust filters or use global search.</p>
      </div>
    );
  } else {
    table = rows.slice(0, laidOut.count).map((r) => {
      const st = productStatus(r);
      return (
        <button
          key={r.productId}
          type="button"
          className={cx('k-pick-row inv-row', r.productId === selectedId && 'k-pick-row--selected')}
          aria-pressed={r.productId === selectedId}
          onClick={() => setSelectedId(r.productId)}
        >
          <span className="inv-row__product">
            <strong>{r.name}</strong>
            <span className="inv-sub">{productKind(r)}</span>
          </span>
          <span className="inv-row__location">
            {r.storageLocation ?? 'Not assigned'}
            {r.hasMultipleLocations ? ' +' : ''}
          </span>
          <span>
            <Badge variant={st.variant}>{st.label}</Badge>
          </span>
          <span className="inv-row__num">{figure(r.currentStock)}</span>
          <span className="inv-row__num">{figure(r.batchCount)}</span>
          <span className="inv-row__num">{dateOrNone(r.nearestExpiryDate)}</span>
          <span className="inv-row__num">{formatMoney(r.stockValue)}</span>
        </button>
      );
    });
  }

  return (
    <div className="k-split inv-page">
      <section className="k-split__main inv-page__list">
        <header className="k-split__head">
          <div>
            <h1>Inventory</h1>
            <p className="inv-sub">
              {figure(rows.length)} products · {figure(summary.units)} units · {formatMoney(summary.value)}
            </p>
          </div>
          <div className="k-split__head-actions">
            <Button variant="secondary" size="sm" disabled={listLoading} onClick={() => setReload((n) => n + 1)}>
              {listLoading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
            </Button>
            <Button
              size="sm"
              onClick={() => {
                setNewForm(emptyProductForm());
                setNewError(null);
                setNewOpen(true);
              }}
            >
              <Plus size={14} /> New Product
            </Button>
          </div>
        </header>
        <div className="inv-tools">
          <label className="inv-search">
            <Search size={15} aria-hidden="true" />
            <input
              value={search}
              placeholder="Search product name"
              aria-label="Search product name"
              onChange={(e) => setSearch(e.target.value)}
            />
          </label>
          <div className="inv-chips">
            {STATUS_FILTERS.map((f) => (
              <button
                key={f.value}
                type="button"
                className={cx('k-chip', status === f.value && 'inv-chip--active')}
                aria-pressed={status === f.value}
                onClick={() => setStatus(f.value)}
              >
                {f.label}
              </button>
            ))}
          </div>
          <div className="inv-cards">
            {(
              [
                ['Total Products', figure(rows.length)],
                ['Total Units', figure(summary.units)],
                ['Stock Value', formatMoney(summary.value)],
                ['Low Stock', figure(summary.low)],
                ['Expiring', figure(summary.expiring)],
              ] as const
            ).map(([label, value]) => (
              <div key={label} className="inv-card">
                <span className="inv-card__label">{label}</span>
                <span className="inv-card__value">{value}</span>
              </div>
            ))}
          </div>
          {pageError && <AlertStrip>{pageError}</AlertStrip>}
        </div>
        <div className="inv-table">
          <div className="inv-table__inner">
            <div className="inv-columns" aria-hidden="true">
              {['Product', 'Location', 'Status', 'Stock', 'Batches', 'Nearest Expiry', 'Value'].map((c) => (
                <SectionLabel key={c}>{c}</SectionLabel>
              ))}
            </div>
            <div className="inv-rows">
              {table}
              {laidOut.more && <div ref={laidOut.sentinel} aria-hidden="true" />}
            </div>
          </div>
        </div>
      </section>
      <aside className="k-split__panel inv-page__detail">{pane}</aside>

      {archiveOpen && product && (
        <ModalFrame onClose={() => setArchiveOpen(false)} labelledBy="archive-title">
          <h2 id="archive-title" className="k-modal__title">
            Archive product?
          </h2>
          <p className="k-modal__text">
            This hides {product.name} and all {product.batchCount} associated batches from Inventory, POS, and GRN
            searches. Existing sales and purchase history stay intact.
          </p>
          <Field id="archive-confirm" label='Type "archive" to confirm'>
            <TextInput
              id="archive-confirm"
              autoFocus
              value={archiveText}
              onChange={(e) => setArchiveText(e.target.value)}
            />
          </Field>
          {archiveError && <AlertStrip>{archiveError}</AlertStrip>}
          <div className="k-modal__actions">
            <Button
              variant="secondary"
              onClick={() => {
                setArchiveOpen(false);
                setArchiveText('');
                setArchiveError(null);
              }}
            >
              Cancel
            </Button>
            <Button
              variant="danger"
              disabled={!archiveConfirmed(archiveText) || archiving}
              onClick={() => void archive()}
            >
              Archive product
            </Button>
          </div>
        </ModalFrame>
      )}

      {newOpen && (
        <ModalFrame onClose={() => setNewOpen(false)} labelledBy="new-product-title" width={560}>
          <div className="inv-modal-head">
            <div>
              <h2 id="new-product-title" className="k-modal__title">
                New product
              </h2>
              <p className="k-modal__text">Create the catalogue record now; receive stock later through a GRN.</p>
            </div>
            <Button variant="ghost" size="sm" aria-label="Close" onClick={() => setNewOpen(false)}>
              <X size={16} />
            </Button>
          </div>
          {newError && <AlertStrip>{newError}</AlertStrip>}
          <div className="inv-form-grid">
            <Field id="new-name" label="Product Name *" className="inv-form-grid__wide">
              <TextInput
                id="new-name"
                autoFocus
                value={newForm.name}
                onChange={(e) => setNewForm((f) => ({ ...f, name: e.target.value }))}
              />
            </Field>
            {CATALOG_FIELDS.map((f) => (
              <Field key={f.key} id={`new-${f.key}`} label={f.label}>
                <TextInput
                  id={`new-${f.key}`}
                  value={newForm[f.key] as string}
                  onChange={(e) => setNewForm((x) => ({ ...x, [f.key]: e.target.value }))}
                />
              </Field>
            ))}
            <Field id="new-units" label="Units per Pack">
              <TextInput
                id="new-units"
                type="number"
                min={1}
                value={newForm.unitsPerPack}
                onChange={(e) => setNewForm((f) => ({ ...f, unitsPerPack: e.target.value }))}
              />
            </Field>
            <Field id="new-gst" label="GST %">
              <TextInput
                id="new-gst"
                type="number"
                min={0}
                step={0.01}
                value={newForm.gstPercent}
                onChange={(e) => setNewForm((f) => ({ ...f, gstPercent: e.target.value }))}
              />
            </Field>
            <Field id="new-hsn" label="HSN Code">
              <TextInput
                id="new-hsn"
                value={newForm.hsnCode}
                onChange={(e) => setNewForm((f) => ({ ...f, hsnCode: e.target.value }))}
              />
            </Field>
            <Field id="new-min" label="Minimum Stock">
              <TextInput
                id="new-min"
                type="number"
                min={0}
                value={newForm.minimumStock}
                onChange={(e) => setNewForm((f) => ({ ...f, minimumStock: e.target.value }))}
              />
            </Field>
            <Field id="new-reorder" label="Reorder Quantity">
              <TextInput
                id="new-reorder"
                type="number"
                min={0}
                value={newForm.reorderQuantity}
                onChange={(e) => setNewForm((f) => ({ ...f, reorderQuantity: e.target.value }))}
              />
            </Field>
            <label className="inv-check">
              <input
                type="checkbox"
                checked={newForm.isNarcotic}
                onChange={(e) => setNewForm((f) => ({ ...f, isNarcotic: e.target.checked }))}
              />
              Narcotic product
            </label>
          </div>
          <div className="k-modal__actions">
            <Button variant="secondary" onClick={() => setNewOpen(false)}>
              Cancel
            </Button>
            <Button disabled={newSaving} onClick={() => void createProduct()}>
              {newSaving && <Spinner size={14} />} Create Product
            </Button>
          </div>
        </ModalFrame>
      )}

      {pinOpen && (
        <ModalFrame onClose={() => setPinOpen(false)} labelledBy="pin-title">
          <h2 id="pin-title" className="k-modal__title">
            Re-enter your PIN
          </h2>
          <p className="k-modal__text">Required to make inventory changes</p>
          <Field id="pin" label="PIN" error={pinError ?? undefined}>
            <PinInput
              id="pin"
              value={pin}
              placeholder="Enter your PIN"
              autoComplete="off"
              onChange={(e) => setPin(e.target.value)}
            />
          </Field>
          <label className="inv-check">
            <input type="checkbox" checked={auditDay} onChange={(e) => setAuditDay(e.target.checked)} />
            <span>
              Auditing day
              <span className="inv-sub">Stay unlocked for 24 hours instead of 60 minutes</span>
            </span>
          </label>
          <div className="k-modal__actions">
            <Button variant="secondary" onClick={() => setPinOpen(false)}>
              Cancel
            </Button>
            <Button disabled={pinChecking || pin.trim() === ''} onClick={() => void confirmPin()}>
              Confirm
            </Button>
          </div>
        </ModalFrame>
      )}
    </div>
  );
}

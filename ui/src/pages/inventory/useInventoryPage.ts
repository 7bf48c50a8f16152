// The inventory screen's state and loads: the product list, the selected product's detail and
// catalogue record, and the audited edits of both. The panes and dialogs draw from it.
import { useMemo, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import {
  adjustBatchStock,
  expireBatchStock,
  getInventoryProductDetail,
  listInventoryProducts,
  listStorageLocations,
  updateBatchSalePrice,
  updateBatchStorageLocation,
  type InventoryBatchRow,
  type InventoryProductRow,
  type InventoryStatus,
  type StorageLocationRow,
} from '../../lib/commands/inventory';
import { listProductsCatalog, saveProductCatalog } from '../../lib/commands/pharmacyCatalog';
import { errorText } from '../../lib/invoke';
import { useChangedElsewhere } from '../../lib/useChangedElsewhere';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { usePaperRows } from '../../print/paperRows';
import { readHandoff, type InventoryHandoff } from '../../routesHandoff';
import { useIdentityStore } from '../../stores/identity';
import { emptyProductForm, productFormFrom, type ProductForm } from '../products/productForm';
import { catalogArgs, textOrNull } from './catalogForm';
import { isUnlocked, useInventoryEditSession } from './editSession';
import {
  batchLocationLabel,
  readBatchEdit,
  readProductNumbers,
  storageOptions,
  type BatchEditForm,
} from './inventoryRules';
import { ZERO, add } from '../../lib/money';

export function useInventoryPage() {
  const location = useLocation();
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
  const [selectedId, setSelectedId] = useState<string | null>(handoff.selectedId ?? null);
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
  const [archiveOpen, setArchiveOpen] = useState(false);
  const [newOpen, setNewOpen] = useState(false);
  // The PIN dialog: built as the screen defines it; no control opens it (Edit starts a
  // standard session directly) and no PIN is stored anywhere.
  const [pinOpen, setPinOpen] = useState(false);
  // The product whose emptied batches the user asked to see: only then are they read (a best
  // seller gathers hundreds over the years). Another product starts with them hidden.
  const [emptyShownFor, setEmptyShownFor] = useState<string | null>(null);
  const showEmpty = selectedId !== null && emptyShownFor === selectedId;
  const shownProduct = useRef<string | null>(null);
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;
  // A save refused as changed in another window: the detail and catalogue record are read again,
  // but the product's form keeps what was typed until the product is chosen again.
  const stale = useChangedElsewhere({
    reread: () => detailAnswer.reloadAndWait(),
    show: setProductError,
  });

  const readDetail = (productId: string, name: string | null, includeEmpty = false) =>
    Promise.all([
      getInventoryProductDetail(productId, identity, includeEmpty),
      // The catalogue record of this product: a search by its name finds it among few.
      listProductsCatalog(name),
    ]);
  // The detail of the product a new list selects, asked for as the list arrives rather than
  // after the list is laid out; the detail load below takes it up.
  const early = useRef<{ productId: string; answer: ReturnType<typeof readDetail> } | null>(null);

  // The list: every change of search or status asks at once; only the latest answer is shown.
  const list = useLatestAnswer(
    () => listInventoryProducts(identity, search.trim() === '' ? null : search.trim(), status),
    [identity, search, status],
    {
      initial: [] as InventoryProductRow[],
      enabled: ready,
      onAnswer: (answer) => {
        setPageError(null);
        const current = selectedRef.current;
        const next =
          current && answer.some((r) => r.productId === current) ? current : answer.length ? answer[0].productId : null;
        if (next && next !== current) {
          const asked = readDetail(next, answer.find((r) => r.productId === next)?.name ?? null);
          asked.catch(() => undefined);
          early.current = { productId: next, answer: asked };
        }
        setSelectedId(next);
      },
      onError: (text) => {
        setPageError(text);
        setSelectedId(null);
      },
    },
  );
  const rows = list.value;

  const locationList = useLatestAnswer(() => listStorageLocations(identity), [identity], {
    initial: [] as StorageLocationRow[],
    enabled: ready,
    onError: () => undefined,
  });
  const locations = locationList.value;

  // The detail and the product's catalogue record, together.
  const detailAnswer = useLatestAnswer(
    async () => {
      const row = rows.find((r) => r.productId === selectedId);
      const taken = early.current?.productId === selectedId ? early.current.answer : null;
      early.current = null;
      const [detail, catalog] = await (taken && !showEmpty
        ? taken
        : readDetail(selectedId!, row ? row.name : null, showEmpty));
      return { detail, record: catalog.find((p) => p.id === detail.product.productId) ?? null };
    },
    [selectedId, identity, showEmpty],
    {
      enabled: Boolean(selectedId && ready),
      onAnswer: ({ detail: d, record }) => {
        const another = shownProduct.current !== d.product.productId;
        if (another) stale.release();
        if (!stale.keeps(d.product.productId)) setForm(record ? productFormFrom(record) : emptyProductForm());
        if (another) {
          shownProduct.current = d.product.productId;
          setMinText(String(d.product.minimumStock));
          setReorderText(d.product.reorderQuantity === null ? '' : String(d.product.reorderQuantity));
          setProductReason('');
          setProductSaved(false);
          setProductError(null);
          setEditing(null);
        }
      },
      onError: (text) => setPageError(text),
    },
  );
  const detail = detailAnswer.value?.detail ?? null;
  const detailLoading = detailAnswer.loading;
  const reloadDetail = detailAnswer.reload;

  // Hundreds of products: the rows are laid out as they are scrolled to, a few screens at a time.
  // Each row is a grid of its own, so laying out two hundred at once held the window for longer
  // than the list took to read, before the selected product's detail could be drawn.
  // On paper (a print from the browser) every product, up to the paper's limit.
  const laidOut = usePaperRows(rows, rows.length, 50);

  const summary = useMemo(() => {
    let units = 0;
    let value = ZERO;
    let low = 0;
    let expiring = 0;
    for (const r of rows) {
      units += r.currentStock;
      value = add(value, r.stockValue);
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

  const lock = () => {
    session.lock();
    setEditMode(false);
    setEditing(null);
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
      const saved = await saveProductCatalog(
        catalogArgs(detail.product.productId, detail.product.name, form, numbers.value),
      );
      stale.release();
      // This save's stamp at once: a second save before the detail is back is not refused.
      setForm((f) => ({ ...f, updatedAt: saved.updatedAt }));
      setProductSaved(true);
      reloadDetail();
      list.reload();
    } catch (err) {
      if (!(await stale.refused(detail.product.productId, err))) setProductError(errorText(err));
    } finally {
      setProductSaving(false);
    }
  };

  /** A product chosen in the list; the one shown, chosen again after a refused save, is read again. */
  const choose = (productId: string) => {
    const kept = stale.keeps(productId);
    stale.release();
    if (kept && productId === selectedRef.current) {
      // As if opened anew: the stored record in the form, the stock figures and reason too.
      shownProduct.current = null;
      reloadDetail();
      return;
    }
    setSelectedId(productId);
  };

  const setField = <K extends keyof ProductForm>(key: K, value: ProductForm[K]) => {
    setForm((f) => ({ ...f, [key]: value }));
    setProductSaved(false);
  };

  const openBatchEditor = (b: InventoryBatchRow, form: BatchEditForm) => {
    setEditing({ batchId: b.batchId, form });
    setBatchError(null);
    setExpireOpen(false);
    setExpireError(null);
  };

  const setBatchForm = (change: Partial<BatchEditForm>) => {
    setEditing((e) => (e ? { ...e, form: { ...e.form, ...change } } : e));
    setBatchError(null);
  };

  // The batch as the editor held it (`form`) when Save was pressed.
  const saveBatch = async (b: InventoryBatchRow, form: BatchEditForm) => {
    if (!editing || batchBusy || !detail) return false;
    const read = readBatchEdit(b, form);
    if (!read.ok) {
      setBatchError(read.error);
      return false;
    }
    const change = read.value;
    const reason = textOrNull(form.reason);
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
          reason: form.reason.trim(),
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
      reloadDetail();
      if (change.quantityChanged) list.reload();
      setEditing(null);
      return true;
    } catch (err) {
      setBatchError(errorText(err));
      reloadDetail();
      return false;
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
      reloadDetail();
      list.reload();
    } catch (err) {
      setExpireError(errorText(err));
    } finally {
      setBatchBusy(false);
    }
  };

  /** The archived product leaves the screen. */
  const archived = () => {
    setArchiveOpen(false);
    detailAnswer.setValue(null);
    setSelectedId(null);
    setEditMode(false);
    setEditing(null);
    list.reload();
  };

  /** A product created from the dialog is the one shown. */
  const created = (id: string) => {
    setNewOpen(false);
    setSelectedId(id);
    list.reload();
    reloadDetail();
  };

  /** A PIN confirmed: the edit session starts. */
  const pinUnlocked = (auditDay: boolean) => {
    session.unlock(auditDay);
    setPinOpen(false);
    setEditMode(true);
  };

  return {
    user,
    mayEdit,
    session,
    unlocked,
    status,
    setStatus,
    search,
    setSearch,
    rows,
    listLoading: list.loading,
    reloadList: list.reload,
    laidOut,
    summary,
    selectedId,
    setSelectedId,
    choose,
    pageError,
    detail,
    detailLoading,
    showEmpty,
    toggleEmpty: () => setEmptyShownFor(showEmpty ? null : selectedId),
    form,
    setField,
    minText,
    setMinText,
    reorderText,
    setReorderText,
    productReason,
    setProductReason,
    productError,
    productSaved,
    setProductSaved,
    productSaving,
    saveProduct,
    editMode,
    toggleEdit,
    lock,
    editing,
    setEditing,
    openBatchEditor,
    setBatchForm,
    batchError,
    setBatchError,
    batchBusy,
    saveBatch,
    expireOpen,
    setExpireOpen,
    expireError,
    expireBatch,
    locations,
    // Still being read: the batch's place picker waits for it.
    locationsLoading: ready && locationList.loading,
    archiveOpen,
    setArchiveOpen,
    archived,
    newOpen,
    setNewOpen,
    created,
    pinOpen,
    setPinOpen,
    pinUnlocked,
  };
}

export type InventoryPageState = ReturnType<typeof useInventoryPage>;

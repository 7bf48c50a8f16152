// The goods-receipt form's state: the invoice's head, its lines with their product searches and
// known batches, the product created from the lookup panel, the totals and the save.
import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import {
  listProductBatches,
  savePurchase,
  searchProductsForGrn,
  type ExistingBatchMatch,
  type ProductForGrn,
} from '../../lib/commands/procurement';
import { listSuppliers, type SupplierRow } from '../../lib/commands/suppliers';
import { localTodayIso } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useSaveGuard, useTrackedList } from '../../lib/saveGuard';
import { composing, useTypedList, type ListKey } from '../../lib/useTypedList';
import { useTypedSearch } from '../../lib/useTypedSearch';
import { readHandoff, type GrnHandoff } from '../../routesHandoff';
import { useIdentityStore } from '../../stores/identity';
import {
  checkGrn,
  duplicateNotes,
  emptyLine,
  grnTotals,
  matchBatch,
  saveArgs,
  withProduct,
  withProductSince,
  type GrnHeader,
  type GrnLine,
} from './grnLines';
import { useQuickProduct, type PanelMode } from './useQuickProduct';

const SEARCH_DELAY_MS = 200;

/** Under a line's product search when a click in it dropped a key waiting for the products. */
export const NO_PRODUCT_CHOSEN = 'No product chosen: the click came before the products were found.';

function isProductForGrn(value: unknown): value is ProductForGrn {
  return Boolean(value) && typeof value === 'object' && typeof (value as ProductForGrn).id === 'string';
}

/** The fields of a line that an input edits as typed. */
type LineText = { [K in keyof GrnLine]: GrnLine[K] extends string ? K : never }[keyof GrnLine];

const emptyHeader = (): GrnHeader => ({
  supplierId: '',
  invoiceNumber: '',
  invoiceDate: localTodayIso(),
  receivedDate: localTodayIso(),
  notes: '',
});

/** What Save GRN sends: the invoice's head and its lines. */
type GrnForm = GrnHeader & { lines: GrnLine[] };

/** Save GRN with no signed-in user or facility to record it under. */
const NO_IDENTITY = 'This computer has no user or facility to record the receipt under. Sign in again.';

export interface SavedGrn {
  purchaseId: string;
  grnNumber: string;
  supplierId: string;
}

export function useGrnPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const organizationId = user?.organizationId ?? '';
  const identity = useMemo(() => ({ organizationId, facilityId }), [organizationId, facilityId]);

  const keyCounter = useRef(1);
  const nextKey = () => String(keyCounter.current++);

  const [header, setHeader] = useState<GrnHeader>(emptyHeader);
  const [lines, setLines] = useState<GrnLine[]>(() => [emptyLine('0')]);
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const [batches, setBatches] = useState<Record<string, { productId: string; rows: ExistingBatchMatch[] }>>({});
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<SavedGrn | null>(null);

  const linesRef = useRef(lines);
  linesRef.current = lines;

  const supplierList = useLatestAnswer(
    () => listSuppliers(organizationId, facilityId),
    [user, organizationId, facilityId],
    {
      initial: [] as SupplierRow[],
      enabled: Boolean(user),
      onError: () => undefined,
    },
  );
  const suppliers = supplierList.value;

  const updateLine = useCallback((key: string, change: (line: GrnLine) => GrnLine) => {
    setLines((ls) => ls.map((l) => (l.key === key ? change(l) : l)));
  }, []);

  // What a typed value changes: a field of the header or of a line.
  const headerInput = (field: keyof GrnHeader) => (e: ChangeEvent<HTMLInputElement>) =>
    setHeader((h) => ({ ...h, [field]: e.target.value }));
  const lineInput = (key: string, field: LineText) => (e: ChangeEvent<HTMLInputElement>) =>
    updateLine(key, (l) => ({ ...l, [field]: e.target.value }));

  // The existing batches of each line's product; an answer for a product the line no longer
  // holds is dropped. A product chosen starts the read, which is part of the choice: until its
  // batches are in and matched, the line's batch picker waits for them, and so does the save.
  const [reading, setReading] = useState<ReadonlySet<string>>(() => new Set());
  const reads = useRef(new Map<string, string>());
  const loadBatches = useCallback(
    (key: string, productId: string) => {
      reads.current.set(key, productId);
      setReading((r) => new Set(r).add(key));
      listProductBatches(productId)
        .catch(() => [] as ExistingBatchMatch[])
        .then((rows) => {
          if (reads.current.get(key) === productId) {
            reads.current.delete(key);
            setReading((r) => {
              const next = new Set(r);
              next.delete(key);
              return next;
            });
          }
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

  // A product chosen by a key that waited for its answer keeps the figures typed since the key.
  const chooseProduct = useCallback(
    (key: string, product: ProductForGrn, since?: GrnLine) => {
      updateLine(key, (l) => (since ? withProductSince(l, product, since) : withProduct(l, product)));
      setActiveKey(key);
      loadBatches(key, product.id);
    },
    [updateLine, loadBatches],
  );

  // The line whose batch takes the focus once its product is chosen by Enter (its product search
  // goes away with the choice).
  const batchFocus = useRef<string | null>(null);
  const takeBatchFocus = useCallback((key: string) => {
    if (batchFocus.current !== key) return false;
    batchFocus.current = null;
    return true;
  }, []);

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

  // The product search of the active line, as typed after a pause; each answer is known by its
  // line and text and goes on that line while it still holds the text. A key waits for the answer
  // to its own line's text, whichever line is active by then. A failure finds nothing new and
  // says why under the line's search.
  const searchedKey = activeKey;
  const searchedLine = lines.find((l) => l.key === searchedKey) ?? null;
  const searched =
    searchedLine && !searchedLine.productId && searchedLine.search.trim() !== '' ? searchedLine.search : null;
  const productSearch = useTypedSearch(searched, (query) => searchProductsForGrn(query, identity), {
    pauseMs: SEARCH_DELAY_MS,
    scope: searchedKey ?? '',
    onAnswer: (results, text) => {
      if (searchedKey === null) return;
      updateLine(searchedKey, (l) => (l.search.trim() === text && !l.productId ? { ...l, results } : l));
    },
  });
  const cells = useRef(new Map<string, HTMLElement>());
  const productList = useTypedList<ProductForGrn>({
    source: productSearch.source,
    scope: productSearch.scope,
    within: () => [searchedKey ? cells.current.get(searchedKey) : null],
    droppedNote: NO_PRODUCT_CHOSEN,
    nothingLead: 'No product chosen',
  });
  // The batches a chosen product reads: the save waits for them as for the key that chose it.
  useTrackedList(() => [...cells.current.values()], reading.size > 0, null);
  /** The line's known batches are still to come: a product key waits for it, or they are read. */
  const batchesPending = (line: GrnLine) =>
    reading.has(line.key) || (line.key === searchedKey && productList.pending && !line.productId);
  const bindProductCell = (key: string) => (el: HTMLElement | null) => {
    if (el) cells.current.set(key, el);
    else cells.current.delete(key);
  };

  const typeSearch = (key: string, text: string) => {
    setActiveKey(key);
    productList.setNote(null);
    updateLine(key, (l) => ({
      ...l,
      search: text,
      productId: '',
      productName: '',
      open: true,
      results: text.trim() === '' ? [] : l.results,
    }));
  };

  // The keys that take a product take it from the answer to the text they were pressed on. Enter
  // moves the focus on to the line's batch at once, as the search it was typed in goes with the
  // choice; Tab moves it on itself. Before the answer the batch is typed into as it stands, and
  // the product is chosen when the answer comes, keeping the figures typed since.
  const onSearchKey = (line: GrnLine, event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    const take =
      (moveOn: boolean): ListKey<ProductForGrn> =>
      (row, _answer, at) => {
        const now = linesRef.current.find((l) => l.key === line.key);
        if (!row || !now || now.productId || (at.waited && now.search !== line.search)) return false;
        if (moveOn && !at.waited) batchFocus.current = line.key;
        chooseProduct(line.key, row, at.waited ? line : undefined);
        return true;
      };
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !line.results.length && productSearch.current) return;
    const waits = productList.waits();
    // Tab on an answer already in: the search it was typed in goes with the choice, so the focus
    // is put on the line's batch, where Tab goes (the browser would go on from the cell).
    if (event.key === 'Tab' && !event.shiftKey && line.open && !waits && productSearch.answer) {
      const row = productSearch.answer.rows[productList.activeIndex(productSearch.answer.rows)];
      if (row && !productSearch.answer.failure) {
        event.preventDefault();
        batchFocus.current = line.key;
        chooseProduct(line.key, row);
        return;
      }
    }
    if ((event.key === 'Enter' || event.key === 'Tab') && !line.open) return;
    if ((event.key === 'Enter' || (event.key === 'Tab' && !event.shiftKey)) && waits) {
      // The batch takes the focus now, as it would once the product is chosen: it is the picker
      // of the product's batches already, whose keys wait for them.
      if (event.key === 'Tab') event.preventDefault();
      batchFocus.current = line.key;
      updateLine(line.key, (l) => ({ ...l, open: false, batchPicker: true }));
    }
    productList.keyDown(event, {
      enter: take(true),
      tab: take(false),
      escape: () => updateLine(line.key, (l) => ({ ...l, open: false })),
    });
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') updateLine(line.key, (l) => ({ ...l, open: true }));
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
  // While the active line's text is still being searched, nothing is known to be missing: the
  // panel says it is searching rather than offer to create the product.
  const panelMode: PanelMode =
    active && !active.productId && searchText !== ''
      ? active.results.length
        ? 'matches'
        : productSearch.searching
          ? 'searching'
          : 'create'
      : 'idle';

  const quick = useQuickProduct({ active, activeKey, panelMode, searchText, user, identity, chooseProduct });

  const totals = useMemo(() => grnTotals(lines), [lines]);
  const duplicates = useMemo(() => duplicateNotes(lines), [lines]);

  // The receipt as the form holds it when Save GRN is pressed; the screen's checks run on it.
  const saveNow = async ({ lines: items, ...head }: GrnForm) => {
    if (saving) return false;
    const problem = checkGrn(head, items);
    if (problem) {
      setError(problem);
      return false;
    }
    if (!user || !facilityId) {
      setError(NO_IDENTITY);
      return false;
    }
    setError(null);
    setSaving(true);
    try {
      const result = await savePurchase(saveArgs(head, items, { organizationId, facilityId, userId: user.id }));
      setSaved({ ...result, supplierId: head.supplierId });
      return true;
    } catch (err) {
      setError(errorText(err));
      return false;
    } finally {
      setSaving(false);
    }
  };

  // A receipt asked for while a key of its lists waits (a product and the batches it reads, a
  // batch, the supplier) is the form as it stood at the press, with the lines and supplier those
  // keys then take, or refused with what its field says.
  const guard = useSaveGuard({
    capture: (): GrnForm => ({ ...header, lines }),
    filled: ['supplierId', 'lines'],
    saves: { save: saveNow },
    names: { save: 'Save GRN' },
    onRefused: setError,
  });
  const save = () => guard.request('save');

  const startOver = () => {
    setSaved(null);
    setError(null);
    setHeader(emptyHeader());
    setLines([emptyLine(nextKey())]);
    setActiveKey(null);
    setBatches({});
    reads.current.clear();
    setReading(new Set());
    quick.clear();
  };

  return {
    user,
    identity,
    header,
    setHeader,
    headerInput,
    suppliers,
    suppliersLoading: supplierList.loading,
    lines,
    activeKey,
    setActiveKey,
    updateLine,
    lineInput,
    batchesOf,
    batchesPending,
    chooseProduct,
    typeSearch,
    onSearchKey,
    setBatchNumber,
    addRow,
    removeRow,
    active,
    searchText,
    panelMode,
    quick,
    totals,
    duplicates,
    error,
    saving,
    save,
    guard,
    searchedKey,
    searchFailure: productSearch.failure,
    productHighlight: productList.highlight ?? 0,
    productNote: productList.note,
    productWaiting: productList.pending,
    bindProductCell,
    takeBatchFocus,
    saved,
    startOver,
  };
}

export type GrnPageState = ReturnType<typeof useGrnPage>;

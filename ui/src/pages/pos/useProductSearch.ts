// The point of sale's product search: as typed (after a short pause), the products found with
// same-composition replacements for those out of stock, the keyboard (arrows, Space for a
// quantity, Enter to add) and the quantity typed for the picked product.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import {
  findProductReplacements,
  listProductsCatalog,
  type ProductCatalogRow,
  type ProductReplacementRow,
} from '../../lib/commands/pharmacyCatalog';
import { useTrackedList } from '../../lib/saveGuard';
import type { KeyAt } from '../../lib/useKeyQueue';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { composing, useTypedList, type ListKey } from '../../lib/useTypedList';
import { scopeKey, useTypedSearch } from '../../lib/useTypedSearch';

/** Under the search when a click in it dropped a key waiting for the products. */
export const NOTHING_ADDED = 'Nothing added: the click came before the products were found.';

const NO_REPLACEMENTS: Record<string, ProductReplacementRow[]> = {};

const inStockOf = (rows: readonly ProductCatalogRow[]) => rows.filter((p) => p.currentStock > 0);

/** The search as an add leaves it, emptied: what a key that added nothing says is said there. */
const EMPTIED = { leaves: scopeKey('', '') };

/**
 * The product a quantity is typed for: picked by Space from the answer to `text`, or still to
 * come from it (`product` null) when Space was pressed before that answer (`scope`).
 */
export interface PickedProduct {
  product: ProductCatalogRow | null;
  text: string;
  scope: string;
}

export function useProductSearch(
  addProduct: (productId: string, requestedQty?: number) => Promise<void>,
  setError: (text: string | null) => void,
) {
  const [searchText, setSearchText] = useState('');
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const [picked, setPicked] = useState<PickedProduct | null>(null);
  // The quantity entry as the latest render drew it, for a product that comes after its Space.
  const pickedNow = useRef(picked);
  pickedNow.current = picked;
  const [qtyText, setQtyText] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const qtyRef = useRef<HTMLInputElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);

  // As typed, after a short pause, each answer known by the text it answers; a failure finds
  // nothing and shows its text in the error strip.
  const search = useTypedSearch(picked ? null : searchText, listProductsCatalog, {
    pauseMs: 180,
    minChars: 2,
    // The highlight is the text's: an answer drawn after an arrow keeps the arrow's row.
    onAnswer: () => replacementsFound.setValue(NO_REPLACEMENTS),
    onError: setError,
  });
  const results = search.rows;
  const inStock = useMemo(() => inStockOf(results), [results]);
  // The arrows move over the products in stock and stop at the ends; Space and Enter take the
  // highlighted one (the first when the highlight is past the end).
  const list = useTypedList<ProductCatalogRow>({
    source: search.source,
    scope: search.scope,
    selectable: inStockOf,
    wrap: false,
    within: () => [boxRef.current],
    droppedNote: NOTHING_ADDED,
    nothingLead: 'Nothing added',
  });
  const highlight = list.highlight ?? 0;

  // The adds whose product is still to come (Enter or a quantity pressed before the answer), said
  // under the search: the cart has nothing to show for them yet.
  const [coming, setComing] = useState<{ text: string; qty: number }[]>([]);
  const expect = (text: string, qty: number) => setComing((c) => [...c, { text: text.trim(), qty }]);
  const arrived = () => setComing((c) => c.slice(1));
  useEffect(() => {
    if (!list.pending) setComing((c) => (c.length ? [] : c));
  }, [list.pending]);

  // A product on its way to the cart (its batches are read): the sale waits for it too.
  const [adding, setAdding] = useState(0);
  useTrackedList(() => [boxRef.current], adding > 0, null);
  const add = useCallback(
    (productId: string, qty: number) => {
      setAdding((n) => n + 1);
      void addProduct(productId, qty).finally(() => setAdding((n) => n - 1));
    },
    [addProduct],
  );

  // Same-composition replacements for the first few products found out of stock.
  const replacementsFound = useLatestAnswer(
    async () => {
      const missing = results.filter((r) => r.currentStock <= 0).slice(0, 4);
      const lists = await Promise.all(missing.map((r) => findProductReplacements(r.id)));
      return Object.fromEntries(missing.map((r, i) => [r.id, lists[i]]));
    },
    [results],
    {
      initial: NO_REPLACEMENTS,
      // Replacements are a hint; a failed lookup shows nothing.
      onError: () => undefined,
    },
  );
  const replacements = replacementsFound.value;

  // The emptied search starts from its own first highlight; the text left keeps the one its keys
  // moved, for a key of it still to act.
  const resetSearch = useCallback(() => {
    setSearchText('');
    setDropdownOpen(false);
    setPicked(null);
    setQtyText('');
  }, []);

  // Every add from the search bar starts it again: the focus stays in (or goes back to) the
  // search, unless a key added late, after the person had moved on.
  const addFromSearch = (productId: string, qty = 1, at: KeyAt = { late: false, waited: false }) => {
    resetSearch();
    add(productId, qty);
    if (!at.late) searchRef.current?.focus();
  };

  // Space picks the highlighted product for a quantity. Before the answer it enters quantity
  // entry at once, for the product still to come: the digits typed next are the quantity, and
  // Enter there adds it once the product has come.
  const pickForQuantity = (event: KeyboardEvent<HTMLInputElement>) => {
    const scope = search.scope;
    if (!list.waits()) {
      const target = inStock[list.activeIndex(inStock)];
      // No product in stock: the space is typed, as part of the name.
      if (!target) return;
      event.preventDefault();
      setPicked({ product: target, text: searchText, scope });
      setQtyText('');
      return;
    }
    event.preventDefault();
    const pick: PickedProduct = { product: null, text: searchText, scope };
    setPicked(pick);
    setQtyText('');
    list.press((target) => {
      const now = pickedNow.current;
      // A quantity entry the person has left (or whose quantity Enter has already sent) asks for
      // nothing more.
      if (now?.scope !== scope || now.product !== null) return true;
      if (!target) return false;
      setPicked({ ...now, product: target });
      return true;
    }, EMPTIED);
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    if (event.key === ' ') {
      if (dropdownOpen) pickForQuantity(event);
      return;
    }
    if (event.key === 'Enter' && !dropdownOpen) return;
    // Before its answer, Enter starts the search again at once, as an add does: the keys typed
    // next are the next product's. The product is added when the answer comes.
    if (event.key === 'Enter' && list.waits()) {
      event.preventDefault();
      const enter: ListKey<ProductCatalogRow> = (target) => {
        arrived();
        if (!target) return false;
        add(target.id, 1);
        return true;
      };
      expect(searchText, 1);
      resetSearch();
      list.press(enter, EMPTIED);
      return;
    }
    list.keyDown(event, {
      enter: (target, _answer, at) => {
        if (target) addFromSearch(target.id, 1, at);
      },
      escape: resetSearch,
    });
  };

  const onQtyKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!picked || composing(event)) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      const qty = Number(qtyText);
      if (!Number.isFinite(qty) || qty <= 0) return;
      if (picked.product) {
        addFromSearch(picked.product.id, qty);
        return;
      }
      // The product is still to come: the search starts again at once, and the quantity typed is
      // added when it comes.
      expect(picked.text, qty);
      resetSearch();
      list.press(
        (target) => {
          arrived();
          if (!target) return false;
          add(target.id, qty);
          return true;
        },
        { ...EMPTIED, scope: picked.scope },
      );
    } else if (event.key === 'Escape') {
      // Escape takes the pick back: a product still to come for it is not waited for.
      if (!picked.product) list.drop(true, picked.scope);
      resetSearch();
      window.setTimeout(() => searchRef.current?.focus(), 0);
    } else if (event.key === 'Backspace' && qtyText === '') {
      event.preventDefault();
      if (!picked.product) list.drop(true, picked.scope);
      setSearchText(picked.product ? picked.product.name : picked.text);
      setPicked(null);
      setDropdownOpen(true);
      window.setTimeout(() => searchRef.current?.focus(), 0);
    }
  };

  const showDropdown = dropdownOpen && !picked && searchText.trim().length >= 2;

  return {
    searchText,
    setSearchText,
    results,
    inStock,
    highlight,
    setDropdownOpen,
    searching: search.searching,
    failure: search.failure,
    /** A key waits for the answer to the text typed. */
    waiting: list.pending,
    /** The adds whose product is still to come: the text typed for each, and its quantity. */
    coming,
    /** What the search says under it: why a key that waited added nothing. */
    note: list.note,
    setNote: list.setNote,
    boxRef,
    replacements,
    picked,
    qtyText,
    setQtyText,
    searchRef,
    qtyRef,
    showDropdown,
    resetSearch,
    addFromSearch,
    onSearchKey,
    onQtyKey,
  };
}

export type ProductSearch = ReturnType<typeof useProductSearch>;

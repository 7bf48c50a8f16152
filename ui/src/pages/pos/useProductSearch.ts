// The point of sale's product search: as typed (after a short pause), the products found with
// same-composition replacements for those out of stock, the keyboard (arrows, Space for a
// quantity, Enter to add) and the quantity typed for the picked product.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import {
  findProductReplacements,
  listProductsCatalog,
  type ProductCatalogRow,
  type ProductReplacementRow,
} from '../../lib/commands/pharmacyCatalog';
import { focusField } from '../../lib/keyDefaults';
import type { KeyAt } from '../../lib/useKeyQueue';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useTypedList } from '../../lib/useTypedList';
import { useTypedSearch } from '../../lib/useTypedSearch';

/** Under the search when a click in it dropped a key waiting for the products. */
export const NOTHING_ADDED = 'Nothing added: the click came before the products were found.';

const NO_REPLACEMENTS: Record<string, ProductReplacementRow[]> = {};

const inStockOf = (rows: readonly ProductCatalogRow[]) => rows.filter((p) => p.currentStock > 0);

export function useProductSearch(
  addProduct: (productId: string, requestedQty?: number) => Promise<void>,
  setError: (text: string | null) => void,
) {
  const [searchText, setSearchText] = useState('');
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const [picked, setPicked] = useState<ProductCatalogRow | null>(null);
  const [qtyText, setQtyText] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const qtyRef = useRef<HTMLInputElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);

  // As typed, after a short pause, each answer known by the text it answers; a failure finds
  // nothing and shows its text in the error strip.
  const search = useTypedSearch(picked ? null : searchText, listProductsCatalog, {
    pauseMs: 180,
    minChars: 2,
    onAnswer: () => {
      replacementsFound.setValue(NO_REPLACEMENTS);
      highlightAt(0);
    },
    onError: setError,
  });
  const results = search.rows;
  const inStock = useMemo(() => inStockOf(results), [results]);
  // The arrows move over the products in stock and stop at the ends; Space and Enter take the
  // highlighted one (the first when the highlight is past the end).
  const list = useTypedList<ProductCatalogRow>({
    queue: search,
    selectable: inStockOf,
    wrap: false,
    within: () => [boxRef.current],
    droppedNote: NOTHING_ADDED,
  });
  const highlight = list.highlight ?? 0;
  const highlightAt = list.setHighlight;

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

  const resetSearch = useCallback(() => {
    setSearchText('');
    setDropdownOpen(false);
    highlightAt(0);
    setPicked(null);
    setQtyText('');
  }, [highlightAt]);

  // A late add (a click moved the focus while it waited) leaves the focus where the click put it.
  const addFromSearch = (productId: string, qty = 1, at: KeyAt = { late: false }) => {
    resetSearch();
    void addProduct(productId, qty);
    if (!at.late) searchRef.current?.focus();
  };

  const pickForQuantity = (product: ProductCatalogRow, at: KeyAt) => {
    setPicked(product);
    setQtyText('');
    if (!at.late) window.setTimeout(() => focusField(qtyRef.current), 0);
  };

  // Every key that takes a product acts on the answer to the text now in the field: one pressed
  // before it comes waits for it (Enter right after the last key adds what was typed).
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === ' ') {
      if (!dropdownOpen) return;
      if (search.current) {
        const target = inStock[list.activeIndex(inStock)];
        if (target) {
          event.preventDefault();
          pickForQuantity(target, { late: false });
        }
        return;
      }
      // Before the answer the space is typed (it leaves the text searched as it was); once the
      // answer comes its top in-stock product is picked for a quantity, as Space then does. A key
      // typed meanwhile makes the space part of the name (it holds no keys: a name with a space
      // typed on at speed is the name typed), as does an answer with no product in stock.
      list.press(
        (target, _answer, at) => {
          if (target) pickForQuantity(target, at);
        },
        { holds: false },
      );
      return;
    }
    if (event.key === 'Enter' && !dropdownOpen) return;
    list.keyDown(event, {
      enter: (target, _answer, at) => {
        if (target) addFromSearch(target.id, 1, at);
      },
      escape: resetSearch,
    });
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
    /** A key waits for the answer to the text typed: the sale waits for it too. */
    waiting: search.pending,
    /** What the search says under it: a key a click dropped, or keys left unused. */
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

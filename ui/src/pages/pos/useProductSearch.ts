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
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useTypedSearch } from '../../lib/useTypedSearch';

const NO_REPLACEMENTS: Record<string, ProductReplacementRow[]> = {};

const inStockOf = (rows: readonly ProductCatalogRow[]) => rows.filter((p) => p.currentStock > 0);

export function useProductSearch(
  addProduct: (productId: string, requestedQty?: number) => Promise<void>,
  setError: (text: string | null) => void,
) {
  const [searchText, setSearchText] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const [picked, setPicked] = useState<ProductCatalogRow | null>(null);
  const [qtyText, setQtyText] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const qtyRef = useRef<HTMLInputElement>(null);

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
  // The highlight a key waiting for the answer reads when it comes (as the keys before it left it).
  const highlightRef = useRef(highlight);
  highlightRef.current = highlight;
  const highlightAt = (index: number) => {
    highlightRef.current = index;
    setHighlight(index);
  };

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
    setHighlight(0);
    setPicked(null);
    setQtyText('');
  }, []);

  const addFromSearch = (productId: string, qty = 1) => {
    resetSearch();
    void addProduct(productId, qty);
    searchRef.current?.focus();
  };

  // The in-stock product a key takes from an answer: the highlighted one, the first when the
  // highlight is past the end.
  const targetOf = (rows: readonly ProductCatalogRow[]) => {
    const stocked = inStockOf(rows);
    return stocked[Math.min(highlightRef.current, stocked.length - 1)];
  };
  const pickForQuantity = (product: ProductCatalogRow) => {
    setPicked(product);
    setQtyText('');
    window.setTimeout(() => qtyRef.current?.focus(), 0);
  };

  // Every key that takes a product acts on the answer to the text now in the field: one pressed
  // before it comes waits for it (Enter right after the last key adds what was typed).
  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const delta = event.key === 'ArrowDown' ? 1 : -1;
      search.press(({ rows }) => {
        const count = inStockOf(rows).length;
        if (count) highlightAt(Math.min(Math.max(highlightRef.current + delta, 0), count - 1));
      });
    } else if (event.key === ' ') {
      if (!dropdownOpen) return;
      if (search.current) {
        const target = targetOf(search.rows);
        if (target) {
          event.preventDefault();
          pickForQuantity(target);
        }
        return;
      }
      // Before the answer the space is typed (it leaves the text searched as it was); once the
      // answer comes its top in-stock product is picked for a quantity, as Space then does. A key
      // typed meanwhile makes the space part of the name.
      search.press(({ rows }) => {
        const target = targetOf(rows);
        if (target) pickForQuantity(target);
      });
    } else if (event.key === 'Enter') {
      if (!dropdownOpen) return;
      event.preventDefault();
      search.press(({ rows }) => {
        const target = targetOf(rows);
        if (target) addFromSearch(target.id, 1);
      });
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

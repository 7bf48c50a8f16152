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

const NO_PRODUCTS: ProductCatalogRow[] = [];
const NO_REPLACEMENTS: Record<string, ProductReplacementRow[]> = {};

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

  // As typed, after a short pause; a failure keeps the products found before.
  const search = useLatestAnswer(() => listProductsCatalog(searchText.trim()), [searchText, picked], {
    initial: NO_PRODUCTS,
    enabled: !picked && searchText.trim().length >= 2,
    pauseMs: 180,
    keepOnFailure: true,
    onAnswer: () => {
      replacementsFound.setValue(NO_REPLACEMENTS);
      setHighlight(0);
    },
    onError: setError,
  });
  const results = search.value;
  const setResults = search.setValue;
  const inStock = useMemo(() => results.filter((p) => p.currentStock > 0), [results]);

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
    setResults(NO_PRODUCTS);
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

  const showDropdown = dropdownOpen && !picked && searchText.trim().length >= 2;

  return {
    searchText,
    setSearchText,
    results,
    inStock,
    highlight,
    setDropdownOpen,
    searching: search.loading,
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

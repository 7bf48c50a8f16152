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
import { errorText } from '../../lib/invoke';

export function useProductSearch(
  addProduct: (productId: string, requestedQty?: number) => Promise<void>,
  setError: (text: string | null) => void,
) {
  const [searchText, setSearchText] = useState('');
  const [results, setResults] = useState<ProductCatalogRow[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const [searching, setSearching] = useState(false);
  const [replacements, setReplacements] = useState<Record<string, ProductReplacementRow[]>>({});
  const [picked, setPicked] = useState<ProductCatalogRow | null>(null);
  const [qtyText, setQtyText] = useState('');
  const searchRef = useRef<HTMLInputElement>(null);
  const qtyRef = useRef<HTMLInputElement>(null);
  const searchTicket = useRef(0);
  const inStock = useMemo(() => results.filter((p) => p.currentStock > 0), [results]);

  // A debounced search: the pause before asking is why this is not a plain load.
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
    searching,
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

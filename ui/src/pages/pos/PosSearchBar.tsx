import { AlertTriangle, Search, X } from 'lucide-react';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { compositionLabel, typeLabel } from './posRules';
import type { PosPageState } from './usePosPage';

/** The product search above the cart, its results with replacements, and the picked quantity. */
export function PosSearchBar({ page }: { page: PosPageState }) {
  const { warning, setWarning } = page;
  const {
    searchText,
    setSearchText,
    results,
    inStock,
    highlight,
    setDropdownOpen,
    searching,
    failure,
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
    waiting,
    coming,
    note,
    setNote,
    boxRef,
  } = page.search;
  return (
    <div className="pos-search" ref={boxRef}>
      <div className={picked ? 'pos-search__bar pos-search__bar--qty' : 'pos-search__bar'}>
        {searching ? <Spinner size={16} /> : <Search size={16} aria-hidden="true" className="pos-search__icon" />}
        {picked ? (
          <>
            <span className={cx('pos-search__picked', !picked.product && 'pos-search__picked--waiting')}>
              {/* Space before the answer: the product is the one the text typed finds. */}
              {picked.product ? picked.product.name : `Finding "${picked.text.trim()}"…`}
            </span>
            <input
              ref={qtyRef}
              // Focused as it is drawn: the digits typed right after Space are its own.
              autoFocus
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
            className={cx('pos-search__input', waiting && 'k-input--waiting')}
            placeholder="Search by drug name or generic..."
            aria-label="Search products"
            aria-busy={waiting || undefined}
            autoComplete="off"
            autoFocus
            value={searchText}
            onChange={(e) => {
              setSearchText(e.target.value);
              setWarning(null);
              setNote(null);
              setDropdownOpen(true);
            }}
            onFocus={() => setDropdownOpen(true)}
            onBlur={() => setDropdownOpen(false)}
            onKeyDown={onSearchKey}
          />
        )}
        {(searchText || picked) && (
          <button type="button" className="pos-search__clear" aria-label="Clear product search" onClick={resetSearch}>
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
      {coming.length > 0 && (
        <p className="pos-search__coming" role="status">
          <Spinner size={14} />
          {coming.map((c) => `"${c.text}"${c.qty === 1 ? '' : ` × ${c.qty}`}`).join(', ')}: added once found
        </p>
      )}
      {note && (
        <p className="pos-search__warning" role="alert">
          <AlertTriangle size={14} aria-hidden="true" /> {note}
        </p>
      )}
      {showDropdown && !searching && (
        <div className="pos-results" role="listbox" aria-label="Products">
          {failure ? (
            <p className="pos-results__empty pos-results__failed" role="alert">
              {failure}
            </p>
          ) : (
            results.length === 0 && <p className="pos-results__empty">No products found for "{searchText}".</p>
          )}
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
                  <p className="pos-result__hint">No in-stock replacement with the same composition and strength.</p>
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
  );
}

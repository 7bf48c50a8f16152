import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Check, ChevronDown } from 'lucide-react';
import { cx } from '../../components/cx';
import { highlightedRow, moveHighlight } from '../../lib/combobox';
import type { SupplierRow } from '../../lib/commands/suppliers';
import { supplierOptions } from './grnLines';

/** The goods-receipt supplier choice: a button that opens a searchable list. */
export function SupplierPicker({
  suppliers,
  value,
  onChange,
  id,
}: {
  suppliers: readonly SupplierRow[];
  value: string;
  onChange: (id: string) => void;
  id?: string;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  // Null until the arrows or typing move it: the chosen supplier is highlighted.
  const [highlight, setHighlight] = useState<number | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const options = supplierOptions(suppliers, search, value);
  const chosen = suppliers.find((s) => s.id === value) ?? null;
  const matching = options.filter((o) => o.id !== '');
  const active = highlightedRow(highlight, options, value);

  const close = () => {
    setOpen(false);
    setSearch('');
  };
  const choose = (optionId: string) => {
    onChange(optionId);
    close();
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (event: MouseEvent) => {
      if (!boxRef.current?.contains(event.target as Node)) close();
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        if (options.length) setHighlight(moveHighlight(active, 1, options.length));
        break;
      case 'ArrowUp':
        event.preventDefault();
        if (options.length) setHighlight(moveHighlight(active, -1, options.length));
        break;
      case 'Enter':
        event.preventDefault();
        if (active >= 0) choose(options[active].id);
        break;
      case 'Tab':
        // Opening the list is no choice: with nothing typed and no arrow pressed it stays.
        if (search.trim() === '' && highlight === null) close();
        else if (active >= 0) choose(options[active].id);
        break;
      case 'Escape':
        event.preventDefault();
        close();
        break;
      default:
        break;
    }
  };

  return (
    <div className="grn-supplier" ref={boxRef}>
      <button
        id={id}
        type="button"
        className={cx('k-combo', 'grn-supplier__button', open && 'k-combo--open')}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => {
          setHighlight(null);
          setOpen((o) => !o);
        }}
      >
        <span className={cx('k-combo__value', !chosen && 'k-combo__placeholder')}>
          {chosen ? chosen.name : 'No supplier'}
        </span>
        <ChevronDown size={16} className="k-combo__chevron" aria-hidden="true" />
      </button>
      {open && (
        <div className="grn-supplier__panel">
          <input
            className="k-input"
            autoFocus
            value={search}
            placeholder="Search supplier..."
            aria-label="Search supplier"
            onChange={(e) => {
              setSearch(e.target.value);
              setHighlight(e.target.value.trim() ? 0 : null);
            }}
            onKeyDown={onKeyDown}
          />
          <div role="listbox" className="grn-supplier__options">
            {options.map((option, index) => (
              <div
                key={option.id || 'none'}
                role="option"
                aria-selected={option.id === value}
                className={cx(
                  'k-combo-list__row',
                  index === active && 'k-combo-list__row--active',
                  option.id === value && 'k-combo-list__row--selected',
                )}
                onMouseEnter={() => setHighlight(index)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  choose(option.id);
                }}
              >
                <span>{option.name}</span>
                {option.id === value && <Check size={14} aria-hidden="true" />}
              </div>
            ))}
            {matching.length === 0 && <div className="k-combo-list__empty">No suppliers found</div>}
          </div>
        </div>
      )}
    </div>
  );
}

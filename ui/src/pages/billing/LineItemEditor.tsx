import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Plus, Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { listBillingItemSuggestions, type BillingItemSuggestion } from '../../lib/commands/billing';
import { emptyLineItem, LINE_ITEM_FIELD_ORDER, type EditableLine } from './lineItems';
import { inputText } from '../../lib/money';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import { useTypedSearch } from '../../lib/useTypedSearch';

export interface LineItemEditorProps {
  lines: readonly EditableLine[];
  onChange: (lines: EditableLine[]) => void;
  descriptionPlaceholder?: string;
  /** Told whether a key waits for the suggestions of the description typed (a save waits too). */
  onWaiting?: (waiting: boolean) => void;
}

type Field = (typeof LINE_ITEM_FIELD_ORDER)[number];

/** The bill's lines, Enter moving on field by field, with suggestions of past items and prices. */
export function LineItemEditor({
  lines,
  onChange,
  descriptionPlaceholder = 'Description',
  onWaiting,
}: LineItemEditorProps) {
  const inputs = useRef(new Map<string, HTMLInputElement>());
  const [active, setActive] = useState<number | null>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  // The description searched: the line it is typed on and its text (two characters or more).
  const [asked, setAsked] = useState<{ index: number; text: string } | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const focusAfterAdd = useRef<number | null>(null);
  const search = useTypedSearch<BillingItemSuggestion>(asked?.text ?? null, listBillingItemSuggestions, {
    pauseMs: 180,
    minChars: 2,
    scope: String(asked?.index ?? ''),
  });
  // Only the answer to the description now typed is listed; a key pressed before it waits.
  const suggestions = search.current ? search.rows : [];
  // What a waiting key reads when its answer comes.
  const latest = useRef({ lines, onChange, highlight });
  latest.current = { lines, onChange, highlight };

  useEffect(() => {
    if (focusAfterAdd.current !== null && focusAfterAdd.current < lines.length) {
      inputs.current.get(`${focusAfterAdd.current}:description`)?.focus();
      focusAfterAdd.current = null;
    }
  }, [lines.length]);
  useEffect(
    () => () => {
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );
  // Told before the screen is drawn again, so no click lands on a save between the two.
  useLayoutEffect(() => onWaiting?.(search.pending), [onWaiting, search.pending]);

  const update = (index: number, field: Field, value: string) =>
    onChange(lines.map((l, i) => (i === index ? { ...l, [field]: value } : l)));

  const describe = (index: number, value: string) => {
    update(index, 'description', value);
    if (value.trim().length < 2) {
      setAsked(null);
      setOpen(false);
      return;
    }
    setActive(index);
    setHighlight(0);
    setOpen(true);
    setAsked({ index, text: value });
  };

  // Taking an entry sets the line's description and price. A price typed on the line while the
  // key waited for its answer stays.
  const take = (index: number, s: BillingItemSuggestion, priceTyped = false) => {
    const { lines: now, onChange: change } = latest.current;
    change(
      now.map((l, i) =>
        i === index
          ? { ...l, description: s.description, unitPrice: priceTyped ? l.unitPrice : String(s.unitPrice) }
          : l,
      ),
    );
    // A choice ends the question: an answer still on its way for the text typed before must
    // not open the list again over the item chosen.
    setAsked(null);
    setOpen(false);
  };

  const moveOn = (index: number, field: Field) => {
    const at = LINE_ITEM_FIELD_ORDER.indexOf(field);
    if (at < LINE_ITEM_FIELD_ORDER.length - 1) {
      inputs.current.get(`${index}:${LINE_ITEM_FIELD_ORDER[at + 1]}`)?.focus();
    } else if (index < latest.current.lines.length - 1) {
      inputs.current.get(`${index + 1}:description`)?.focus();
    } else {
      focusAfterAdd.current = latest.current.lines.length;
      latest.current.onChange([...latest.current.lines, emptyLineItem()]);
    }
  };

  const highlighted = (rows: readonly BillingItemSuggestion[]) =>
    rows[Math.min(latest.current.highlight, rows.length - 1)];

  // The keys of the suggestion list act on the answer to the description now typed: pressed
  // before it, they wait for it. A failed answer takes nothing; the line says why.
  const onKey = (index: number, field: Field) => (event: KeyboardEvent<HTMLInputElement>) => {
    const listed = field === 'description' && open && asked?.index === index;
    if (listed) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        search.press(({ rows }) => {
          if (rows.length === 0) return;
          const next = (latest.current.highlight + step + rows.length) % rows.length;
          latest.current.highlight = next;
          setHighlight(next);
        });
        return;
      }
      if (event.key === 'Enter') {
        event.preventDefault();
        search.press(({ rows, failure }) => {
          if (failure) return;
          if (rows.length) take(index, highlighted(rows));
          else moveOn(index, field);
        });
        return;
      }
      if (event.key === 'Tab') {
        // The focus moves on at once; the entry is taken when the answer comes.
        const price = lines[index]?.unitPrice;
        search.press(({ rows }) => {
          if (rows.length) take(index, highlighted(rows), latest.current.lines[index]?.unitPrice !== price);
        });
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        search.drop();
        setOpen(false);
        return;
      }
    }
    if (event.key !== 'Enter') return;
    event.preventDefault();
    moveOn(index, field);
  };

  const bind = (index: number, field: Field) => (el: HTMLInputElement | null) => {
    const key = `${index}:${field}`;
    if (el) inputs.current.set(key, el);
    else inputs.current.delete(key);
  };

  return (
    <div className="line-items">
      <SectionLabel>Line Items</SectionLabel>
      <div className="line-items__head" aria-hidden="true">
        <span>Item</span>
        <span>Unit Price</span>
        <span>Qty</span>
        <span />
      </div>
      {lines.map((line, index) => (
        <div className="line-items__row" key={index}>
          <div className="line-items__desc">
            <input
              ref={bind(index, 'description')}
              className="k-input"
              value={line.description}
              maxLength={NAME_MAX_CHARS}
              placeholder={descriptionPlaceholder}
              aria-label="Description"
              onChange={(e) => describe(index, e.target.value)}
              onKeyDown={onKey(index, 'description')}
              onFocus={() => {
                if (blurTimer.current) clearTimeout(blurTimer.current);
                if (active === index && asked?.index === index) setOpen(true);
              }}
              onBlur={() => {
                blurTimer.current = setTimeout(() => setOpen(false), 120);
              }}
            />
            {open && active === index && suggestions.length > 0 && (
              <ul className="line-items__suggestions" role="listbox" aria-label="Item suggestions">
                {suggestions.map((s, i) => (
                  <li
                    key={`${s.description}-${i}`}
                    role="option"
                    aria-selected={i === highlight}
                    className={
                      i === highlight
                        ? 'line-items__suggestion line-items__suggestion--active'
                        : 'line-items__suggestion'
                    }
                    onMouseDown={(e) => {
                      e.preventDefault();
                      take(index, s);
                    }}
                  >
                    <span>{s.description}</span>
                    <span className="line-items__price">Rs. {inputText(s.unitPrice)}</span>
                  </li>
                ))}
              </ul>
            )}
            {active === index && asked?.index === index && search.failure && (
              <p className="line-items__failed" role="alert">
                {search.failure}
              </p>
            )}
          </div>
          <input
            ref={bind(index, 'unitPrice')}
            className="k-input"
            type="number"
            min={0}
            placeholder="Price"
            aria-label="Unit price"
            value={line.unitPrice}
            onChange={(e) => update(index, 'unitPrice', e.target.value)}
            onKeyDown={onKey(index, 'unitPrice')}
          />
          <input
            ref={bind(index, 'quantity')}
            className="k-input"
            type="number"
            min={0}
            placeholder="Qty"
            aria-label="Quantity"
            value={line.quantity}
            onChange={(e) => update(index, 'quantity', e.target.value)}
            onKeyDown={onKey(index, 'quantity')}
          />
          <button
            type="button"
            className="line-items__remove"
            aria-label="Remove line item"
            disabled={lines.length <= 1}
            onClick={() => onChange(lines.filter((_, i) => i !== index))}
          >
            <Trash2 size={15} aria-hidden="true" />
          </button>
        </div>
      ))}
      <Button variant="ghost" size="sm" type="button" onClick={() => onChange([...lines, emptyLineItem()])}>
        <Plus size={14} aria-hidden="true" />
        Add line item
      </Button>
    </div>
  );
}

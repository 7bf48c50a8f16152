import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Plus, Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { listBillingItemSuggestions, type BillingItemSuggestion } from '../../lib/commands/billing';
import { emptyLineItem, LINE_ITEM_FIELD_ORDER, type EditableLine } from './lineItems';
import { inputText } from '../../lib/money';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import { useLatestAnswer } from '../../lib/useLatestAnswer';

export interface LineItemEditorProps {
  lines: readonly EditableLine[];
  onChange: (lines: EditableLine[]) => void;
  descriptionPlaceholder?: string;
}

type Field = (typeof LINE_ITEM_FIELD_ORDER)[number];

/** The bill's lines, Enter moving on field by field, with suggestions of past items and prices. */
export function LineItemEditor({ lines, onChange, descriptionPlaceholder = 'Description' }: LineItemEditorProps) {
  const inputs = useRef(new Map<string, HTMLInputElement>());
  const [active, setActive] = useState<number | null>(null);
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  // The description typed last (every key asks again), or null below two characters.
  const [typed, setTyped] = useState<{ query: string } | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const focusAfterAdd = useRef<number | null>(null);
  const suggestions = useLatestAnswer(() => listBillingItemSuggestions(typed?.query ?? ''), [typed], {
    initial: [] as BillingItemSuggestion[],
    enabled: typed !== null,
    pauseMs: 180,
    onAnswer: (rows) => setOpen(rows.length > 0),
    onError: () => setOpen(false),
  }).value;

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

  const update = (index: number, field: Field, value: string) =>
    onChange(lines.map((l, i) => (i === index ? { ...l, [field]: value } : l)));

  const describe = (index: number, value: string) => {
    update(index, 'description', value);
    const query = value.trim();
    if (query.length < 2) {
      setTyped(null);
      setOpen(false);
      return;
    }
    setActive(index);
    setHighlight(0);
    setTyped({ query });
  };

  const take = (index: number, s: BillingItemSuggestion) => {
    onChange(
      lines.map((l, i) => (i === index ? { ...l, description: s.description, unitPrice: String(s.unitPrice) } : l)),
    );
    // A choice ends the question: an answer still on its way for the text typed before must
    // not open the list again over the item chosen.
    setTyped(null);
    setOpen(false);
  };

  const onKey = (index: number, field: Field) => (event: KeyboardEvent<HTMLInputElement>) => {
    const listOpen = open && active === index && field === 'description' && suggestions.length > 0;
    if (listOpen) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setHighlight((h) => (h + step + suggestions.length) % suggestions.length);
        return;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        if (event.key === 'Enter') event.preventDefault();
        take(index, suggestions[highlight] ?? suggestions[0]);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setOpen(false);
        return;
      }
    }
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const at = LINE_ITEM_FIELD_ORDER.indexOf(field);
    if (at < LINE_ITEM_FIELD_ORDER.length - 1) {
      inputs.current.get(`${index}:${LINE_ITEM_FIELD_ORDER[at + 1]}`)?.focus();
    } else if (index < lines.length - 1) {
      inputs.current.get(`${index + 1}:description`)?.focus();
    } else {
      focusAfterAdd.current = lines.length;
      onChange([...lines, emptyLineItem()]);
    }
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
                if (active === index && line.description.trim().length >= 2 && suggestions.length > 0) setOpen(true);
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

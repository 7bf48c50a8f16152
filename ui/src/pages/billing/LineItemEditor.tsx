import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Plus, Trash2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { cx } from '../../components/cx';
import { listBillingItemSuggestions, type BillingItemSuggestion } from '../../lib/commands/billing';
import { emptyLineItem, LINE_ITEM_FIELD_ORDER, type EditableLine } from './lineItems';
import { focusField } from '../../lib/focusField';
import { inputText } from '../../lib/money';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import { composing, useTypedList, type ListKey } from '../../lib/useTypedList';
import { useTypedSearch } from '../../lib/useTypedSearch';

/** Under a line whose waiting key a click in its suggestions dropped. */
export const NO_SUGGESTION_TAKEN = 'No suggestion taken: the click came before the suggestions.';

export interface LineItemEditorProps {
  lines: readonly EditableLine[];
  onChange: (lines: EditableLine[]) => void;
  descriptionPlaceholder?: string;
}

type Field = (typeof LINE_ITEM_FIELD_ORDER)[number];

/**
 * The bill's lines, Enter moving on field by field (selecting what the next field holds, as Tab
 * does), with suggestions of past items and prices. A key waiting for the suggestions acts on
 * its own line, known by the line's key, whatever happens to the lines around it.
 */
export function LineItemEditor({ lines, onChange, descriptionPlaceholder = 'Description' }: LineItemEditorProps) {
  const inputs = useRef(new Map<string, HTMLInputElement>());
  const boxes = useRef(new Map<string, HTMLDivElement>());
  const [active, setActive] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  // The description searched: the line it is typed on and its text (two characters or more).
  const [asked, setAsked] = useState<{ line: string; text: string } | null>(null);
  const blurTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const focusAfterAdd = useRef<string | null>(null);
  const search = useTypedSearch<BillingItemSuggestion>(asked?.text ?? null, listBillingItemSuggestions, {
    pauseMs: 180,
    minChars: 2,
    scope: asked?.line ?? '',
  });
  const list = useTypedList<BillingItemSuggestion>({
    source: search.source,
    scope: search.scope,
    within: () => [asked ? boxes.current.get(asked.line) : null],
    droppedNote: NO_SUGGESTION_TAKEN,
    nothingLead: 'No suggestion taken',
  });
  const { highlight } = list;
  // Only the answer to the description now typed is listed; a key pressed before it waits.
  const suggestions = search.current ? search.rows : [];
  // What a waiting key reads when its answer comes.
  const latest = useRef({ lines, onChange });
  latest.current = { lines, onChange };

  useEffect(() => {
    const key = focusAfterAdd.current;
    if (key !== null && lines.some((l) => l.key === key)) {
      focusField(inputs.current.get(`${key}:description`));
      focusAfterAdd.current = null;
    }
  }, [lines]);
  useEffect(
    () => () => {
      if (blurTimer.current) clearTimeout(blurTimer.current);
    },
    [],
  );

  const update = (key: string, field: Field, value: string) =>
    onChange(lines.map((l) => (l.key === key ? { ...l, [field]: value } : l)));

  const describe = (key: string, value: string) => {
    update(key, 'description', value);
    list.setNote(null);
    if (value.trim().length < 2) {
      setAsked(null);
      setOpen(false);
      return;
    }
    setActive(key);
    setOpen(true);
    setAsked({ line: key, text: value });
  };

  // Taking an entry sets the line's description and price. A key that waited for it takes it only
  // while the description is still the one it was pressed on, and keeps a price typed since (a
  // Tab that moved on to it).
  const take = (key: string, s: BillingItemSuggestion, then?: EditableLine): boolean => {
    const { lines: now, onChange: change } = latest.current;
    const line = now.find((l) => l.key === key);
    if (!line || (then && line.description !== then.description)) return false;
    const priceTyped = then !== undefined && line.unitPrice !== then.unitPrice;
    change(
      now.map((l) =>
        l.key === key
          ? { ...l, description: s.description, unitPrice: priceTyped ? l.unitPrice : String(s.unitPrice) }
          : l,
      ),
    );
    // A choice ends the question: an answer still on its way for the text typed before must
    // not open the list again over the item chosen.
    setAsked(null);
    setOpen(false);
    return true;
  };

  // Enter moves on to the next field of the line, and from the quantity to the next line's
  // description (a new line after the last), selecting what the field holds: a key typed next
  // replaces it.
  const moveOn = (key: string, field: Field) => {
    const now = latest.current.lines;
    const at = LINE_ITEM_FIELD_ORDER.indexOf(field);
    const index = now.findIndex((l) => l.key === key);
    if (at < LINE_ITEM_FIELD_ORDER.length - 1) {
      focusField(inputs.current.get(`${key}:${LINE_ITEM_FIELD_ORDER[at + 1]}`));
    } else if (index >= 0 && index < now.length - 1) {
      focusField(inputs.current.get(`${now[index + 1].key}:description`));
    } else {
      const added = emptyLineItem();
      focusAfterAdd.current = added.key;
      latest.current.onChange([...now, added]);
    }
  };

  // The keys of the suggestion list take their entry from the answer to the description they are
  // pressed on. Enter takes it and moves on to the price at once, whether the answer is in or
  // not (the keys typed next are the price's either way); Tab moves on itself. An entry taken
  // after the focus has moved fills the description only while it is unchanged, and the price
  // only when it was not typed into. With no entry, the description stays as typed. A failed
  // answer takes nothing; the line says why.
  const onKey = (line: EditableLine, field: Field) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    const listed = field === 'description' && open && asked?.line === line.key;
    const key = line.key;
    const takeRow: ListKey<BillingItemSuggestion> = (row, answer, at) => {
      if (answer.failure) return false;
      return row ? take(key, row, at.waited ? line : undefined) : true;
    };
    if (listed && event.key === 'Enter') {
      event.preventDefault();
      setOpen(false);
      const waits = list.waits();
      list.press(takeRow);
      // Taken now, the entry's price is drawn before the focus goes on to select it.
      if (waits) moveOn(key, field);
      else pendingMove.current = { key, field };
      return;
    }
    if (listed && event.key === 'Tab' && list.waits()) setOpen(false);
    if (listed && list.keyDown(event, { tab: takeRow, escape: () => setOpen(false) })) return;
    if (event.key !== 'Enter') return;
    event.preventDefault();
    moveOn(key, field);
  };

  // The move of an Enter whose entry was taken at once, made once that entry is drawn.
  const pendingMove = useRef<{ key: string; field: Field } | null>(null);
  useLayoutEffect(() => {
    const move = pendingMove.current;
    if (!move) return;
    pendingMove.current = null;
    moveOn(move.key, move.field);
  });

  const bind = (key: string, field: Field) => (el: HTMLInputElement | null) => {
    const name = `${key}:${field}`;
    if (el) inputs.current.set(name, el);
    else inputs.current.delete(name);
  };
  const bindBox = (key: string) => (el: HTMLDivElement | null) => {
    if (el) boxes.current.set(key, el);
    else boxes.current.delete(key);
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
      {lines.map((line) => {
        const searched = asked?.line === line.key;
        const waiting = searched && list.pending;
        return (
          <div className="line-items__row" key={line.key}>
            <div className="line-items__desc" ref={bindBox(line.key)}>
              <input
                ref={bind(line.key, 'description')}
                className={cx('k-input', waiting && 'k-input--waiting')}
                value={line.description}
                maxLength={NAME_MAX_CHARS}
                placeholder={descriptionPlaceholder}
                aria-label="Description"
                aria-busy={waiting || undefined}
                onChange={(e) => describe(line.key, e.target.value)}
                onKeyDown={onKey(line, 'description')}
                onFocus={() => {
                  if (blurTimer.current) clearTimeout(blurTimer.current);
                  if (active === line.key && searched) setOpen(true);
                }}
                onBlur={() => {
                  blurTimer.current = setTimeout(() => setOpen(false), 120);
                }}
              />
              {open && active === line.key && suggestions.length > 0 && (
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
                        take(line.key, s);
                      }}
                    >
                      <span>{s.description}</span>
                      <span className="line-items__price">Rs. {inputText(s.unitPrice)}</span>
                    </li>
                  ))}
                </ul>
              )}
              {active === line.key && ((searched ? search.failure : null) ?? list.note) && (
                <p className="line-items__failed" role="alert">
                  {(searched ? search.failure : null) ?? list.note}
                </p>
              )}
            </div>
            <input
              ref={bind(line.key, 'unitPrice')}
              className="k-input"
              type="number"
              min={0}
              placeholder="Price"
              aria-label="Unit price"
              value={line.unitPrice}
              onChange={(e) => update(line.key, 'unitPrice', e.target.value)}
              onKeyDown={onKey(line, 'unitPrice')}
            />
            <input
              ref={bind(line.key, 'quantity')}
              className="k-input"
              type="number"
              min={0}
              placeholder="Qty"
              aria-label="Quantity"
              value={line.quantity}
              onChange={(e) => update(line.key, 'quantity', e.target.value)}
              onKeyDown={onKey(line, 'quantity')}
            />
            <button
              type="button"
              className="line-items__remove"
              aria-label="Remove line item"
              disabled={lines.length <= 1}
              onClick={() => onChange(lines.filter((l) => l.key !== line.key))}
            >
              <Trash2 size={15} aria-hidden="true" />
            </button>
          </div>
        );
      })}
      <Button variant="ghost" size="sm" type="button" onClick={() => onChange([...lines, emptyLineItem()])}>
        <Plus size={14} aria-hidden="true" />
        Add line item
      </Button>
    </div>
  );
}

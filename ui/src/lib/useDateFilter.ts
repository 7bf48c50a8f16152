import { useState, type ChangeEvent, type FocusEvent } from 'react';
import { dateOnlyParts } from './dates';

/** The first year a typed date may be of: no register of the clinic's starts earlier. */
export const FIRST_TYPED_YEAR = 1900;

/**
 * Whether a date field's value is a date a list may be asked for. The browser's date field
 * empties while a part of it is retyped, and fills its year as it is typed (0002, 0020, 0202,
 * 2025; or 0001, 0015, 0151, 1512 when a day and month are typed on into the year): none is the
 * date meant, and each would ask for a register from the beginning.
 */
export function isWholeDate(value: string): boolean {
  const parts = dateOnlyParts(value);
  return parts !== null && parts.year >= FIRST_TYPED_YEAR;
}

/** The date a filter asks for after a change of its field to `value`; null: ask nothing new. */
export function dateAfterChange(value: string): string | null {
  return isWholeDate(value) ? value : null;
}

/**
 * The date a filter asks for when its field is left: empty on purpose (every part cleared, the
 * field left) means no limit; a field left holding half a date keeps what was asked.
 */
export function dateAfterLeaving(value: string, halfTyped: boolean): string | null {
  return value === '' && !halfTyped ? '' : null;
}

export interface DateFilter {
  /** What the field shows. */
  value: string;
  /** The date the list is asked for ('' for no limit). */
  date: string;
  /** Puts a date (or '' for none) in the field and asks for it at once (a hand-off, not typing). */
  set: (value: string) => void;
  /** Spread on the date input. */
  field: {
    value: string;
    onChange: (e: ChangeEvent<HTMLInputElement>) => void;
    onBlur: (e: FocusEvent<HTMLInputElement>) => void;
  };
}

/**
 * A date field that limits a list: the list is asked again when the field holds a whole date,
 * or when it is left empty, never while a date is being retyped (an emptied start date would
 * otherwise ask for the whole register at once, on ten years a long wait and a great deal of
 * memory). `onDate` runs whenever the date asked for changes.
 */
export function useDateFilter(initial: string | (() => string), onDate?: (date: string) => void): DateFilter {
  const [value, setValue] = useState(initial);
  const [date, setDate] = useState(value);
  const ask = (next: string | null) => {
    if (next === null || next === date) return;
    setDate(next);
    onDate?.(next);
  };
  return {
    value,
    date,
    set: (next) => {
      setValue(next);
      ask(next);
    },
    field: {
      value,
      onChange: (e) => {
        setValue(e.target.value);
        ask(dateAfterChange(e.target.value));
      },
      onBlur: (e) => ask(dateAfterLeaving(e.target.value, e.target.validity?.badInput === true)),
    },
  };
}

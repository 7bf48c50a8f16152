import type { ChangeEvent } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { dateAfterChange, dateAfterLeaving, useDateFilter, type DateFilter } from './useDateFilter';

describe('a date filter asks only for a whole date, or for none once its field is left empty', () => {
  it.each([
    // value after a change, the date asked for (null: nothing asked)
    ['2026-03-01', '2026-03-01'],
    // A part cleared to be retyped: the field's value is empty.
    ['', null],
    // The year as its digits are typed.
    ['0002-03-01', null],
    ['0020-03-01', null],
    ['0202-03-01', null],
    ['2025-03-01', '2025-03-01'],
    // A year before 1900 is a year still being typed (a day and month typed on into the year).
    ['0151-03-01', null],
    ['1512-03-01', null],
    ['1899-12-31', null],
    ['1900-01-01', '1900-01-01'],
    ['2026-02-30', null],
  ])('change to "%s" asks for %s', (value, asked) => {
    expect(dateAfterChange(value)).toBe(asked);
  });

  it.each([
    // value, half typed (the browser's badInput), the date asked for
    ['', false, ''],
    ['', true, null],
    ['2026-03-01', false, null],
  ])('leaving "%s" (half typed %s) asks for %s', (value, half, asked) => {
    expect(dateAfterLeaving(value, half)).toBe(asked);
  });
});

describe('a year typed at speed into a date filter', () => {
  afterEach(cleanup);

  /** The field's changes, one a key, as the browser's date field reports them. */
  const type = (filter: { current: DateFilter }, values: string[]) => {
    for (const value of values) {
      act(() => filter.current.field.onChange({ target: { value } } as ChangeEvent<HTMLInputElement>));
    }
  };

  it.each([
    // The year typed over 2026, its digits filling the field from the right.
    ['2025', ['0002-12-15', '0020-12-15', '0202-12-15', '2025-12-15'], ['2025-12-15']],
    // A day and month typed on into the year: no year before 1900 is asked for.
    ['1512', ['0001-12-15', '0015-12-15', '0151-12-15', '1512-12-15'], []],
    ['1899', ['0001-12-15', '0018-12-15', '0189-12-15', '1899-12-15'], []],
    ['1999', ['0001-12-15', '0019-12-15', '0199-12-15', '1999-12-15'], ['1999-12-15']],
  ])('as %s asks for %j', (_year, values, asked) => {
    const dates: string[] = [];
    const filter = renderHook(() => useDateFilter('2026-12-15', (d) => dates.push(d))).result;
    type(filter, values);
    expect(dates).toEqual(asked);
    expect(filter.current.value).toBe(values[values.length - 1]);
    expect(filter.current.date).toBe(asked.length ? asked[asked.length - 1] : '2026-12-15');
  });
});

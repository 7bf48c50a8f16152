import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { DateGroupedList } from './DateGroupedList';

// Two rows of today and three of a month long past, whose section is folded on screen.
const today = new Date().toISOString();
const ROWS = [
  { id: 'a', at: today },
  { id: 'b', at: today },
  { id: 'c', at: '2024-01-10T06:00:00Z' },
  { id: 'd', at: '2024-01-09T06:00:00Z' },
  { id: 'e', at: '2024-01-08T06:00:00Z' },
];

const shownRows = (c: HTMLElement) => [...c.querySelectorAll('.row')].map((row) => row.textContent);

describe('a list grouped by day and month, printed from the browser', () => {
  afterEach(cleanup);

  it.each([
    // the list holds the newest rows only, the paper's line
    [false, ''],
    [true, 'This paper holds the first 5 of 5 or more rows: use Export CSV for the whole register.'],
  ])('puts every row on paper, its folded months too (newest only: %s), with the line "%s"', (newestOnly, line) => {
    const c = render(
      <DateGroupedList
        rows={ROWS}
        dateOf={(r) => r.at}
        newestOnly={newestOnly}
        renderRow={(r) => (
          <p key={r.id} className="row">
            {r.id}
          </p>
        )}
      />,
    ).container;
    expect(shownRows(c)).toEqual(['a', 'b']);
    act(() => {
      window.dispatchEvent(new Event('beforeprint'));
    });
    try {
      expect(shownRows(c)).toEqual(['a', 'b', 'c', 'd', 'e']);
      expect(c.querySelector('.print-short-note')?.textContent ?? '').toBe(line);
    } finally {
      act(() => {
        window.dispatchEvent(new Event('afterprint'));
      });
    }
    // Back on screen, the month is folded as it was.
    expect(shownRows(c)).toEqual(['a', 'b']);
  });
});

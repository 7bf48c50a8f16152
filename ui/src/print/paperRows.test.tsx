import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { ShortPaperNote, shortPaperText, usePaperRows } from './paperRows';

// The paper's limit of rows, small here; the screen lays out 20 at a time.
const LIMIT = 50;
const ROWS = Array.from({ length: LIMIT + 1 }, (_, i) => i);

function List({ total }: { total: number }) {
  const rows = ROWS.slice(0, total);
  const laidOut = usePaperRows(ROWS, total, 20, LIMIT);
  return (
    <>
      <ShortPaperNote whole={!laidOut.more} shown={laidOut.count} total={total} means="Export CSV" />
      <ul>
        {rows.slice(0, laidOut.count).map((n) => (
          <li key={n} />
        ))}
      </ul>
    </>
  );
}

describe('a list laid out as scrolled, printed from the browser', () => {
  afterEach(cleanup);
  it.each([
    // rows, laid out on paper, the paper's line
    [LIMIT, LIMIT, ''],
    [LIMIT + 1, LIMIT, 'This paper holds the first 50 of 51 rows: use Export CSV for the whole register.'],
  ])('of %i rows puts %i on paper, with the line "%s"', (total, onPaper, line) => {
    const c = render(<List total={total} />).container;
    expect(c.querySelectorAll('li')).toHaveLength(20);
    act(() => {
      window.dispatchEvent(new Event('beforeprint'));
    });
    try {
      expect(c.querySelectorAll('li')).toHaveLength(onPaper);
      expect(c.querySelector('p')?.textContent ?? '').toBe(line);
    } finally {
      act(() => {
        window.dispatchEvent(new Event('afterprint'));
      });
    }
    // Back on screen, the rows scrolled to.
    expect(c.querySelectorAll('li')).toHaveLength(20);
  });
});

describe("the paper's line", () => {
  it.each([
    // shown, total (null: the newest rows of a register of unknown size), means, line
    [
      200,
      4500,
      'Generate PDF',
      'This paper holds the first 200 of 4500 rows: use Generate PDF for the whole register.',
    ],
    [
      250,
      null,
      'Export CSV',
      'This paper holds the first 250 of 250 or more rows: use Export CSV for the whole register.',
    ],
    [
      2000,
      null,
      'Shorter dates',
      'This paper holds the first 2000 of 2000 or more rows: choose shorter dates for the rest.',
    ],
  ] as const)('of %i of %s rows, sending to %s: "%s"', (shown, total, means, line) => {
    expect(shortPaperText(shown, total, means)).toBe(line);
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { ShortPaperNote, usePaperRows } from './paperRows';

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

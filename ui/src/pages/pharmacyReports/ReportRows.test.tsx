import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { rowWindow } from '../../lib/useRowsAsScrolled';
import {
  NOT_PRINTING,
  holdWholeForPrint,
  isPrinting,
  nextPrintSources,
  releaseHold,
  releaseHoldOnNextInput,
  type PrintSignal,
} from '../../print/printingNow';
import { REPORT_ROW_STEP, ReportRows, ShortPaperNote } from './ReportRows';

describe('rowWindow', () => {
  it.each([
    // total, scrolled to, whole, laid out, more
    [0, 50, false, 0, false],
    [30, 50, false, 30, false],
    [120, 50, false, 50, true],
    [120, 150, false, 120, false],
    [120, 50, true, 120, false],
    [0, 50, true, 0, false],
  ])('%i rows scrolled to %i (whole: %s) lays out %i', (total, scrolledTo, whole, count, more) => {
    expect(rowWindow(total, scrolledTo, whole)).toEqual({ count, more });
  });
});

describe('nextPrintSources', () => {
  const run = (...signals: PrintSignal[]) => signals.reduce(nextPrintSources, NOT_PRINTING);
  it.each<[PrintSignal[], boolean]>([
    [[], false],
    [['beforeprint'], true],
    [['beforeprint', 'afterprint'], false],
    [['media-print'], true],
    [['media-print', 'media-screen'], false],
    // The page's own print holds until the print is over, whatever the media does meanwhile.
    [['hold'], true],
    [['hold', 'media-print', 'media-screen'], true],
    [['hold', 'beforeprint', 'afterprint'], false],
    [['hold', 'hold', 'afterprint'], false],
    [['hold', 'hold', 'release'], false],
    [['beforeprint', 'hold', 'release'], true],
    // A print preview still open keeps the lists whole after the hold ends.
    [['hold', 'media-print', 'afterprint'], true],
  ])('%j → printing %s', (signals, printing) => {
    expect(isPrinting(run(...signals))).toBe(printing);
  });
});

// jsdom has no IntersectionObserver: this one reports the sentinel in view when told to.
const observers = new Set<{ cb: IntersectionObserverCallback; el?: Element }>();
class FakeObserver {
  entry: { cb: IntersectionObserverCallback; el?: Element };
  constructor(cb: IntersectionObserverCallback) {
    this.entry = { cb };
    observers.add(this.entry);
  }
  observe(el: Element) {
    this.entry.el = el;
  }
  disconnect() {
    observers.delete(this.entry);
  }
}
function scrollToEnd() {
  act(() => {
    for (const o of [...observers]) {
      if (o.el) o.cb([{ isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver);
    }
  });
}

describe('ReportRows', () => {
  beforeEach(() => {
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = FakeObserver;
  });
  afterEach(() => {
    cleanup();
    act(() => void window.dispatchEvent(new Event('afterprint')));
  });

  const rows = Array.from({ length: 120 }, (_, i) => `Row ${i + 1}`);
  const list = () => render(<ReportRows rows={rows} empty="Nothing." render={(r) => <li key={r}>{r}</li>} />).container;

  it('lays out a screenful, more as the end is scrolled to, and every row in print', () => {
    const c = list();
    expect(c.querySelectorAll('li')).toHaveLength(REPORT_ROW_STEP);
    scrollToEnd();
    expect(c.querySelectorAll('li')).toHaveLength(2 * REPORT_ROW_STEP);
    act(() => void window.dispatchEvent(new Event('beforeprint')));
    expect(c.querySelectorAll('li')).toHaveLength(120);
    expect(c.textContent).toContain('Row 120');
    act(() => void window.dispatchEvent(new Event('afterprint')));
    expect(c.querySelectorAll('li')).toHaveLength(2 * REPORT_ROW_STEP);
  });

  it('stays whole from the page print until that print is over', () => {
    const c = list();
    act(() => holdWholeForPrint());
    expect(c.querySelectorAll('li')).toHaveLength(120);
    act(() => void window.dispatchEvent(new Event('afterprint')));
    expect(c.querySelectorAll('li')).toHaveLength(REPORT_ROW_STEP);

    act(() => holdWholeForPrint());
    act(() => releaseHold());
    expect(c.querySelectorAll('li')).toHaveLength(REPORT_ROW_STEP);

    // A print that goes on after its call: whole until the page is used again.
    act(() => holdWholeForPrint());
    releaseHoldOnNextInput();
    expect(c.querySelectorAll('li')).toHaveLength(120);
    act(() => void window.dispatchEvent(new Event('keydown')));
    expect(c.querySelectorAll('li')).toHaveLength(REPORT_ROW_STEP);
  });

  it('reads the next page once every row read is laid out', () => {
    let asked = 0;
    const readMore = () => void (asked += 1);
    const c = render(
      <ReportRows rows={rows.slice(0, 60)} empty="Nothing." readMore={readMore} render={(r) => <li key={r}>{r}</li>} />,
    ).container;
    scrollToEnd();
    expect(c.querySelectorAll('li')).toHaveLength(60);
    expect(asked).toBe(0);
    scrollToEnd();
    expect(asked).toBeGreaterThan(0);
  });

  it('says so when there is no row', () => {
    const c = render(<ReportRows rows={[]} empty="Nothing." render={(r: string) => <li key={r}>{r}</li>} />).container;
    expect(c.textContent).toBe('Nothing.');
  });
});

describe('ShortPaperNote', () => {
  afterEach(cleanup);
  it.each([
    // whole, shown, total, the line
    [false, 200, 4368, 'This paper holds the first 200 of 4368 rows: use Generate PDF for the whole register.'],
    [true, 4368, 4368, ''],
    // A filter's rows all read while the register reads on: the list is whole.
    [false, 3, 3, ''],
    [false, 0, 0, ''],
  ])('whole %s, %i of %i: "%s"', (whole, shown, total, line) => {
    const c = render(<ShortPaperNote whole={whole} shown={shown} total={total} />).container;
    expect(c.textContent).toBe(line);
  });
});

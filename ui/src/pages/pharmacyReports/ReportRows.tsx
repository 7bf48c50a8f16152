import type { ReactNode } from 'react';
import { useRowsAsScrolled } from '../../lib/useRowsAsScrolled';
import { ShortPaperNote as PaperNote } from '../../print/paperRows';
import { usePrinting } from '../../print/printingNow';

/** Rows of a report list laid out at a time on screen, more as its end is scrolled to. */
export const REPORT_ROW_STEP = 50;

export interface ReportRowsProps<T> {
  rows: readonly T[];
  render: (row: T, index: number) => ReactNode;
  empty: string;
  /**
   * What the rows come from: a new one starts again from the first rows. Defaults to `rows`; a
   * list that grows by pages passes what stays the same while it grows.
   */
  source?: unknown;
  /** A list read a page at a time: runs when every row read is laid out and its end is near. */
  readMore?: () => void;
  /** Shown after the rows while `readMore` has more to read (or the reason it could not). */
  tail?: ReactNode;
}

/**
 * A report's list: on screen its first rows at once and the rest as they are scrolled to, so a
 * month of a busy pharmacy's register shows at once; on paper every row.
 */
export function ReportRows<T>({ rows, render, empty, source, readMore, tail }: ReportRowsProps<T>) {
  const printing = usePrinting();
  const laidOut = useRowsAsScrolled(source ?? rows, rows.length, REPORT_ROW_STEP, {
    whole: printing,
    beyondLast: readMore,
  });
  // Nothing read yet of what is shown, with more to read: the next page is asked for.
  if (!rows.length && !readMore) return <p className="ph-report__empty">{empty}</p>;
  const shown = laidOut.count === rows.length ? rows : rows.slice(0, laidOut.count);
  return (
    <>
      {shown.length > 0 && <ul className="ph-report__rows">{shown.map(render)}</ul>}
      {(laidOut.more || readMore) && !printing && (
        <div ref={laidOut.sentinel} className="ph-report__sentinel print-hidden" aria-hidden="true" />
      )}
      {tail}
    </>
  );
}

/**
 * A register read a page at a time that is not yet whole says on paper how much of it the paper
 * holds (a print from the browser's menu prints the rows read so far); nothing on screen. A list
 * of one kind of its rows that holds all of them already (`shown` of `total`) is whole.
 */
export function ShortPaperNote({ whole, shown, total }: { whole: boolean; shown: number; total: number }) {
  return <PaperNote whole={whole} shown={shown} total={total} means="Generate PDF" className="ph-report__short" />;
}

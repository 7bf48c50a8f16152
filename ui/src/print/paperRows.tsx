// A list laid out as it is scrolled to, on the paper of a print from the browser's own menu
// (Ctrl+P on a page without Generate PDF, the menu's Print): every row when it has few enough,
// else as many as that and a line saying how much of the list the paper holds.
import { useRowsAsScrolled } from '../lib/useRowsAsScrolled';
import { usePrinting } from './printingNow';

/**
 * The most rows a list lays out for a print from the browser: the print waits while they are
 * drawn, and ten thousand (two months of a busy clinic's receipts) take about a second; a longer
 * register is saved whole by its page's own means.
 */
export const PAPER_ROW_LIMIT = 10_000;

/**
 * What a paper's short line sends the reader to for the whole list; a list with neither (the
 * reports computer's records) is narrowed by its dates.
 */
export type WholeListMeans = 'Generate PDF' | 'Export CSV' | 'Shorter dates';

/**
 * The line on a paper that holds `shown` of a list's `total` rows. A total of null is a register
 * the page holds only the newest rows of (as many as its list is answered at most), without
 * knowing how many more there are.
 */
export function shortPaperText(shown: number, total: number | null, means: WholeListMeans): string {
  const of = total === null ? `${shown} or more` : String(total);
  const then = means === 'Shorter dates' ? 'choose shorter dates for the rest' : `use ${means} for the whole register`;
  return `This paper holds the first ${shown} of ${of} rows: ${then}.`;
}

/**
 * Whether a list of `held` rows, read from a register whose list answers the newest `limit` at
 * most, holds the whole register: one that holds the limit may have older rows beyond it.
 */
export function holdsWholeRegister(held: number, limit: number): boolean {
  return held < limit;
}

export interface ShortPaperNoteProps {
  /** The list holds every row already. */
  whole: boolean;
  shown: number;
  /** The register's rows; null when the page does not know how many there are beyond `shown`. */
  total: number | null;
  means: WholeListMeans;
  className?: string;
}

/**
 * On paper, above a list that is not whole there, how much of it the paper holds; nothing on
 * screen. A list of `shown` of `total` rows that holds all of them is whole.
 */
export function ShortPaperNote({ whole, shown, total, means, className }: ShortPaperNoteProps) {
  if (whole || (total !== null && shown >= total)) return null;
  return (
    <p className={className ? `print-only print-short-note ${className}` : 'print-only print-short-note'}>
      {shortPaperText(shown, total, means)}
    </p>
  );
}

/**
 * The rows of a list laid out as they are scrolled to on screen (see `useRowsAsScrolled`) and,
 * while the page is printed, at least `limit` of them. `printing` says whether the end marker
 * belongs on the page (not on paper).
 */
export function usePaperRows(list: unknown, total: number, step?: number, limit = PAPER_ROW_LIMIT) {
  const printing = usePrinting();
  const laidOut = useRowsAsScrolled(list, total, step, { atLeast: printing ? limit : 0 });
  return { ...laidOut, printing };
}

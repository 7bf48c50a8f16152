// Texts of the pharmacy reports page.
import type { ResolvedPeriodRange } from '../../lib/commands/support';
import { formatDate } from '../../lib/format';
import { shortPaperText as paperText } from '../../print/paperRows';

/** Bills of the sales register read at a time: the first with the figures, the next as scrolled. */
export const SALES_PAGE = 200;

/** Movements of the schedule-drug register read at a time, as the sales register's bills. */
export const SCHEDULE_PAGE = 200;

/** Batches of the inventory's expiry watch read at a time. */
export const EXPIRY_PAGE = 200;

export function rangeText(range: ResolvedPeriodRange): string {
  return range.dateFrom === range.dateTo
    ? formatDate(range.dateFrom)
    : `${formatDate(range.dateFrom)} - ${formatDate(range.dateTo)}`;
}

/**
 * The line on a paper printed from the browser's own menu while a register read a page at a time
 * is not yet whole: that print cannot wait for the rest.
 */
export function shortPaperText(shown: number, total: number): string {
  return paperText(shown, total, 'Generate PDF');
}

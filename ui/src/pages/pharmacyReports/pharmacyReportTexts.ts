// Texts of the pharmacy reports page.
import type { ResolvedPeriodRange } from '../../lib/commands/support';
import { formatDate } from '../../lib/format';

/** Rows drawn at first in one list; the rest on request (a thirteen-month sales register). */
export const PAGE_ROW_LIMIT = 2000;

/** Bills of the sales register read at a time: the first with the figures, the next as scrolled. */
export const SALES_PAGE = 200;

export function rangeText(range: ResolvedPeriodRange): string {
  return range.dateFrom === range.dateTo
    ? formatDate(range.dateFrom)
    : `${formatDate(range.dateFrom)} - ${formatDate(range.dateTo)}`;
}

// Texts and sums of the pharmacy reports page.
import type { SaleSummary } from '../../lib/commands/pharmacySales';
import type { ResolvedPeriodRange } from '../../lib/commands/support';
import { formatDate } from '../../lib/format';
import { sumPaise } from '../../lib/money';

/** Rows drawn at first in one list; the rest on request (a thirteen-month sales register). */
export const PAGE_ROW_LIMIT = 2000;

/** Bills of the sales register read at a time: the first with the figures, the next as scrolled. */
export const SALES_PAGE = 200;

export function rangeText(range: ResolvedPeriodRange): string {
  return range.dateFrom === range.dateTo
    ? formatDate(range.dateFrom)
    : `${formatDate(range.dateFrom)} - ${formatDate(range.dateTo)}`;
}

/** The sales tab's cards: sums made in paise. */
export function salesTotals(rows: readonly Pick<SaleSummary, 'netAmount' | 'returnedQuantity' | 'refundAmount'>[]) {
  let returnedQty = 0;
  for (const r of rows) returnedQty += r.returnedQuantity;
  return {
    net: sumPaise(rows.map((r) => r.netAmount)),
    refunded: sumPaise(rows.map((r) => r.refundAmount)),
    returnedQty,
  };
}

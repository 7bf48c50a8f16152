// Report periods and the 13-month window of custom ranges, shared by the period report pages.

import { formatShortDate } from '../../lib/format';

export type ReportPeriodId = 'today' | 'yesterday' | 'last_7_days' | 'this_month' | 'custom_range';

export const REPORT_PERIODS: ReadonlyArray<{ id: ReportPeriodId; label: string }> = [
  { id: 'today', label: 'Today' },
  { id: 'yesterday', label: 'Yesterday' },
  { id: 'last_7_days', label: 'Last 7 Days' },
  { id: 'this_month', label: 'This Month' },
  { id: 'custom_range', label: 'Custom Range' },
];

/** Months a report may reach back, the current one included; also the widest range. */
export const REPORT_WINDOW_MONTHS = 13;

export function reportPeriodLabel(id: ReportPeriodId): string {
  return REPORT_PERIODS.find((p) => p.id === id)?.label ?? id;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/**
 * The current month of the computer's own calendar, as the backend resolves report periods:
 * at 01:30 on the 1st in India it is the new month, though the UTC clock still says the last.
 */
export function currentMonth(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}`;
}

export function addMonths(month: string, delta: number): string {
  const [year, mon] = month.split('-').map(Number);
  const index = year * 12 + (mon - 1) + delta;
  const y = Math.floor(index / 12);
  const m = index - y * 12 + 1;
  return `${String(y).padStart(4, '0')}-${pad2(m)}`;
}

export interface MonthWindow {
  min: string;
  max: string;
}

export function reportMonthWindow(now: Date = new Date()): MonthWindow {
  const max = currentMonth(now);
  return { min: addMonths(max, -(REPORT_WINDOW_MONTHS - 1)), max };
}

/** "YYYY-MM" texts compare correctly as text. */
export function clampMonth(value: string, min: string, max: string): string {
  if (value < min) return min;
  if (value > max) return max;
  return value;
}

export interface MonthRange {
  fromMonth: string;
  toMonth: string;
}

/** A new From keeps To at or after it and within the widest range. */
export function withFromMonth(range: MonthRange, fromMonth: string): MonthRange {
  let toMonth = range.toMonth;
  const latest = addMonths(fromMonth, REPORT_WINDOW_MONTHS - 1);
  if (toMonth < fromMonth) toMonth = fromMonth;
  else if (toMonth > latest) toMonth = latest;
  return { fromMonth, toMonth };
}

/** A new To keeps From at or before it and within the widest range. */
export function withToMonth(range: MonthRange, toMonth: string): MonthRange {
  let fromMonth = range.fromMonth;
  const earliest = addMonths(toMonth, -(REPORT_WINDOW_MONTHS - 1));
  if (fromMonth > toMonth) fromMonth = toMonth;
  else if (fromMonth < earliest) fromMonth = earliest;
  return { fromMonth, toMonth };
}

export interface PeriodArgs {
  period: ReportPeriodId;
  fromMonth: string | null;
  toMonth: string | null;
}

/** The arguments a report command takes: the months only for a custom range. */
export function periodArgs(period: ReportPeriodId, range: MonthRange): PeriodArgs {
  const custom = period === 'custom_range';
  return {
    period,
    fromMonth: custom ? range.fromMonth : null,
    toMonth: custom ? range.toMonth : null,
  };
}

export interface ResolvedPeriodRange {
  dateFrom: string;
  dateTo: string;
}

export function formatPeriodRange(range: ResolvedPeriodRange): string {
  if (range.dateFrom === range.dateTo) return formatShortDate(range.dateFrom);
  return `${formatShortDate(range.dateFrom)} - ${formatShortDate(range.dateTo)}`;
}

/** The twelve short month names of the month picker, January first. */
export const MONTH_SHORT_NAMES: readonly string[] = Array.from({ length: 12 }, (_, i) =>
  new Intl.DateTimeFormat('en-IN', { month: 'short', timeZone: 'UTC' }).format(new Date(Date.UTC(2020, i, 15))),
);

export function yearsBetween(min: string, max: string): number[] {
  const first = Number(min.slice(0, 4));
  const last = Number(max.slice(0, 4));
  const years: number[] = [];
  for (let y = first; y <= last; y += 1) years.push(y);
  return years;
}

/** The note under "Generate PDF"; `report` names the report where a page has several. */
export function periodPdfNote(period: ReportPeriodId, report?: string): string {
  return `This opens the system print dialog. Choose "Save as PDF" to create a PDF of the ${reportPeriodLabel(
    period,
  ).toLowerCase()}${report ? ` ${report}` : ''} report.`;
}

export function windowNote(): string {
  return `Reports can go back up to ${REPORT_WINDOW_MONTHS} months, including the current one, and a range can span at most ${REPORT_WINDOW_MONTHS} months.`;
}

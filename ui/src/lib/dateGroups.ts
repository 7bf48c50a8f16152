import { parseDateValue } from './dates';

export interface MonthGroup<T> {
  key: string;
  label: string;
  rows: T[];
}

export interface DateGroups<T> {
  today: T[];
  months: MonthGroup<T>[];
}

const MONTH_LABEL = new Intl.DateTimeFormat('en-IN', { month: 'long', year: 'numeric' });

/** "January 2026" for "2026-01"; the key itself when it cannot be read. */
export function monthLabel(key: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(key);
  if (!m) return key;
  const month = Number(m[2]);
  if (month < 1 || month > 12) return key;
  return MONTH_LABEL.format(new Date(Number(m[1]), month - 1, 1));
}

function sameLocalDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/**
 * Splits rows into today's rows and month groups (newest month first); rows keep their
 * given order inside each group.
 */
export function groupRowsByDate<T>(
  rows: readonly T[],
  dateOf: (row: T) => string,
  now: Date = new Date(),
): DateGroups<T> {
  const today: T[] = [];
  const byMonth = new Map<string, T[]>();
  for (const row of rows) {
    const text = dateOf(row) ?? '';
    const date = parseDateValue(text);
    if (date && sameLocalDay(date, now)) {
      today.push(row);
      continue;
    }
    const key = date
      ? `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}`
      : String(text).slice(0, 7);
    const list = byMonth.get(key);
    if (list) list.push(row);
    else byMonth.set(key, [row]);
  }
  const keys = [...byMonth.keys()].sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
  return { today, months: keys.map((key) => ({ key, label: monthLabel(key), rows: byMonth.get(key)! })) };
}

// Reading the date values the backend sends: calendar dates ("YYYY-MM-DD") and ISO instants.
// A calendar date names a day, not an instant, so it must never move to the previous or next
// day because of the computer's or the profile's time zone.

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

export function isDateOnly(value: string): boolean {
  return DATE_ONLY.test(value.trim());
}

/** Year, month (1-12) and day of a "YYYY-MM-DD" text, or null. */
export function dateOnlyParts(value: string): { year: number; month: number; day: number } | null {
  const m = DATE_ONLY.exec(value.trim());
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const probe = new Date(Date.UTC(year, month - 1, day));
  if (probe.getUTCMonth() !== month - 1) return null;
  return { year, month, day };
}

/**
 * Parses a value as an instant. A calendar date becomes local midnight of that day, so that
 * local-calendar code (grouping, local formatting) sees the same day.
 */
export function parseDateValue(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === '') return null;
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === 'number') {
    const d = new Date(value);
    return Number.isNaN(d.getTime()) ? null : d;
  }
  const parts = dateOnlyParts(value);
  if (parts) return new Date(parts.year, parts.month - 1, parts.day);
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** A local date as YYYY-MM-DD. */
export function localIsoDate(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/**
 * The computer's own calendar day of a stored value: a calendar date as it stands, an instant
 * (an ISO text in UTC) on the local clock, so 20:00 UTC is already the next day in India.
 */
export function localDayOf(value: string): string {
  if (dateOnlyParts(value)) return value.trim();
  const d = parseDateValue(value);
  return d ? localIsoDate(d) : value.slice(0, 10);
}

/** The computer's offset from UTC at `date`: "+05:30" in India, "-10:00" in Hawaii. */
export function localUtcOffset(date: Date): string {
  const minutes = -date.getTimezoneOffset();
  const abs = Math.abs(minutes);
  return `${minutes < 0 ? '-' : '+'}${pad2(Math.floor(abs / 60))}:${pad2(abs % 60)}`;
}

/**
 * `date` on the computer's clock as ISO-8601 text with its offset, 2026-12-16T01:00:00.000+05:30:
 * the clinic's own day and time, and still the exact instant.
 */
export function localIsoDateTime(date: Date): string {
  const ms = String(date.getMilliseconds()).padStart(3, '0');
  const time = `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}.${ms}`;
  return `${localIsoDate(date)}T${time}${localUtcOffset(date)}`;
}

// Formatters every screen uses for money and dates. The profile is read on every call, so a
// change saved in Settings shows on the next render. A list of hundreds of rows formats
// thousands of values: the profile is parsed again only when its stored text changed, and each
// Intl formatter is made once, so a call costs a lookup rather than building formatters.

import { dateOnlyParts, localIsoDate, parseDateValue } from './dates';
import { INSTALLATION_PROFILE_KEY, loadInstallationProfile, type DateFormatId } from '../stores/profile';
import { HALF_PAISA, toRupees, type Money } from './money';

interface FormatProfile {
  currency: string | undefined;
  timezone: string | undefined;
  dateFormat: string | undefined;
}
let profileText: string | null | undefined;
let profileCache: FormatProfile | null = null;

/** What the formatters use of the installation profile, read again when its text changed. */
function formatProfile(): FormatProfile {
  let raw: string | null = null;
  try {
    raw = window.localStorage.getItem(INSTALLATION_PROFILE_KEY);
  } catch {
    raw = null;
  }
  if (!profileCache || raw !== profileText) {
    const p = loadInstallationProfile();
    profileCache = { currency: p.currency, timezone: p.timezone, dateFormat: p.dateFormat };
    profileText = raw;
  }
  return profileCache;
}

const dateFormats = new Map<string, Intl.DateTimeFormat>();
function dateFormat(locale: string, timeZone: string | undefined, kind: 'date' | 'dateTime' | 'short') {
  const key = `${kind}|${locale}|${timeZone ?? ''}`;
  let format = dateFormats.get(key);
  if (!format) {
    const options: Intl.DateTimeFormatOptions =
      kind === 'short'
        ? { day: '2-digit', month: 'short', year: 'numeric', timeZone }
        : kind === 'date'
          ? { day: '2-digit', month: '2-digit', year: 'numeric', timeZone }
          : { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', timeZone };
    format = new Intl.DateTimeFormat(locale, options);
    dateFormats.set(key, format);
  }
  return format;
}

/** What the money formatters take: an amount, or a plain rupee figure or its text. */
type Amount = Money | number | string | null | undefined;

function toNumber(amount: Amount): number {
  // An amount is a rupee number at run time; formatting only reads it.
  const n = typeof amount === 'string' ? Number(amount) : ((amount ?? 0) as unknown as number);
  return Number.isFinite(n) ? n : 0;
}

const moneyFormats = new Map<string, Intl.NumberFormat>();

function moneyFormat(currency: string): Intl.NumberFormat | null {
  const key = currency.toUpperCase();
  const cachedFormat = moneyFormats.get(key);
  if (cachedFormat) return cachedFormat;
  const locale = key === 'INR' ? 'en-IN' : 'en-US';
  try {
    const probe = new Intl.NumberFormat(locale, { style: 'currency', currency: key });
    const minimum = Math.min(probe.resolvedOptions().minimumFractionDigits ?? 2, 2);
    const format = new Intl.NumberFormat(locale, {
      style: 'currency',
      currency: key,
      minimumFractionDigits: minimum,
      maximumFractionDigits: 2,
    });
    moneyFormats.set(key, format);
    return format;
  } catch {
    return null;
  }
}

/** An amount in the profile's currency, at most two decimals, never a negative zero. */
export function formatMoney(amount: Amount, currency?: string): string {
  let value = toNumber(amount);
  // Anything that rounds to zero is zero; Intl would otherwise print "-₹0.00".
  if (Math.abs(value) < toRupees(HALF_PAISA)) value = 0;
  const code = (currency ?? formatProfile().currency ?? 'INR').trim() || 'INR';
  const format = moneyFormat(code);
  if (format) return format.format(value);
  return `${code} ${value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
}

const INR_FORMATS = {
  2: new Intl.NumberFormat('en-IN', {
    style: 'currency',
    currency: 'INR',
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  }),
  0: new Intl.NumberFormat('en-IN', {
    style: 'currency',
    currency: 'INR',
    minimumFractionDigits: 0,
    maximumFractionDigits: 0,
  }),
} as const;

/**
 * Indian rupees with Indian grouping, whatever the profile: two decimals (₹1,23,456.00), or
 * the whole-rupee form with `fractionDigits` 0 (₹1,23,457).
 */
export function formatInr(amount: Amount, fractionDigits: 0 | 2 = 2): string {
  let value = toNumber(amount);
  // Anything that shows as zero is zero, so no "-₹0" appears.
  if (Math.abs(value) < 0.5 * 10 ** -fractionDigits) value = 0;
  return INR_FORMATS[fractionDigits].format(value);
}

const knownTimeZones = new Map<string, boolean>();

/** Whether the name is a time zone the web view knows. */
export function isValidTimeZone(name: string | null | undefined): boolean {
  if (!name || !name.trim()) return false;
  let known = knownTimeZones.get(name);
  if (known === undefined) {
    try {
      new Intl.DateTimeFormat('en-US', { timeZone: name });
      known = true;
    } catch {
      known = false;
    }
    knownTimeZones.set(name, known);
  }
  return known;
}

const DATE_LOCALE: Record<DateFormatId, string> = {
  day_month_year: 'en-GB',
  month_day_year: 'en-US',
  year_month_day: 'en-CA',
};

interface DisplaySettings {
  timezone?: string;
  dateFormat?: DateFormatId | string;
}

function displaySettings(overrides?: DisplaySettings): { locale: string; timeZone: string } {
  const profile =
    overrides && overrides.timezone !== undefined && overrides.dateFormat !== undefined ? null : formatProfile();
  const tz = overrides?.timezone ?? profile?.timezone ?? 'UTC';
  const fmt = (overrides?.dateFormat ?? profile?.dateFormat ?? 'day_month_year') as DateFormatId;
  return {
    locale: DATE_LOCALE[fmt] ?? DATE_LOCALE.day_month_year,
    timeZone: isValidTimeZone(tz) ? tz : 'UTC',
  };
}

type DateInput = string | number | Date | null | undefined;

function isEmpty(value: DateInput): boolean {
  return value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
}

// A calendar date ("YYYY-MM-DD") names a day, not an instant: show that day in every zone by
// formatting noon UTC of it in UTC.
function placeInTime(value: DateInput, timeZone: string): { date: Date; timeZone: string } | null {
  if (typeof value === 'string') {
    const parts = dateOnlyParts(value);
    if (parts) return { date: new Date(Date.UTC(parts.year, parts.month - 1, parts.day, 0, 0)), timeZone: 'UTC' };
  }
  const date = parseDateValue(value);
  return date ? { date, timeZone } : null;
}

/** Two-digit day and month and four-digit year in the profile's zone and order, or "—". */
export function formatDate(value: DateInput, settings?: DisplaySettings): string {
  if (isEmpty(value)) return '—';
  const { locale, timeZone } = displaySettings(settings);
  const placed = placeInTime(value, timeZone);
  if (!placed) return String(value);
  return dateFormat(locale, placed.timeZone, 'date').format(placed.date);
}

/** Like formatDate, with two-digit hour and minute. */
export function formatDateTime(value: DateInput, settings?: DisplaySettings): string {
  if (isEmpty(value)) return '—';
  const { locale, timeZone } = displaySettings(settings);
  const placed = placeInTime(value, timeZone);
  if (!placed) return String(value);
  return dateFormat(locale, placed.timeZone, 'dateTime').format(placed.date);
}

/** Fixed style, the computer's own zone: 05 Jan 2026. */
export function formatShortDate(value: DateInput, timeZone?: string): string {
  if (isEmpty(value)) return '—';
  const parts = typeof value === 'string' ? dateOnlyParts(value) : null;
  const date = parts ? new Date(Date.UTC(parts.year, parts.month - 1, parts.day)) : parseDateValue(value);
  if (!date) return String(value);
  return dateFormat('en-IN', parts ? 'UTC' : timeZone, 'short').format(date);
}

/**
 * Today's local calendar date, YYYY-MM-DD: the clinic's own day, which every date field starts
 * at and every "today" counts from (from 00:00 to 05:30 in India the UTC date is yesterday).
 */
export function localTodayIso(now: Date = new Date()): string {
  return localIsoDate(now);
}

/** The first day of the local current month, YYYY-MM-01. */
export function firstOfMonthIso(now: Date = new Date()): string {
  return `${localIsoDate(now).slice(0, 7)}-01`;
}

export type StatusVariant = 'success' | 'warning' | 'danger' | 'neutral';

/** The Badge variant of an invoice's payment status. */
export function invoiceStatusVariant(status: string | null | undefined): StatusVariant {
  switch (status) {
    case 'paid':
      return 'success';
    case 'partial':
      return 'warning';
    case 'void':
      return 'danger';
    default:
      return 'neutral';
  }
}

/** The trimmed text, or null when absent or blank: what an optional text field saves. */
export function trimmedOrNull(text: string | null | undefined): string | null {
  const trimmed = (text ?? '').trim();
  return trimmed ? trimmed : null;
}

/** The trimmed text, or "—" when absent or blank. */
export function textOrDash(text: string | number | null | undefined): string {
  if (text === null || text === undefined) return '—';
  const trimmed = String(text).trim();
  return trimmed ? trimmed : '—';
}

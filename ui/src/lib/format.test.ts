import { afterEach, describe, expect, it } from 'vitest';
import {
  firstOfMonthIso,
  formatDate,
  formatDateTime,
  formatInr,
  formatMoney,
  formatShortDate,
  invoiceStatusVariant,
  localTodayIso,
  textOrDash,
  trimmedOrNull,
} from './format';
import { formatBytes } from './formatBytes';
import { INSTALLATION_PROFILE_KEY } from '../stores/profile';

function storeProfile(profile: Record<string, unknown>) {
  localStorage.setItem(INSTALLATION_PROFILE_KEY, JSON.stringify(profile));
}

afterEach(() => localStorage.clear());

// Intl uses a narrow no-break space in some outputs; compare on plain spaces.
const plain = (s: string) => s.replace(/[\u202f\u00a0]/g, ' ');

describe('formatMoney', () => {
  it.each([
    ['INR', 123456, '₹1,23,456.00'],
    ['INR', -0.004, '₹0.00'],
    ['INR', -0, '₹0.00'],
    ['INR', 0.0049, '₹0.00'],
    ['INR', -12.5, '-₹12.50'],
    ['INR', 1.239, '₹1.24'],
    ['USD', 123456, '$123,456.00'],
    ['USD', -0.004, '$0.00'],
    ['JPY', 1234, '¥1,234'],
    ['BHD', 1.2345, 'BHD 1.23'],
  ])('%s %d → %s', (currency, amount, expected) => {
    storeProfile({ currency });
    expect(plain(formatMoney(amount))).toBe(expected);
  });

  it('never prints a minus sign for an amount that rounds to zero', () => {
    for (const amount of [-0.004, -0.0001, -1e-9, -0]) expect(formatMoney(amount)).not.toContain('-');
  });

  it('falls back to the code for an unknown currency and treats junk amounts as zero', () => {
    storeProfile({ currency: 'XYZW' });
    expect(formatMoney(5)).toBe('XYZW 5.00');
    storeProfile({ currency: 'INR' });
    expect(formatMoney(Number.NaN)).toBe('₹0.00');
    expect(formatMoney(null)).toBe('₹0.00');
  });

  it('formatInr ignores the profile', () => {
    storeProfile({ currency: 'USD' });
    expect(formatInr(123456)).toBe('₹1,23,456.00');
  });

  it.each([
    [123456.7, 2, '₹1,23,456.70'],
    [-0.004, 2, '₹0.00'],
    [123456.7, 0, '₹1,23,457'],
    [1234.5, 0, '₹1,235'],
    [-0.4, 0, '₹0'],
  ] as const)('formatInr(%d) with %d decimals is %s', (amount, digits, expected) => {
    expect(formatInr(amount, digits)).toBe(expected);
  });
});

describe('dates', () => {
  const instant = '2026-01-05T18:45:00.000Z';
  it.each([
    // value, timezone, dateFormat, formatDate, formatDateTime
    [instant, 'UTC', 'day_month_year', '05/01/2026', '05/01/2026, 18:45'],
    [instant, 'Asia/Kolkata', 'day_month_year', '06/01/2026', '06/01/2026, 00:15'],
    [instant, 'America/Los_Angeles', 'month_day_year', '01/05/2026', '01/05/2026, 10:45 AM'],
    [instant, 'Not/AZone', 'year_month_day', '2026-01-05', null],
    // calendar dates are the same day everywhere
    ['2026-01-05', 'America/Los_Angeles', 'day_month_year', '05/01/2026', null],
    ['2026-01-05', 'Pacific/Kiritimati', 'month_day_year', '01/05/2026', null],
    ['2026-01-05', 'Pacific/Pago_Pago', 'year_month_day', '2026-01-05', null],
  ])('%s in %s (%s)', (value, timezone, dateFormat, date, dateTime) => {
    storeProfile({ timezone, dateFormat });
    expect(formatDate(value)).toBe(date);
    if (dateTime) expect(plain(formatDateTime(value))).toBe(dateTime);
  });

  it.each([[''], [null], [undefined], ['   ']])('empty %j is a dash', (value) => {
    expect(formatDate(value)).toBe('—');
    expect(formatDateTime(value)).toBe('—');
    expect(formatShortDate(value)).toBe('—');
  });

  it('an empty stored time zone uses the computer zone', () => {
    storeProfile({ timezone: '' });
    const system = Intl.DateTimeFormat().resolvedOptions().timeZone;
    const expected = new Intl.DateTimeFormat('en-GB', {
      day: '2-digit',
      month: '2-digit',
      year: 'numeric',
      timeZone: system,
    }).format(new Date(instant));
    expect(formatDate(instant)).toBe(expected);
  });

  it.each([
    ['2026-01-05', 'America/Los_Angeles', '05 Jan 2026'],
    ['2026-01-05', 'Pacific/Kiritimati', '05 Jan 2026'],
    ['2026-01-05T23:30:00Z', 'Asia/Kolkata', '06 Jan 2026'],
    ['2026-01-05T23:30:00Z', 'UTC', '05 Jan 2026'],
  ])('formatShortDate %s in %s', (value, tz, expected) => {
    expect(formatShortDate(value, tz)).toBe(expected);
  });

  it('today helpers', () => {
    const now = new Date(2026, 2, 9, 12, 0);
    expect(localTodayIso(now)).toBe('2026-03-09');
    expect(firstOfMonthIso(now)).toBe('2026-03-01');
  });
});

describe('small helpers', () => {
  it.each([
    ['paid', 'success'],
    ['partial', 'warning'],
    ['void', 'danger'],
    ['pending', 'neutral'],
    [undefined, 'neutral'],
  ])('invoiceStatusVariant(%s) = %s', (status, variant) => {
    expect(invoiceStatusVariant(status)).toBe(variant);
  });

  it.each([
    ['   ', '—'],
    [null, '—'],
    [' x ', 'x'],
    [0, '0'],
  ])('textOrDash(%j) = %s', (text, expected) => {
    expect(textOrDash(text)).toBe(expected);
  });

  it.each([
    ['   ', null],
    [null, null],
    [undefined, null],
    [' Ward 3 ', 'Ward 3'],
  ])('trimmedOrNull(%j) = %j', (text, expected) => {
    expect(trimmedOrNull(text)).toBe(expected);
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 104858, '5.1 MB'],
  ])('formatBytes(%i) = %s', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });
});

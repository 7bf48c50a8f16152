import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  INSTALLATION_PROFILE_CHANGED_EVENT,
  INSTALLATION_PROFILE_KEY,
  defaultInstallationProfile,
  letterheadOfModule,
  loadInstallationProfile,
  mergeInstallationProfile,
  saveInstallationProfile,
  systemTimeZone,
} from './profile';
import { COUNTRIES, countryInfo } from '../lib/countries';
import { buildCurrencyOptions, currencyOptions, FALLBACK_CURRENCY_CODES } from '../lib/currencies';
import { migrateIdentityState, userCan, DEFAULT_IDENTITY, useIdentityStore } from './identity';
import { loadLabModuleSettings, LAB_MODULE_SETTINGS_KEY } from './labModuleSettings';

afterEach(() => localStorage.clear());

describe('installation profile', () => {
  it('merges nested records field by field and forces the fixed fields', () => {
    const merged = mergeInstallationProfile({
      organization: { legalName: 'Sunrise Clinic', country: 'AE' },
      hospital: { name: 'Sunrise' },
      taxes: { pharmacy: 12 },
      currency: 'AED',
      timezone: '',
      dateFormat: '',
      locale: 'fr',
      useProductTax: false,
      extra: 1,
    });
    const defaults = defaultInstallationProfile();
    expect(merged.organization).toEqual({ ...defaults.organization, legalName: 'Sunrise Clinic', country: 'AE' });
    expect(merged.hospital).toEqual({ name: 'Sunrise', address: '', phone: '' });
    expect(merged.pharmacy).toEqual(defaults.pharmacy);
    expect(merged.taxes).toEqual({ reception: 0, pharmacy: 12, lab: 0, reports: 0 });
    expect(merged.currency).toBe('AED');
    expect(merged.timezone).toBe(systemTimeZone());
    expect(merged.dateFormat).toBe('day_month_year');
    expect(merged.locale).toBe('en');
    expect(merged.useProductTax).toBe(true);
  });

  it.each([
    ['missing key', null],
    ['unreadable JSON', '{not json'],
    ['a list', '[1,2]'],
    ['a number', '42'],
  ])('%s gives the defaults', (_label, raw) => {
    if (raw !== null) localStorage.setItem(INSTALLATION_PROFILE_KEY, raw);
    expect(loadInstallationProfile()).toEqual(defaultInstallationProfile());
  });

  it('keeps an invalid stored time zone (display falls back to UTC elsewhere)', () => {
    localStorage.setItem(INSTALLATION_PROFILE_KEY, JSON.stringify({ timezone: 'Mars/Olympus' }));
    expect(loadInstallationProfile().timezone).toBe('Mars/Olympus');
  });

  it('saves with the locale forced and announces the change', () => {
    const listener = vi.fn();
    window.addEventListener(INSTALLATION_PROFILE_CHANGED_EVENT, listener);
    saveInstallationProfile({ ...defaultInstallationProfile(), locale: 'de' as 'en', currency: 'USD' });
    window.removeEventListener(INSTALLATION_PROFILE_CHANGED_EVENT, listener);
    expect(listener).toHaveBeenCalledTimes(1);
    const stored = JSON.parse(localStorage.getItem(INSTALLATION_PROFILE_KEY)!);
    expect(stored.locale).toBe('en');
    expect(loadInstallationProfile().currency).toBe('USD');
  });

  it('letterheads by module', () => {
    const p = mergeInstallationProfile({ hospital: { name: 'H' }, pharmacy: { name: 'P' }, lab: { name: 'L' } });
    expect(['reception', 'pharmacy', 'lab', 'reports'].map((m) => letterheadOfModule(p, m).name)).toEqual([
      'H',
      'P',
      'L',
      'H',
    ]);
  });
});

describe('countries and currencies', () => {
  it('has 99 distinct countries in order, each with a calling code and labels', () => {
    expect(COUNTRIES).toHaveLength(99);
    expect(new Set(COUNTRIES.map((c) => c.code)).size).toBe(99);
    expect(COUNTRIES[0].name).toBe('India');
    expect(COUNTRIES[98].name).toBe('Fiji');
    for (const c of COUNTRIES) {
      expect(c.dialCode).toMatch(/^\+\d{1,3}$/);
      expect(c.stateLabel).not.toBe('State / province');
    }
  });

  it.each([
    ['IN', 'India', '+91', 'State', 'PIN code'],
    ['US', 'United States', '+1', 'State', 'ZIP code'],
    ['GB', 'United Kingdom', '+44', 'County', 'Postcode'],
    ['AE', 'United Arab Emirates', '+971', 'Emirate', 'Postal code'],
    ['HK', 'Hong Kong', '+852', 'District', 'Postal code'],
    ['TW', 'Taiwan', '+886', 'County / city', 'Postal code'],
    ['IE', 'Ireland', '+353', 'County', 'Eircode'],
    ['FJ', 'Fiji', '+679', 'Division', 'Postal code'],
    ['ZZ', 'ZZ', '+', 'State / province', 'Postal code'],
  ])('countryInfo(%s)', (code, name, dial, stateLabel, postalLabel) => {
    expect(countryInfo(code)).toEqual({ code, name, dialCode: dial, stateLabel, postalLabel });
  });

  it('currency options are sorted three-letter codes with English names', () => {
    expect(FALLBACK_CURRENCY_CODES).toHaveLength(169);
    const fallback = buildCurrencyOptions(['USD', 'INR', 'INR', 'TOOLONG', 'EU']);
    expect(fallback.map((o) => o.id)).toEqual(['INR', 'USD']);
    expect(fallback[0].name).toBe('INR — Indian Rupee');
    const all = currencyOptions();
    expect(all.map((o) => o.id)).toEqual([...all.map((o) => o.id)].sort());
    expect(all.find((o) => o.id === 'USD')?.name).toBe('USD — US Dollar');
  });
});

describe('identity store', () => {
  it.each([
    [
      'old state without permissions',
      { user: { id: 'x', name: 'Old' }, activeFacilityId: 'f9' },
      1,
      'single-user',
      'main-facility',
      'Main Facility',
    ],
    [
      'old state with permissions',
      { user: { id: 'x', permissions: ['*'] }, activeFacilityId: 'f9', activeFacilityName: 'North' },
      1,
      'x',
      'f9',
      'North',
    ],
    ['version 2 missing facility', { user: { id: 'y', permissions: [] } }, 2, 'y', 'main-facility', 'Main Facility'],
    ['missing user', { activeFacilityId: 'f2' }, 2, 'single-user', 'f2', 'Main Facility'],
    ['not an object', 'junk', 3, 'single-user', 'main-facility', 'Main Facility'],
  ])('%s', (_label, stored, version, userId, facilityId, facilityName) => {
    const state = migrateIdentityState(stored, version as number);
    expect(state.user.id).toBe(userId);
    expect(state.activeFacilityId).toBe(facilityId);
    expect(state.activeFacilityName).toBe(facilityName);
  });

  it('permission checks and setUser', () => {
    expect(userCan(DEFAULT_IDENTITY, 'purchases', 'create')).toBe(true);
    expect(userCan({ ...DEFAULT_IDENTITY, permissions: ['inventory:adjust'] }, 'inventory', 'adjust')).toBe(true);
    expect(userCan({ ...DEFAULT_IDENTITY, permissions: ['inventory:adjust'] }, 'purchases', 'create')).toBe(false);
    const store = useIdentityStore.getState();
    store.setUser({
      ...DEFAULT_IDENTITY,
      facilities: [
        { facilityId: 'a', isDefault: false },
        { facilityId: 'b', isDefault: true },
      ],
    });
    expect(useIdentityStore.getState().activeFacilityId).toBe('b');
    expect(useIdentityStore.getState().activeFacilityName).toBe('');
    store.setUser({ ...DEFAULT_IDENTITY, facilities: [] });
    expect(useIdentityStore.getState().activeFacilityName).toBe('Main Facility');
    store.logout();
    expect(useIdentityStore.getState().user.id).toBe('single-user');
    expect(JSON.parse(localStorage.getItem('kalvix-lite-auth')!).version).toBe(3);
  });
});

describe('lab module settings', () => {
  it.each([
    [null, { lab: true, xray: true, usg: true }],
    ['{bad', { lab: true, xray: true, usg: true }],
    ['{"xray":false}', { lab: true, xray: false, usg: true }],
    ['{"usg":"no","lab":false}', { lab: false, xray: true, usg: true }],
  ])('stored %s', (raw, expected) => {
    if (raw !== null) localStorage.setItem(LAB_MODULE_SETTINGS_KEY, raw);
    expect(loadLabModuleSettings()).toEqual(expected);
  });
});

// The installation profile: per-computer facts that are not business data (organisation,
// letterheads, currency, date format, time zone, module tax defaults), kept in local storage.
// It is read afresh on every call so a saved change shows on the next render of any page.

export const INSTALLATION_PROFILE_KEY = 'kalvix-lite:installation-profile';
export const INSTALLATION_PROFILE_CHANGED_EVENT = 'kalvix-lite:installation-profile-changed';

export type DateFormatId = 'day_month_year' | 'month_day_year' | 'year_month_day';
export type ProfileModuleId = 'reception' | 'pharmacy' | 'lab' | 'reports';
export type DepartmentId = 'hospital' | 'pharmacy' | 'lab';

export interface OrganizationProfile {
  legalName: string;
  contactPerson: string;
  email: string;
  dialCode: string;
  phone: string;
  country: string;
  billingAddress: string;
  state: string;
  postalCode: string;
  taxId: string;
}

export interface Letterhead {
  name: string;
  address: string;
  phone: string;
}

export interface ModuleTaxes {
  reception: number;
  pharmacy: number;
  lab: number;
  reports: number;
}

export interface InstallationProfile {
  organization: OrganizationProfile;
  hospital: Letterhead;
  pharmacy: Letterhead;
  lab: Letterhead;
  currency: string;
  locale: 'en';
  timezone: string;
  dateFormat: DateFormatId;
  taxes: ModuleTaxes;
  useProductTax: true;
}

export const DATE_FORMATS: readonly DateFormatId[] = ['day_month_year', 'month_day_year', 'year_month_day'];

/** The computer's own time zone, or UTC when the web view reports none. */
export function systemTimeZone(): string {
  try {
    const tz = Intl.DateTimeFormat().resolvedOptions().timeZone;
    return tz && tz.trim() ? tz : 'UTC';
  } catch {
    return 'UTC';
  }
}

function emptyLetterhead(): Letterhead {
  return { name: '', address: '', phone: '' };
}

/** Fresh defaults (the time zone is the computer's at the time of the call). */
export function defaultInstallationProfile(): InstallationProfile {
  return {
    organization: {
      legalName: '',
      contactPerson: '',
      email: '',
      dialCode: '+91',
      phone: '',
      country: 'IN',
      billingAddress: '',
      state: '',
      postalCode: '',
      taxId: '',
    },
    hospital: emptyLetterhead(),
    pharmacy: emptyLetterhead(),
    lab: emptyLetterhead(),
    currency: 'INR',
    locale: 'en',
    timezone: systemTimeZone(),
    dateFormat: 'day_month_year',
    taxes: { reception: 0, pharmacy: 0, lab: 0, reports: 0 },
    useProductTax: true,
  };
}

export const DEFAULT_INSTALLATION_PROFILE: InstallationProfile = defaultInstallationProfile();

export const departmentOfModule: Record<ProfileModuleId, DepartmentId> = {
  reception: 'hospital',
  pharmacy: 'pharmacy',
  lab: 'lab',
  reports: 'hospital',
};

/** The letterhead of a module: the profile's record of its department. */
export function letterheadOfModule(profile: InstallationProfile, module: string): Letterhead {
  const dept = departmentOfModule[module as ProfileModuleId] ?? 'hospital';
  return profile[dept];
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function mergeRecord<T extends object>(defaults: T, stored: unknown): T {
  if (!isRecord(stored)) return { ...defaults };
  const out = { ...defaults } as Record<string, unknown>;
  for (const [key, value] of Object.entries(stored)) {
    if (value !== undefined) out[key] = value;
  }
  return out as T;
}

function isBlank(value: unknown): boolean {
  return value === undefined || value === null || (typeof value === 'string' && value.trim() === '');
}

/** The stored profile merged over the defaults (pure; exposed for tests). */
export function mergeInstallationProfile(stored: unknown): InstallationProfile {
  const defaults = defaultInstallationProfile();
  if (!isRecord(stored)) return defaults;
  const merged = { ...defaults, ...stored } as Record<string, unknown>;
  merged.organization = mergeRecord(defaults.organization, stored.organization);
  merged.hospital = mergeRecord(defaults.hospital, stored.hospital);
  merged.pharmacy = mergeRecord(defaults.pharmacy, stored.pharmacy);
  merged.lab = mergeRecord(defaults.lab, stored.lab);
  merged.taxes = mergeRecord(defaults.taxes, stored.taxes);
  if (isBlank(stored.timezone)) merged.timezone = defaults.timezone;
  if (isBlank(stored.dateFormat)) merged.dateFormat = defaults.dateFormat;
  if (isBlank(stored.currency)) merged.currency = defaults.currency;
  merged.useProductTax = true;
  merged.locale = 'en';
  return merged as unknown as InstallationProfile;
}

export function loadInstallationProfile(): InstallationProfile {
  let raw: string | null = null;
  try {
    raw = window.localStorage.getItem(INSTALLATION_PROFILE_KEY);
  } catch {
    raw = null;
  }
  if (raw === null) return defaultInstallationProfile();
  try {
    return mergeInstallationProfile(JSON.parse(raw));
  } catch {
    return defaultInstallationProfile();
  }
}

export function saveInstallationProfile(profile: InstallationProfile): void {
  const toStore = { ...profile, locale: 'en' as const };
  window.localStorage.setItem(INSTALLATION_PROFILE_KEY, JSON.stringify(toStore));
  window.dispatchEvent(new Event(INSTALLATION_PROFILE_CHANGED_EVENT));
}

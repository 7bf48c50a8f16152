// Rules of the first-run wizard, kept apart from the screen so they can be tested.

import { defaultPrintSettingsFor, type PrintSettings } from '../../print/printSettings';
import {
  departmentOfModule,
  type InstallationProfile,
  type OrganizationProfile,
  type ProfileModuleId,
} from '../../stores/profile';

export type SetupStep = 'modules' | 'organisation' | 'import';

/** A tax percentage as typed: not a number counts as 0; kept within 0 … 100. */
export function clampTax(text: string): number {
  const value = Number(text);
  if (!Number.isFinite(value) || text.trim() === '') return 0;
  return Math.min(100, Math.max(0, value));
}

const REQUIRED_FIELDS: (keyof OrganizationProfile)[] = [
  'legalName',
  'contactPerson',
  'email',
  'phone',
  'billingAddress',
  'state',
  'postalCode',
];

/** True when a required organisation detail is blank after trimming. */
export function organisationIncomplete(org: OrganizationProfile): boolean {
  return REQUIRED_FIELDS.some((field) => String(org[field] ?? '').trim() === '');
}

/** The phone line printed on letterheads: dial code, a space and the number. */
export function phoneText(org: Pick<OrganizationProfile, 'dialCode' | 'phone'>): string {
  return `${org.dialCode} ${org.phone}`.trim();
}

/** Adds or removes a module, keeping the order in which modules were added. */
export function toggleModule<T extends string>(chosen: readonly T[], module: T): T[] {
  return chosen.includes(module) ? chosen.filter((m) => m !== module) : [...chosen, module];
}

export interface FirstRunWrites {
  profile: InstallationProfile;
  printSettings: { module: string; settings: PrintSettings }[];
  openLegacyImport: boolean;
}

/**
 * What finishing the wizard stores, given the modules the backend enabled: each
 * module's letterhead and print header from the organisation details, and the
 * legacy-import request only when the pharmacy runs here.
 */
export function firstRunWrites(
  profile: InstallationProfile,
  enabled: readonly string[],
  legacyImportAsked: boolean,
): FirstRunWrites {
  const org = profile.organization;
  const phone = phoneText(org);
  const next: InstallationProfile = {
    ...profile,
    hospital: { ...profile.hospital },
    pharmacy: { ...profile.pharmacy },
    lab: { ...profile.lab },
  };
  const printSettings: FirstRunWrites['printSettings'] = [];
  for (const module of enabled) {
    const department = departmentOfModule[module as ProfileModuleId] ?? 'hospital';
    next[department] = { name: org.legalName, address: org.billingAddress, phone };
    // Stored uncut: the print engine cuts the lines to the printer's limits when it loads them.
    printSettings.push({
      module,
      settings: {
        ...defaultPrintSettingsFor(module),
        headerLines: [org.legalName, org.billingAddress, phone, ''],
      },
    });
  }
  return {
    profile: next,
    printSettings,
    openLegacyImport: legacyImportAsked && enabled.includes('pharmacy'),
  };
}

// What enabling a module after setup stores: the letterhead setup would have given it, from
// the organisation details, wherever the module has none yet.

import type { PrintSettings } from '../../print/printSettings';
import { departmentOfModule, type InstallationProfile, type ProfileModuleId } from '../../stores/profile';
import { phoneText } from '../setup/firstRunSetup';

export interface EnabledModuleWrites {
  /** The profile with the module's department letterhead filled, or null when it keeps its own. */
  profile: InstallationProfile | null;
  /** The module's print settings with their header lines filled, or null when it keeps its own. */
  printSettings: PrintSettings | null;
}

const blank = (text: string | undefined) => !text || text.trim() === '';

/**
 * The organisation's name, address and phone become the module's first three print header
 * lines when all three are blank (the fourth, the user's own, is kept), and its department's
 * letterhead when that has no name; whatever the user already set is left as it is. Without an
 * organisation name nothing is filled.
 */
export function enabledModuleWrites(
  profile: InstallationProfile,
  module: string,
  settings: PrintSettings,
): EnabledModuleWrites {
  const org = profile.organization;
  if (blank(org.legalName)) return { profile: null, printSettings: null };
  const phone = phoneText(org);
  const department = departmentOfModule[module as ProfileModuleId] ?? 'hospital';
  const letterheadMissing = blank(profile[department].name);
  const headerMissing = [0, 1, 2].every((i) => blank(settings.headerLines[i]));
  return {
    profile: letterheadMissing
      ? { ...profile, [department]: { name: org.legalName, address: org.billingAddress, phone } }
      : null,
    // Stored uncut, as setup stores them: the print engine cuts them to the printer's limits.
    printSettings: headerMissing
      ? { ...settings, headerLines: [org.legalName, org.billingAddress, phone, settings.headerLines[3] ?? ''] }
      : null,
  };
}

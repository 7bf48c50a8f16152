// What saving the Organisation tab changes: the signed-in module's letterhead
// and its print header lines.

import {
  departmentOfModule,
  type InstallationProfile,
  type Letterhead,
  type ProfileModuleId,
} from '../../stores/profile';

export interface OrganisationSave {
  profile: InstallationProfile;
  headerLines: string[];
}

/**
 * Blank details keep the department's previous letterhead value, so an empty
 * legal name never wipes a name that prints on bills.
 */
export function organisationSave(
  working: InstallationProfile,
  module: string | null | undefined,
  previousHeaderLines: readonly string[],
): OrganisationSave {
  const org = working.organization;
  const department = (module && departmentOfModule[module as ProfileModuleId]) || 'hospital';
  const previous = working[department];
  const letterhead: Letterhead = {
    name: org.legalName.trim() ? org.legalName : previous.name,
    address: org.billingAddress.trim() ? org.billingAddress : previous.address,
    phone: org.phone.trim() ? `${org.dialCode} ${org.phone}` : previous.phone,
  };
  return {
    profile: { ...working, [department]: letterhead },
    headerLines: [letterhead.name, letterhead.address, letterhead.phone, previousHeaderLines[3] ?? ''],
  };
}

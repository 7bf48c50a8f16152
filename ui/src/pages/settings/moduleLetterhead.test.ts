import { describe, expect, it } from 'vitest';
import { defaultPrintSettingsFor } from '../../print/printSettings';
import { defaultInstallationProfile, type InstallationProfile } from '../../stores/profile';
import { enabledModuleWrites } from './moduleLetterhead';

function profileOf(legalName: string): InstallationProfile {
  const profile = defaultInstallationProfile();
  profile.organization = {
    ...profile.organization,
    legalName,
    dialCode: '+91',
    phone: '9876543210',
    billingAddress: '12 MG Road, Pune',
  };
  // Setup ran for reception alone: only its department has a letterhead.
  profile.hospital = { name: legalName, address: '12 MG Road, Pune', phone: '+91 9876543210' };
  return profile;
}

describe('a module enabled after setup', () => {
  it('gets the organisation as its header lines and department letterhead, as setup gives them', () => {
    const writes = enabledModuleWrites(profileOf('Sunrise Clinic'), 'pharmacy', defaultPrintSettingsFor('pharmacy'));
    expect(writes.printSettings?.headerLines).toEqual(['Sunrise Clinic', '12 MG Road, Pune', '+91 9876543210', '']);
    expect(writes.printSettings?.printerType).toBe('thermal');
    expect(writes.printSettings?.footerLines).toEqual(['Thank you', '']);
    expect(writes.profile?.pharmacy).toEqual({
      name: 'Sunrise Clinic',
      address: '12 MG Road, Pune',
      phone: '+91 9876543210',
    });
    // Another department's letterhead is left as it was.
    expect(writes.profile?.hospital).toEqual(profileOf('Sunrise Clinic').hospital);
  });

  it('keeps the fourth line and an ink/laser printer for the lab', () => {
    const settings = { ...defaultPrintSettingsFor('lab'), headerLines: ['', ' ', '', 'NABL 1234'] };
    const writes = enabledModuleWrites(profileOf('Sunrise Clinic'), 'lab', settings);
    expect(writes.printSettings?.headerLines).toEqual([
      'Sunrise Clinic',
      '12 MG Road, Pune',
      '+91 9876543210',
      'NABL 1234',
    ]);
    expect(writes.printSettings?.printerType).toBe('ink_laser');
  });

  it('leaves header lines and a letterhead the user already set', () => {
    const profile = profileOf('Sunrise Clinic');
    profile.pharmacy = { name: 'Sunrise Pharmacy', address: '', phone: '' };
    const settings = { ...defaultPrintSettingsFor('pharmacy'), headerLines: ['Sunrise Pharmacy', '', '', ''] };
    expect(enabledModuleWrites(profile, 'pharmacy', settings)).toEqual({ profile: null, printSettings: null });
  });

  it('fills nothing without an organisation name', () => {
    expect(enabledModuleWrites(profileOf('  '), 'lab', defaultPrintSettingsFor('lab'))).toEqual({
      profile: null,
      printSettings: null,
    });
  });
});

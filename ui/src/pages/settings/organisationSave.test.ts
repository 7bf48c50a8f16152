import { describe, expect, it } from 'vitest';
import { defaultInstallationProfile, type InstallationProfile } from '../../stores/profile';
import { organisationSave } from './organisationSave';

function profileWithLetterheads(): InstallationProfile {
  const profile = defaultInstallationProfile();
  profile.hospital = { name: 'Old Hospital', address: 'Old Street', phone: '+91 111' };
  profile.pharmacy = { name: 'Old Pharmacy', address: 'Pharm Street', phone: '+91 222' };
  profile.organization = {
    ...profile.organization,
    legalName: 'New Clinic',
    billingAddress: 'New Road',
    phone: '98765',
  };
  return profile;
}

describe('organisationSave', () => {
  it.each([
    ['reception', 'hospital'],
    ['reports', 'hospital'],
    ['pharmacy', 'pharmacy'],
    ['lab', 'lab'],
    [null, 'hospital'],
  ] as const)('%s writes the %s letterhead', (module, department) => {
    const { profile, headerLines } = organisationSave(profileWithLetterheads(), module, ['a', 'b', 'c', 'Reg. 42']);
    expect(profile[department]).toEqual({ name: 'New Clinic', address: 'New Road', phone: '+91 98765' });
    expect(headerLines).toEqual(['New Clinic', 'New Road', '+91 98765', 'Reg. 42']);
  });

  it('keeps the previous letterhead values for blank details', () => {
    const working = profileWithLetterheads();
    working.organization = { ...working.organization, legalName: '  ', billingAddress: '', phone: '' };
    const { profile, headerLines } = organisationSave(working, 'pharmacy', ['x', 'y', 'z', '']);
    expect(profile.pharmacy).toEqual({ name: 'Old Pharmacy', address: 'Pharm Street', phone: '+91 222' });
    expect(headerLines).toEqual(['Old Pharmacy', 'Pharm Street', '+91 222', '']);
    expect(profile.hospital.name).toBe('Old Hospital');
  });
});

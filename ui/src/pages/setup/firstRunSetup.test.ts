import { describe, expect, it } from 'vitest';
import { readStoredPrintSettings } from '../../print/printSettings';
import { defaultInstallationProfile, type InstallationProfile } from '../../stores/profile';
import { moduleAfterSetup, moduleAtStart } from './LoginGate';
import { clampTax, firstRunWrites, organisationIncomplete, toggleModule } from './firstRunSetup';

function filledProfile(): InstallationProfile {
  const profile = defaultInstallationProfile();
  profile.organization = {
    ...profile.organization,
    legalName: 'Sunrise Clinic',
    contactPerson: 'Dr. Mehta',
    email: 'desk@sunrise.example',
    phone: '9876543210',
    billingAddress: '12 MG Road, Pune',
    state: 'Maharashtra',
    postalCode: '411001',
  };
  return profile;
}

describe('clampTax', () => {
  it.each([
    ['5', 5],
    ['12.5', 12.5],
    ['0.01', 0.01],
    ['150', 100],
    ['-3', 0],
    ['', 0],
    ['abc', 0],
    ['  ', 0],
  ])('%j → %d', (text, expected) => {
    expect(clampTax(text)).toBe(expected);
  });
});

describe('organisationIncomplete', () => {
  it('accepts complete details, with tax id optional', () => {
    expect(organisationIncomplete(filledProfile().organization)).toBe(false);
  });

  it.each(['legalName', 'contactPerson', 'email', 'phone', 'billingAddress', 'state', 'postalCode'] as const)(
    'refuses a blank %s',
    (field) => {
      const org = { ...filledProfile().organization, [field]: '   ' };
      expect(organisationIncomplete(org)).toBe(true);
    },
  );
});

describe('module choice', () => {
  it('keeps the order modules were added in', () => {
    let chosen: string[] = toggleModule(['reception'], 'lab');
    chosen = toggleModule(chosen, 'pharmacy');
    expect(chosen).toEqual(['reception', 'lab', 'pharmacy']);
    expect(toggleModule(chosen, 'reception')).toEqual(['lab', 'pharmacy']);
  });

  it.each([
    [['pharmacy', 'lab'], true, 'pharmacy'],
    [['lab', 'pharmacy'], true, 'pharmacy'],
    [['lab', 'pharmacy'], false, 'lab'],
    [['reception', 'lab'], true, 'reception'],
  ])('enabled %j with import %s signs in as %s', (enabled, asked, expected) => {
    expect(moduleAfterSetup(enabled, asked)).toBe(expected);
  });
});

describe('moduleAtStart', () => {
  it.each([
    [['pharmacy', 'reception'], 'reception', 'reception'],
    [['pharmacy', 'reception'], null, 'pharmacy'],
    // A module disabled since the window last signed in to it is not opened again.
    [['pharmacy', 'reception'], 'lab', 'pharmacy'],
  ])('enabled %j, this window was in %s: opens %s', (enabled, remembered, expected) => {
    expect(moduleAtStart(enabled, remembered)).toBe(expected);
  });
});

describe('firstRunWrites', () => {
  it('fills only the letterheads of the enabled modules', () => {
    const writes = firstRunWrites(filledProfile(), ['lab'], false);
    expect(writes.profile.lab).toEqual({
      name: 'Sunrise Clinic',
      address: '12 MG Road, Pune',
      phone: '+91 9876543210',
    });
    expect(writes.profile.hospital).toEqual({ name: '', address: '', phone: '' });
    expect(writes.profile.pharmacy).toEqual({ name: '', address: '', phone: '' });
  });

  it('writes one print record per module: ink/laser for lab, thermal otherwise, with the header lines', () => {
    const writes = firstRunWrites(filledProfile(), ['reception', 'pharmacy', 'lab'], false);
    const byModule = Object.fromEntries(writes.printSettings.map((w) => [w.module, w.settings]));
    expect(byModule.reception.printerType).toBe('thermal');
    expect(byModule.pharmacy.printerType).toBe('thermal');
    expect(byModule.lab.printerType).toBe('ink_laser');
    for (const module of ['reception', 'pharmacy', 'lab']) {
      expect(byModule[module].headerLines).toEqual(['Sunrise Clinic', '12 MG Road, Pune', '+91 9876543210', '']);
      expect(byModule[module].footerLines).toEqual(['Thank you', '']);
    }
    expect(writes.profile.hospital.name).toBe('Sunrise Clinic');
    expect(writes.profile.pharmacy.name).toBe('Sunrise Clinic');
  });

  it('stores long header lines uncut; the print engine cuts them on load', () => {
    const profile = filledProfile();
    profile.organization.billingAddress = 'A'.repeat(60);
    const [{ module, settings }] = firstRunWrites(profile, ['reception'], false).printSettings;
    expect(settings.headerLines[1]).toHaveLength(60);
    const storage = new Map<string, string>([[`kalvix-lite:print-settings:${module}`, JSON.stringify(settings)]]);
    const loaded = readStoredPrintSettings(module, { getItem: (k) => storage.get(k) ?? null });
    expect(loaded.headerLines[1]).toHaveLength(32);
  });

  it.each([
    [['pharmacy', 'lab'], true, true],
    [['reception', 'lab'], true, false],
    [['pharmacy'], false, false],
  ])('enabled %j, import asked %s → open import %s', (enabled, asked, expected) => {
    expect(firstRunWrites(filledProfile(), enabled, asked).openLegacyImport).toBe(expected);
  });
});

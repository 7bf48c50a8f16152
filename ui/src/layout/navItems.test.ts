import { describe, expect, it } from 'vitest';
import { isNavItemActive, NAV_ITEMS, visibleNavItems } from './navItems';

const ALL_ON = { lab: true, xray: true, usg: true };
const labels = (module: string, switches = ALL_ON) => visibleNavItems(module, switches).map((i) => i.label);

describe('menu', () => {
  it('has 37 entries', () => {
    expect(NAV_ITEMS).toHaveLength(37);
  });

  it.each([
    [
      'reception',
      [
        'Dashboard',
        'OP Registration',
        'IP Admissions',
        'Billing',
        'Form 25.C',
        'Patients',
        'Doctors',
        'Reports',
        'Audit Log',
        'Settings',
        'Help',
        'About',
      ],
    ],
    [
      'pharmacy',
      [
        'Dashboard',
        'POS / Billing',
        'Sales History',
        'Purchases / GRN',
        'Purchase History',
        'Inventory',
        'Pharmacy Audit',
        'Orders',
        'Suppliers',
        'Patients',
        'Doctors',
        'Reports',
        'Settings',
        'Help',
        'About',
      ],
    ],
    [
      'lab',
      [
        'Dashboard',
        'Lab Orders & Reports',
        'Lab Payments',
        'X-Ray Orders',
        'X-Ray Payments',
        'USG Orders',
        'USG Payments',
        'Patients',
        'Doctors',
        'Admin Reports',
        'Audit Log',
        'Settings',
        'Help',
        'About',
      ],
    ],
    [
      'reports',
      ['Dashboard', 'Reports', 'Reception Audit', 'Pharmacy Audit', 'Lab Audit', 'Settings', 'Help', 'About'],
    ],
  ])('%s sees its entries in order', (module, expected) => {
    expect(labels(module)).toEqual(expected);
  });

  it.each([
    [{ lab: false, xray: true, usg: true }, ['Lab Orders & Reports', 'Lab Payments']],
    [{ lab: true, xray: false, usg: true }, ['X-Ray Orders', 'X-Ray Payments']],
    [{ lab: true, xray: true, usg: false }, ['USG Orders', 'USG Payments']],
  ])('lab switches %o hide %o and nothing else', (switches, hidden) => {
    const shown = labels('lab', switches);
    for (const label of hidden) expect(shown).not.toContain(label);
    expect(shown).toHaveLength(labels('lab').length - hidden.length);
    expect(shown).toContain('Admin Reports');
    expect(shown).toContain('Audit Log');
  });

  it('switches do not touch other modules', () => {
    expect(labels('reception', { lab: false, xray: false, usg: false })).toEqual(labels('reception'));
  });
});

describe('highlight', () => {
  const item = (module: string, label: string) => visibleNavItems(module, ALL_ON).find((i) => i.label === label)!;

  it.each([
    ['reception', 'Billing', '/billing/reports', true],
    ['reception', 'Reports', '/billing/reports', true],
    ['reception', 'Billing', '/billing', true],
    ['reception', 'Reports', '/billing', false],
    ['lab', 'Lab Orders & Reports', '/lab/payments', true],
    ['lab', 'Lab Payments', '/lab/payments', true],
    ['lab', 'Lab Orders & Reports', '/laboratory', false],
    ['reception', 'Dashboard', '/dashboard', true],
    ['reception', 'Dashboard', '/settings', false],
  ])('%s "%s" on %s → %s', (module, label, path, expected) => {
    expect(isNavItemActive(item(module, label), path)).toBe(expected);
  });
});

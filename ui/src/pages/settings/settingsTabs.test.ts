import { describe, expect, it } from 'vitest';
import {
  SETTINGS_TAB_IDS,
  defaultPrinterSubTab,
  isTabBodyRendered,
  isTabButtonShown,
  resolveSettingsTab,
} from './settingsTabs';

describe('tab buttons per module', () => {
  it.each([
    ['reception', ['organisation', 'printer', 'backup', 'export', 'reset_data', 'admin']],
    ['pharmacy', ['organisation', 'printer', 'import_old_data', 'backup', 'export', 'reset_data', 'admin']],
    ['lab', ['organisation', 'printer', 'lab_setup', 'backup', 'export', 'reset_data', 'admin']],
    ['reports', ['printer']],
  ])('%s', (module, expected) => {
    expect(SETTINGS_TAB_IDS.filter((t) => isTabButtonShown(t, module))).toEqual(expected);
  });

  it('never shows the network tab', () => {
    for (const module of ['reception', 'pharmacy', 'lab', 'reports']) {
      expect(isTabButtonShown('network', module)).toBe(false);
    }
  });
});

describe('requested tab', () => {
  it.each([
    // [requested, module, tab, lab sub-tab, import sub-tab]
    [undefined, 'reception', 'organisation', 'lab_technician', 'opening_stock'],
    [undefined, 'reports', 'printer', 'lab_technician', 'opening_stock'],
    ['network', 'lab', 'organisation', 'lab_technician', 'opening_stock'],
    ['network', 'reports', 'printer', 'lab_technician', 'opening_stock'],
    ['admin', 'reception', 'admin', 'lab_technician', 'opening_stock'],
    ['backup', 'reports', 'backup', 'lab_technician', 'opening_stock'],
    ['manage_usg_tests', 'lab', 'lab_setup', 'manage_usg_tests', 'opening_stock'],
    ['manage_lab_tests', 'pharmacy', 'lab_setup', 'manage_lab_tests', 'opening_stock'],
    // Both hand-offs into the old-stock import open it.
    ['import_old_data', 'pharmacy', 'import_old_data', 'lab_technician', 'opening_stock'],
    ['opening_stock', 'pharmacy', 'import_old_data', 'lab_technician', 'opening_stock'],
    ['legacy_sales', 'pharmacy', 'import_old_data', 'lab_technician', 'legacy_sales'],
    ['no_such_tab', 'lab', 'organisation', 'lab_technician', 'opening_stock'],
    [42, 'lab', 'organisation', 'lab_technician', 'opening_stock'],
  ])('%s for %s', (requested, module, tab, labSubTab, importSubTab) => {
    expect(resolveSettingsTab(requested, module)).toEqual({ tab, labSubTab, importSubTab });
  });
});

describe('bodies', () => {
  it.each([
    ['lab_setup', 'lab', true],
    ['lab_setup', 'pharmacy', false],
    ['import_old_data', 'pharmacy', true],
    ['import_old_data', 'lab', false],
    ['backup', 'reports', true],
    ['admin', 'reports', true],
  ] as const)('%s for %s → %s', (tab, module, expected) => {
    expect(isTabBodyRendered(tab, module)).toBe(expected);
  });

  it('printer sub-tab starts at billing, or reports for the reports module', () => {
    expect(defaultPrinterSubTab('pharmacy')).toBe('billing');
    expect(defaultPrinterSubTab('reports')).toBe('reports');
  });
});

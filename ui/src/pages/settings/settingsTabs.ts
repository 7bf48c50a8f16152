// Tab identifiers of the Settings page and the rules for which tab a visit opens.

export type SettingsTabId =
  | 'organisation'
  | 'printer'
  | 'lab_setup'
  | 'import_old_data'
  | 'backup'
  | 'export'
  | 'reset_data'
  | 'admin'
  | 'network';

export type PrinterSubTab = 'billing' | 'reports';
export type ImportSubTab = 'opening_stock' | 'legacy_sales';

/** Tab buttons in bar order; `network` has no button and is never selected. */
export const SETTINGS_TAB_IDS: SettingsTabId[] = [
  'organisation',
  'printer',
  'lab_setup',
  'import_old_data',
  'backup',
  'export',
  'reset_data',
  'admin',
];

export const SETTINGS_TAB_LABELS: Record<Exclude<SettingsTabId, 'network'>, string> = {
  organisation: 'Organisation',
  printer: 'Printer',
  lab_setup: 'Lab Setup',
  import_old_data: 'Import Old Data',
  backup: 'Backup & Restore',
  export: 'Export Data',
  reset_data: 'Reset Data',
  admin: 'Admin',
};

/** Sub-tabs of Lab Setup, in bar order; the first is the default. */
export const LAB_SETUP_TABS = [
  { id: 'lab_technician', label: 'Lab Technician' },
  { id: 'lab_modules', label: 'Lab Modules' },
  { id: 'manage_lab_tests', label: 'Manage Lab Tests' },
  { id: 'manage_xray_tests', label: 'Manage X-Ray Tests' },
  { id: 'manage_usg_tests', label: 'Manage USG Tests' },
] as const;
export type LabSetupSubTab = (typeof LAB_SETUP_TABS)[number]['id'];

export const IMPORT_SUB_TABS: { id: ImportSubTab; label: string }[] = [
  { id: 'opening_stock', label: 'Import Old Stock' },
  { id: 'legacy_sales', label: 'Import Legacy Sales History' },
];

export const PRINTER_SUB_TABS: { id: PrinterSubTab; label: string }[] = [
  { id: 'billing', label: 'Billing printer' },
  { id: 'reports', label: 'Reports printer' },
];

/** Whether a requested settings tab is one of the Lab Setup sub-tabs. */
export function isLabSetupTab(value: unknown): value is LabSetupSubTab {
  return typeof value === 'string' && LAB_SETUP_TABS.some((tab) => tab.id === value);
}

function isImportSubTab(value: unknown): value is ImportSubTab {
  return value === 'opening_stock' || value === 'legacy_sales';
}

/** Whether the tab's button is shown to the signed-in module. */
export function isTabButtonShown(tab: SettingsTabId, module: string | null | undefined): boolean {
  switch (tab) {
    case 'printer':
      return true;
    case 'lab_setup':
      return module === 'lab';
    case 'import_old_data':
      return module === 'pharmacy';
    case 'network':
      return false;
    default:
      return module !== 'reports';
  }
}

/**
 * Whether a selected tab draws its body. Any tab reached by a hand-off draws,
 * except the two that belong to one module's data.
 */
export function isTabBodyRendered(tab: SettingsTabId, module: string | null | undefined): boolean {
  if (tab === 'lab_setup') return module === 'lab';
  if (tab === 'import_old_data') return module === 'pharmacy';
  return true;
}

export function defaultSettingsTab(module: string | null | undefined): SettingsTabId {
  return module === 'reports' ? 'printer' : 'organisation';
}

export function defaultPrinterSubTab(module: string | null | undefined): PrinterSubTab {
  return module === 'reports' ? 'reports' : 'billing';
}

export interface TabSelection {
  tab: SettingsTabId;
  labSubTab: LabSetupSubTab;
  importSubTab: ImportSubTab;
}

/** Reads a requested `tab` hand-off (a main tab or a sub-tab id) into a selection. */
export function resolveSettingsTab(requested: unknown, module: string | null | undefined): TabSelection {
  const selection: TabSelection = {
    tab: defaultSettingsTab(module),
    labSubTab: 'lab_technician',
    importSubTab: 'opening_stock',
  };
  if (typeof requested !== 'string' || requested === '' || requested === 'network') return selection;
  if (isLabSetupTab(requested)) return { ...selection, tab: 'lab_setup', labSubTab: requested };
  if (isImportSubTab(requested)) return { ...selection, tab: 'import_old_data', importSubTab: requested };
  if ((SETTINGS_TAB_IDS as string[]).includes(requested)) {
    return { ...selection, tab: requested as SettingsTabId };
  }
  // An unknown id selects no known body; fall back to the module's first tab
  // rather than an empty page.
  return selection;
}

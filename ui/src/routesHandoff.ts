// Route hand-off state, local-storage keys and window events of the interface.
// Screens pass context to each other only through these, so the names live in
// one place.

/** State objects that a screen may pass with a navigation, by target route. */
export interface SettingsHandoff {
  tab?: string;
}
export interface BillingHandoff {
  sourceType?: 'OP' | 'IP';
  sourceId?: string;
  patientId?: string;
}
export interface PurchaseHistoryHandoff {
  purchaseId?: string;
}
export interface PaymentsHandoff {
  selectedInvoiceId?: string | null;
}
export interface LabReportHandoff {
  note?: string;
}
export interface GrnHandoff {
  addProductToGrn?: unknown;
}
export interface PosHandoff {
  addProduct?: { id: string; qty: number; batchId?: string | null };
}
export interface InventoryHandoff {
  selectedId?: string;
  globalSearch?: string;
}
export interface DoctorsHandoff {
  selectedId?: string;
}
export interface SalesHistoryHandoff {
  billNumber?: string;
  saleId?: string;
}

/** Reads a hand-off state object without trusting its shape. */
export function readHandoff<T extends object>(state: unknown): Partial<T> {
  return state && typeof state === 'object' && !Array.isArray(state) ? (state as Partial<T>) : {};
}

export const STORAGE_KEYS = {
  installationProfile: 'kalvix-lite:installation-profile',
  printSettingsPrefix: 'kalvix-lite:print-settings:',
  labModuleSettings: 'kalvix-lite:lab-module-settings',
  labTechnicianSettings: 'kalvix-lite:lab-technician-settings',
  backupReminderDismissed: 'kalvix-lite:reminder:backup-dismissed',
  openLegacyImport: 'kalvix-lite:open-legacy-import',
  auth: 'kalvix-lite-auth',
  theme: 'kalvix-lite-theme',
  /** Per-window session storage, not local storage. */
  posDraftSession: 'kalvix-lite-pos-draft-session',
} as const;

export const WINDOW_EVENTS = {
  enabledModulesChanged: 'kalvix-lite:enabled-modules-changed',
  installationProfileChanged: 'kalvix-lite:installation-profile-changed',
  labModuleSettingsChanged: 'kalvix-lite:lab-module-settings-changed',
} as const;

import { useEffect } from 'react';
import { create } from 'zustand';
import { useSessionStore } from '../stores/session';
import {
  defaultPrintSettingsFor,
  normalizePrintSettings,
  readStoredPrintSettings,
  writeStoredPrintSettings,
  type PrintSettings,
} from './printSettings';

// One store so that every form and preview editing the signed-in module's record sees each
// change at once (the printer form and the letterhead card sit side by side in Settings).
interface PrintSettingsState {
  /** Module whose record is loaded; undefined before the first load. */
  module: string | null | undefined;
  settings: PrintSettings;
  load: (module: string | null) => void;
  updateSettings: (patch: Partial<PrintSettings>) => void;
  resetSettings: () => void;
}

export const usePrintSettingsStore = create<PrintSettingsState>()((set, get) => ({
  module: undefined,
  settings: defaultPrintSettingsFor(null),
  load: (module) => set({ module, settings: readStoredPrintSettings(module) }),
  updateSettings: (patch) => {
    const { module, settings } = get();
    const next = normalizePrintSettings({ ...settings, ...patch, source: 'installation' });
    writeStoredPrintSettings(module ?? null, next);
    set({ settings: next });
  },
  resetSettings: () => {
    const { module } = get();
    const next = normalizePrintSettings(defaultPrintSettingsFor(module ?? null));
    writeStoredPrintSettings(module ?? null, next);
    set({ settings: next });
  },
}));

export interface UsePrintSettings {
  settings: PrintSettings;
  loading: false;
  updateSettings: (patch: Partial<PrintSettings>) => void;
  resetSettings: () => void;
}

/** The print settings of the signed-in module (the `default` record when nobody is). */
export function usePrintSettings(): UsePrintSettings {
  const module = useSessionStore((s) => s.user?.username ?? null);
  const state = usePrintSettingsStore();
  const stale = state.module !== module;
  useEffect(() => {
    if (usePrintSettingsStore.getState().module !== module) {
      usePrintSettingsStore.getState().load(module);
    }
  }, [module]);
  // Until the effect runs, answer with the right module's record rather than the last one.
  const settings = stale ? readStoredPrintSettings(module) : state.settings;
  const ensureLoaded = () => {
    if (usePrintSettingsStore.getState().module !== module) {
      usePrintSettingsStore.getState().load(module);
    }
  };
  return {
    settings,
    loading: false,
    updateSettings: (patch) => {
      ensureLoaded();
      usePrintSettingsStore.getState().updateSettings(patch);
    },
    resetSettings: () => {
      ensureLoaded();
      usePrintSettingsStore.getState().resetSettings();
    },
  };
}

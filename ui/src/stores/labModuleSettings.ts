// Menu switches of the lab module: which of the lab, X-ray and USG entries it shows.

import { useCallback, useEffect, useState } from 'react';

export const LAB_MODULE_SETTINGS_KEY = 'kalvix-lite:lab-module-settings';
export const LAB_MODULE_SETTINGS_CHANGED_EVENT = 'kalvix-lite:lab-module-settings-changed';

export interface LabModuleSettings {
  lab: boolean;
  xray: boolean;
  usg: boolean;
}

export const DEFAULT_LAB_MODULE_SETTINGS: LabModuleSettings = { lab: true, xray: true, usg: true };

export function loadLabModuleSettings(): LabModuleSettings {
  try {
    const raw = window.localStorage.getItem(LAB_MODULE_SETTINGS_KEY);
    if (raw === null) return { ...DEFAULT_LAB_MODULE_SETTINGS };
    const stored: unknown = JSON.parse(raw);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored))
      return { ...DEFAULT_LAB_MODULE_SETTINGS };
    const out = { ...DEFAULT_LAB_MODULE_SETTINGS };
    for (const key of ['lab', 'xray', 'usg'] as const) {
      const value = (stored as Record<string, unknown>)[key];
      if (typeof value === 'boolean') out[key] = value;
    }
    return out;
  } catch {
    return { ...DEFAULT_LAB_MODULE_SETTINGS };
  }
}

export function saveLabModuleSettings(settings: LabModuleSettings): void {
  window.localStorage.setItem(LAB_MODULE_SETTINGS_KEY, JSON.stringify(settings));
  window.dispatchEvent(new Event(LAB_MODULE_SETTINGS_CHANGED_EVENT));
}

/** The switches, kept in step with saves from anywhere (this window's event or another's storage). */
export function useLabModuleSettings(): {
  settings: LabModuleSettings;
  saveSettings: (settings: LabModuleSettings) => void;
} {
  const [settings, setSettings] = useState<LabModuleSettings>(loadLabModuleSettings);

  useEffect(() => {
    const reload = () => setSettings(loadLabModuleSettings());
    window.addEventListener(LAB_MODULE_SETTINGS_CHANGED_EVENT, reload);
    window.addEventListener('storage', reload);
    return () => {
      window.removeEventListener(LAB_MODULE_SETTINGS_CHANGED_EVENT, reload);
      window.removeEventListener('storage', reload);
    };
  }, []);

  const saveSettings = useCallback((next: LabModuleSettings) => {
    saveLabModuleSettings(next);
    setSettings({ ...next });
  }, []);

  return { settings, saveSettings };
}

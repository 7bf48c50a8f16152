// The lab technician who signs this computer's lab reports: kept in local storage only.

import { useCallback, useEffect, useRef, useState } from 'react';
import { STORAGE_KEYS } from '../routesHandoff';

export interface LabTechnicianSettings {
  name: string;
  qualification: string;
  /** The signature image as a data URL. */
  signatureDataUrl: string | null;
}

export const DEFAULT_LAB_TECHNICIAN: LabTechnicianSettings = { name: '', qualification: '', signatureDataUrl: null };

/** The stored record over the defaults; the defaults when nothing readable is stored. */
export function readLabTechnicianSettings(): LabTechnicianSettings {
  try {
    const raw = window.localStorage.getItem(STORAGE_KEYS.labTechnicianSettings);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return { ...DEFAULT_LAB_TECHNICIAN };
    const stored = parsed as Record<string, unknown>;
    return {
      name: typeof stored.name === 'string' ? stored.name : '',
      qualification: typeof stored.qualification === 'string' ? stored.qualification : '',
      signatureDataUrl: typeof stored.signatureDataUrl === 'string' ? stored.signatureDataUrl : null,
    };
  } catch {
    return { ...DEFAULT_LAB_TECHNICIAN };
  }
}

function write(settings: LabTechnicianSettings): void {
  try {
    window.localStorage.setItem(STORAGE_KEYS.labTechnicianSettings, JSON.stringify(settings));
  } catch (err) {
    console.error('Failed to store the lab technician details:', err);
  }
}

/** The technician record: read once, written back whole after every change. */
export function useLabTechnicianSettings(): {
  settings: LabTechnicianSettings;
  updateSettings: (patch: Partial<LabTechnicianSettings>) => void;
  resetSettings: () => void;
} {
  const [settings, setSettings] = useState<LabTechnicianSettings>(readLabTechnicianSettings);
  const current = useRef(settings);
  current.current = settings;
  useEffect(() => {
    write(current.current);
  }, [settings]);
  const updateSettings = useCallback((patch: Partial<LabTechnicianSettings>) => {
    setSettings((s) => ({ ...s, ...patch }));
  }, []);
  const resetSettings = useCallback(() => setSettings({ ...DEFAULT_LAB_TECHNICIAN }), []);
  return { settings, updateSettings, resetSettings };
}

import { create } from 'zustand';

// Defined here, not beside the route rules: the rules and the screen table read the module ids
// from the store, so the store (which every screen reads) imports no screen.
export type ModuleId = 'reception' | 'pharmacy' | 'lab' | 'reports';

/** Modules offered by the module tabs, first-run setup and the Admin panel, in this order. */
export const MODULE_IDS = ['reception', 'pharmacy', 'lab'] as const satisfies readonly ModuleId[];
export type ClinicalModuleId = (typeof MODULE_IDS)[number];

export const MODULE_LABELS: Record<ModuleId, string> = {
  reception: 'Reception',
  pharmacy: 'Pharmacy',
  lab: 'Lab',
  reports: 'Reports',
};

export function moduleLabel(module: string): string {
  return (MODULE_LABELS as Record<string, string>)[module] ?? module;
}

export function isClinicalModule(value: unknown): value is ClinicalModuleId {
  return typeof value === 'string' && (MODULE_IDS as readonly string[]).includes(value);
}

export interface SessionUser {
  /** The signed-in module id. */
  username: string;
}

interface SessionState {
  user: SessionUser | null;
  login: (username: string) => void;
  logout: () => void;
}

// The window's session storage keeps the module this window works in, so that a reload signs in
// to it again and stays on the page it showed; a new window or a new start has none.
export const SESSION_MODULE_KEY = 'kalvix-lite:session-module';

/** The module this window was signed in to before a reload, if any. */
export function rememberedModule(): string | null {
  try {
    return window.sessionStorage.getItem(SESSION_MODULE_KEY);
  } catch {
    return null;
  }
}

function rememberModule(module: string | null) {
  try {
    if (module) window.sessionStorage.setItem(SESSION_MODULE_KEY, module);
    else window.sessionStorage.removeItem(SESSION_MODULE_KEY);
  } catch {
    // Storage refused (private mode): a reload then opens the first enabled module.
  }
}

// Held in memory: every load of the web view signs in again.
export const useSessionStore = create<SessionState>()((set) => ({
  user: null,
  login: (username) => {
    rememberModule(username);
    set({ user: { username } });
  },
  logout: () => {
    rememberModule(null);
    set({ user: null });
  },
}));

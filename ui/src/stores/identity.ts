// The fixed identity of this installation. Purchasing, inventory, supplier, doctor and
// supplier-order screens send it to the backend as the acting user and facility.

import { create } from 'zustand';
import { createJSONStorage, persist, type StateStorage } from 'zustand/middleware';

export const IDENTITY_STORAGE_KEY = 'kalvix-lite-auth';
export const IDENTITY_STORE_VERSION = 3;
export const ORGANIZATION_ID = 'single-org';
export const MAIN_FACILITY_ID = 'main-facility';
export const MAIN_FACILITY_NAME = 'Main Facility';

export interface IdentityFacility {
  facilityId: string;
  isDefault: boolean;
}

export interface IdentityUser {
  id: string;
  name: string;
  phone: string;
  organizationId: string;
  organizationName: string;
  userTypeId: string | null;
  userTypeName: string;
  isSuperuser: boolean;
  facilities: IdentityFacility[];
  permissions: string[];
}

export const DEFAULT_IDENTITY: IdentityUser = {
  id: 'single-user',
  name: 'Owner',
  phone: '',
  organizationId: ORGANIZATION_ID,
  organizationName: 'Kalvix Lite',
  userTypeId: null,
  userTypeName: 'Owner',
  isSuperuser: true,
  facilities: [{ facilityId: MAIN_FACILITY_ID, isDefault: true }],
  permissions: ['*'],
};

export interface IdentityData {
  user: IdentityUser;
  activeFacilityId: string;
  activeFacilityName: string;
}

export interface IdentityState extends IdentityData {
  setUser: (user?: IdentityUser | null) => void;
  setFacility: (id: string, name: string) => void;
  logout: () => void;
  can: (resource: string, action: string) => boolean;
}

export function defaultIdentityData(): IdentityData {
  return {
    user: {
      ...DEFAULT_IDENTITY,
      facilities: DEFAULT_IDENTITY.facilities.map((f) => ({ ...f })),
      permissions: [...DEFAULT_IDENTITY.permissions],
    },
    activeFacilityId: MAIN_FACILITY_ID,
    activeFacilityName: MAIN_FACILITY_NAME,
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/**
 * Brings a stored identity state of any version to the current shape: an old state (below
 * version 2) whose user has no permission list is replaced by the defaults; any other keeps
 * its user and active facility, filling what is missing.
 */
export function migrateIdentityState(stored: unknown, version: number): IdentityData {
  const defaults = defaultIdentityData();
  if (!isRecord(stored)) return defaults;
  const user = isRecord(stored.user) ? stored.user : null;
  if (version < 2 && (!user || !Array.isArray(user.permissions))) return defaults;
  return {
    user: user ? ({ ...user } as unknown as IdentityUser) : defaults.user,
    activeFacilityId: nonEmptyText(stored.activeFacilityId) ? stored.activeFacilityId : MAIN_FACILITY_ID,
    activeFacilityName: nonEmptyText(stored.activeFacilityName) ? stored.activeFacilityName : MAIN_FACILITY_NAME,
  };
}

/** Permission check: the wildcard or "resource:action". */
export function userCan(user: IdentityUser | null | undefined, resource: string, action: string): boolean {
  const permissions = Array.isArray(user?.permissions) ? user!.permissions : [];
  return permissions.includes('*') || permissions.includes(`${resource}:${action}`);
}

// Local storage that reads unreadable JSON as "nothing stored" instead of failing hydration.
const safeLocalStorage: StateStorage = {
  getItem: (name) => {
    try {
      const raw = window.localStorage.getItem(name);
      if (raw === null) return null;
      JSON.parse(raw);
      return raw;
    } catch {
      return null;
    }
  },
  setItem: (name, value) => {
    try {
      window.localStorage.setItem(name, value);
    } catch {
      // storage full or unavailable: the identity stays in memory
    }
  },
  removeItem: (name) => {
    try {
      window.localStorage.removeItem(name);
    } catch {
      // ignore
    }
  },
};

export const useIdentityStore = create<IdentityState>()(
  persist(
    (set, get) => ({
      ...defaultIdentityData(),
      setUser: (user) => {
        const next = user ?? defaultIdentityData().user;
        const facilities = Array.isArray(next.facilities) ? next.facilities : [];
        const active = facilities.find((f) => f.isDefault) ?? facilities[0];
        set({
          user: next,
          activeFacilityId: active ? active.facilityId : MAIN_FACILITY_ID,
          activeFacilityName: active ? '' : MAIN_FACILITY_NAME,
        });
      },
      setFacility: (id, name) => set({ activeFacilityId: id, activeFacilityName: name }),
      logout: () => set(defaultIdentityData()),
      can: (resource, action) => userCan(get().user, resource, action),
    }),
    {
      name: IDENTITY_STORAGE_KEY,
      version: IDENTITY_STORE_VERSION,
      storage: createJSONStorage(() => safeLocalStorage),
      partialize: (state) => ({
        user: state.user,
        activeFacilityId: state.activeFacilityId,
        activeFacilityName: state.activeFacilityName,
      }),
      migrate: (persisted, version) => migrateIdentityState(persisted, version) as unknown as IdentityState,
      merge: (persisted, current) => ({ ...current, ...migrateIdentityState(persisted, IDENTITY_STORE_VERSION) }),
    },
  ),
);

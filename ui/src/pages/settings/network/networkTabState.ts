// The network tab's rules, apart from its drawing: roles, the poll interval in minutes, what a
// loaded status puts in the form, and when there is nothing to save.
import type { LanSyncStatus, SaveLanSyncConfigInput } from '../../../lib/commands/lanSync';

export type LanRole = 'unconfigured' | 'host' | 'client';

export interface LanRoleDescription {
  label: string;
  description: string;
  icon: 'server' | 'refresh';
}

export const LAN_ROLE_DESCRIPTIONS: Record<string, LanRoleDescription> = {
  reception: {
    label: 'Reception host',
    description: 'Owns registered patients and doctors and serves read-only copies.',
    icon: 'server',
  },
  pharmacy: { label: 'Pharmacy client', description: 'Mirrors the directory for local POS billing.', icon: 'refresh' },
  lab: { label: 'Lab client', description: 'Mirrors the directory for local lab orders.', icon: 'refresh' },
  reports: {
    label: 'Reports console',
    description:
      'Read-only reporting console. Connect it to the clinic Tailnet to view data hosted by the other modules.',
    icon: 'refresh',
  },
};

/** The role follows the module: reception hosts, every other module is a client. */
export function roleForModule(module: string | null): LanRole {
  if (!module) return 'unconfigured';
  return module === 'reception' ? 'host' : 'client';
}

/** Seconds shown as whole minutes (halves rounded up), at least 1. */
export function pollMinutesText(seconds: number): string {
  return String(Math.max(1, Math.floor(seconds / 60 + 0.5)));
}

/** The minutes typed, as whole seconds: not a number or 0 counts as 1, and at least 1. */
export function pollSecondsFromText(text: string): number {
  const minutes = Number(text);
  const usable = Number.isFinite(minutes) && minutes !== 0 ? minutes : 1;
  return Math.round(Math.max(1, usable) * 60);
}

export interface NetworkForm {
  module: string | null;
  role: LanRole;
  hostUrl: string;
  pollMinutes: string;
  saved: { hostUrl: string; pollMinutes: string };
}

export const INITIAL_FORM: NetworkForm = {
  module: null,
  role: 'unconfigured',
  hostUrl: '',
  pollMinutes: '1',
  saved: { hostUrl: '', pollMinutes: '1' },
};

/** The form after a status was loaded, saved or refreshed. */
export function formFromStatus(status: LanSyncStatus, signedInModule: string | null): NetworkForm {
  const module = status.moduleName ?? signedInModule ?? null;
  const hostUrl = status.hostUrl ?? '';
  const pollMinutes = pollMinutesText(status.pollIntervalSeconds);
  return { module, role: roleForModule(module), hostUrl, pollMinutes, saved: { hostUrl, pollMinutes } };
}

export function nothingToSave(form: NetworkForm, status: LanSyncStatus | null): boolean {
  return (
    form.hostUrl === form.saved.hostUrl && form.pollMinutes === form.saved.pollMinutes && Boolean(status?.configured)
  );
}

export function saveInput(form: NetworkForm): SaveLanSyncConfigInput {
  return {
    moduleName: form.module ?? '',
    hostUrl: form.role === 'client' ? form.hostUrl : null,
    pollIntervalSeconds: pollSecondsFromText(form.pollMinutes),
  };
}

export const HOST_SAVED_NOTICE = 'Tailscale host is ready. Restart the app if you changed its network connection.';
export const CLIENT_SAVED_NOTICE = 'Tailscale client settings saved. Patient and doctor sync is active.';
export const REFRESHED_NOTICE = 'Patients and doctors are up to date.';
export const INSTALLER_NOTICE =
  'The Tailscale installer has opened. Follow its prompts, then sign in and come back here.';
export const COPIED_NOTICE = 'Copied to clipboard.';

export const TAILSCALE_DOWNLOAD_URL = 'https://tailscale.com/download';
export const TAILSCALE_ENCRYPTION_URL = 'https://tailscale.com/kb/1504/encryption';

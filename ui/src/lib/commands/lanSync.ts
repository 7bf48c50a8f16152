// Typed calls of installation sync.
import { invokeCommand } from '../invoke';

/** What `get_lan_sync_status`, `save_lan_sync_config` and `sync_lan_now` answer. */
export interface LanSyncStatus {
  moduleName: string | null;
  machineRole: string;
  bindAddress: string | null;
  hostUrl: string | null;
  fallbackHostUrl: string | null;
  syncTransport: string;
  pollIntervalSeconds: number;
  lastSyncAt: string | null;
  lastError: string | null;
  configured: boolean;
  endpoint: string | null;
  tailscaleConnected: boolean;
  tailscaleInstalled: boolean;
  tailscaleUrl: string | null;
  patientCursor: string;
  doctorCursor: string;
}

export interface SaveLanSyncConfigInput {
  moduleName: string;
  hostUrl: string | null;
  pollIntervalSeconds: number | null;
}

export const getLanSyncStatus = () => invokeCommand<LanSyncStatus>('get_lan_sync_status');

export const saveLanSyncConfig = (input: SaveLanSyncConfigInput) =>
  invokeCommand<LanSyncStatus>('save_lan_sync_config', { input });

export const syncLanNow = () => invokeCommand<LanSyncStatus>('sync_lan_now');

export const installTailscale = () => invokeCommand<null>('install_tailscale');

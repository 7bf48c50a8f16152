import { create } from 'zustand';
import { errorText, inDesktopWindow, invokeHost } from '../../lib/invoke';
import { reloadWhenServingAgain } from '../../lib/restartInBrowser';
import { getDesktopPath, runDatabaseBackup } from '../../lib/commands/backup';
import {
  EMPTY_BACKUP_ERROR,
  downloadFailureMessage,
  friendlyUpdateMessage,
  isMandatoryUpdate,
  preUpdateBackupPath,
} from './updateMessages';

/** An update offered by the host's update service. */
export interface AvailableUpdate {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  /** The manifest entry as the service read it. */
  rawJson: unknown;
}

export interface DownloadProgress {
  downloadedBytes: number;
  totalBytes: number | null;
}

export type UpdateState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'up-to-date' }
  | { status: 'check-failed'; message: string }
  | { status: 'available'; update: AvailableUpdate; mandatory: boolean }
  | { status: 'backing-up'; update: AvailableUpdate; mandatory: boolean }
  | { status: 'downloading'; update: AvailableUpdate; mandatory: boolean; progress: DownloadProgress }
  | { status: 'update-failed'; update: AvailableUpdate; mandatory: boolean; message: string }
  | { status: 'restarting' };

export type UpdateStatus = UpdateState['status'];

interface HostUpdate {
  version?: unknown;
  currentVersion?: unknown;
  notes?: unknown;
  pubDate?: unknown;
  rawJson?: unknown;
}

interface HostProgress {
  state: 'idle' | 'downloading' | 'verifying' | 'ready' | 'installing' | 'error';
  downloaded?: number;
  total?: number | null;
  error?: string | null;
}

interface BackupFile {
  sizeBytes?: number;
}

export const PROGRESS_POLL_MS = 250;
const IDLE_REPORTS_ALLOWED = 20;

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : value === null || value === undefined ? null : String(value);
}

export function toAvailableUpdate(answer: HostUpdate): AvailableUpdate {
  return {
    version: text(answer.version) ?? '',
    currentVersion: text(answer.currentVersion) ?? '',
    date: text(answer.pubDate),
    body: text(answer.notes),
    rawJson: 'rawJson' in answer ? answer.rawJson : answer,
  };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

interface UpdaterStore {
  state: UpdateState;
  busy: boolean;
  checkForUpdates: () => Promise<void>;
  dismiss: () => void;
  downloadAndInstall: () => Promise<void>;
}

export const useUpdaterStore = create<UpdaterStore>()((set, get) => ({
  state: { status: 'idle' },
  busy: false,

  checkForUpdates: async () => {
    if (get().busy) return;
    set({ busy: true, state: { status: 'checking' } });
    try {
      const answer = await invokeHost<HostUpdate | null>('update_check');
      if (!answer) {
        set({ state: { status: 'up-to-date' } });
      } else {
        const update = toAvailableUpdate(answer);
        set({ state: { status: 'available', update, mandatory: isMandatoryUpdate(update.rawJson) } });
      }
    } catch (err) {
      console.error('Update check failed:', err);
      set({ state: { status: 'check-failed', message: friendlyUpdateMessage(err) } });
    } finally {
      set({ busy: false });
    }
  },

  dismiss: () => {
    const { status } = get().state;
    if (status === 'available' || status === 'update-failed') set({ state: { status: 'idle' } });
  },

  downloadAndInstall: async () => {
    const current = get().state;
    if (get().busy) return;
    if (current.status !== 'available' && current.status !== 'update-failed') return;
    const { update, mandatory } = current;
    set({ busy: true });
    try {
      // No update is downloaded, let alone installed, without a fresh copy of the data.
      set({ state: { status: 'backing-up', update, mandatory } });
      const desktop = await getDesktopPath();
      const backup = (await runDatabaseBackup(preUpdateBackupPath(desktop))) as BackupFile | null;
      if (!backup || !(typeof backup.sizeBytes === 'number' && backup.sizeBytes > 0)) {
        throw new Error(EMPTY_BACKUP_ERROR);
      }

      let progress: DownloadProgress = { downloadedBytes: 0, totalBytes: null };
      set({ state: { status: 'downloading', update, mandatory, progress } });
      await invokeHost('update_download');
      // The download runs in the host; a few early reports may still read idle.
      let idleReports = 0;
      for (;;) {
        const report = await invokeHost<HostProgress>('update_progress');
        if (report.state === 'error') throw errorText(report.error ?? 'Update download failed');
        progress = {
          downloadedBytes: typeof report.downloaded === 'number' ? report.downloaded : progress.downloadedBytes,
          totalBytes: typeof report.total === 'number' ? report.total : null,
        };
        set({ state: { status: 'downloading', update, mandatory, progress } });
        if (report.state === 'ready') break;
        if (report.state === 'idle' && ++idleReports > IDLE_REPORTS_ALLOWED) {
          throw 'The update download did not start';
        }
        await sleep(PROGRESS_POLL_MS);
      }

      await invokeHost('update_install');
      set({ state: { status: 'restarting' } });
      await invokeHost('relaunch');
      // The window reloads with the new program; a browser page loads again once it serves.
      if (!inDesktopWindow()) void reloadWhenServingAgain();
    } catch (err) {
      console.error('Update download/install failed:', err);
      set({ state: { status: 'update-failed', update, mandatory, message: downloadFailureMessage(err) } });
    } finally {
      set({ busy: false });
    }
  },
}));

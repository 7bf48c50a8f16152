// The report sources as the screens name and judge them: their labels, and the state a source's
// badge shows.
import type { BadgeVariant } from '../../components/Badge';
import type { ReportSourceStatus } from '../../lib/commands/reportSync';
import { parseDateValue } from '../../lib/dates';

export type SourceModule = 'reception' | 'pharmacy' | 'lab';

/** The source modules in their order, with their labels. */
export const SOURCE_MODULE_LABELS: ReadonlyArray<{ id: SourceModule; label: string }> = [
  { id: 'reception', label: 'Reception' },
  { id: 'pharmacy', label: 'Pharmacy' },
  { id: 'lab', label: 'Lab' },
];

/** The label of a source module, or the module itself. */
export function sourceModuleLabel(module: string): string {
  return SOURCE_MODULE_LABELS.find((m) => m.id === module)?.label ?? module;
}

export type SyncState = 'disabled' | 'never_synced' | 'error' | 'stale' | 'connected';

export const SYNC_STATUS_LABELS: Record<SyncState, string> = {
  disabled: 'Not configured',
  never_synced: 'Waiting for first sync',
  error: 'Error',
  stale: 'Stale / offline',
  connected: 'Connected',
};

export const SYNC_STATUS_VARIANTS: Record<SyncState, BadgeVariant> = {
  connected: 'success',
  stale: 'warning',
  error: 'danger',
  never_synced: 'info',
  disabled: 'neutral',
};

/** A source synced longer ago than this is stale. */
const STALE_AFTER_MS = 600_000;

/** The display state of a report source. */
export function sourceSyncState(
  status: Pick<ReportSourceStatus, 'enabled' | 'sourceUrl' | 'lastError' | 'lastSyncAt'>,
  now: number = Date.now(),
): SyncState {
  if (!status.enabled || !status.sourceUrl) return 'disabled';
  if (status.lastError) return 'error';
  if (!status.lastSyncAt) return 'never_synced';
  const at = parseDateValue(status.lastSyncAt);
  if (!at || Number.isNaN(at.getTime()) || now - at.getTime() > STALE_AFTER_MS) return 'stale';
  return 'connected';
}

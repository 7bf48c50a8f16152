// Typed calls of installation sync.
import { invokeCommand } from '../invoke';

/** The sync status; its fields are read defensively by the settings page. */
export const getLanSyncStatus = () => invokeCommand<Record<string, unknown>>('get_lan_sync_status');

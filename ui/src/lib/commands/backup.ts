// Typed calls of backups and restores.
import { invokeCommand } from '../invoke';

export interface BackupFile {
  fileName: string;
  path: string;
  sizeBytes: number;
  createdAt: string;
}

export const runDatabaseBackup = (destinationPath: string | null) =>
  invokeCommand<BackupFile>('run_database_backup', { destinationPath });

export const listDatabaseBackups = () => invokeCommand<BackupFile[]>('list_database_backups');

/** Replaces the database and relaunches the program; answers null just before it does. */
export const restoreDatabaseBackup = (backupPath: string) =>
  invokeCommand<null>('restore_database_backup', { backupPath });

export const getDesktopPath = () => invokeCommand<string>('get_desktop_path');

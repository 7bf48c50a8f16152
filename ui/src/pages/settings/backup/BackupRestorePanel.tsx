import { useState } from 'react';
import { Database, FolderOpen, RotateCcw, Save } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../../components/AlertStrip';
import { Button } from '../../../components/Button';
import { Card, SectionLabel } from '../../../components/Card';
import { Spinner } from '../../../components/Spinner';
import { formatBytes } from '../../../lib/formatBytes';
import { formatDateTime } from '../../../lib/format';
import { chooseOpenPath, chooseSavePath } from '../../../lib/fileDialogs';
import { errorText, inDesktopWindow } from '../../../lib/invoke';
import { reloadWhenServingAgain } from '../../../lib/restartInBrowser';
import { useLatestAnswer } from '../../../lib/useLatestAnswer';
import {
  listDatabaseBackups,
  restoreDatabaseBackup,
  runDatabaseBackup,
  type BackupFile,
} from '../../../lib/commands/backup';
import { fileNameOfPath, suggestedBackupFileName } from './backupTexts';
import './backup.css';

export type { BackupFile };

const DATABASE_FILTER = [{ name: 'Database', extensions: ['db'] }];
const IMPORT_LABEL = 'Import backup file...';

interface Row {
  key: string;
  path: string;
  title: string;
  subtitle: string;
}

/** Backup & Restore tab: save a backup anywhere, list local backups, restore one. */
export function BackupRestorePanel() {
  const [saving, setSaving] = useState(false);
  const [restoring, setRestoring] = useState(false);
  const [confirmPath, setConfirmPath] = useState<string | null>(null);
  const [imported, setImported] = useState<{ path: string; fileName: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // A place the backup was refused at (a file already there): the next attempt starts from it,
  // so that only the name needs changing.
  const [refusedPath, setRefusedPath] = useState<string | null>(null);

  const list = useLatestAnswer(
    () => listDatabaseBackups().then((answer): BackupFile[] => (Array.isArray(answer) ? answer : [])),
    [],
    { initial: [] as BackupFile[], keepOnFailure: true, onError: setError },
  );
  const backups = list.value;
  const loading = list.loading;
  const loadBackups = list.reload;

  const saveBackupAs = async () => {
    if (saving) return;
    let destination: string | null;
    try {
      destination = await chooseSavePath({
        title: 'Save Backup As',
        defaultPath: refusedPath ?? suggestedBackupFileName(),
        filters: DATABASE_FILTER,
      });
    } catch (err) {
      setError(errorText(err));
      return;
    }
    if (!destination) return;
    setSaving(true);
    setError(null);
    setNotice(null);
    try {
      const file = await runDatabaseBackup(destination);
      setRefusedPath(null);
      setNotice(`Backup saved to ${file.path}.`);
      void loadBackups();
    } catch (err) {
      setRefusedPath(destination);
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const importBackup = async () => {
    try {
      const path = await chooseOpenPath({ title: 'Import backup file', filters: DATABASE_FILTER });
      if (!path) return;
      setImported({ path, fileName: fileNameOfPath(path) });
      setConfirmPath(null);
      setError(null);
      setNotice(null);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const pressRestore = async (path: string) => {
    if (restoring) return;
    if (confirmPath !== path) {
      setConfirmPath(path);
      return;
    }
    setRestoring(true);
    setError(null);
    setNotice(null);
    try {
      await restoreDatabaseBackup(path);
      // The program restarts with the restored file. The window reloads itself; a browser
      // page loads again once the program serves again.
      if (!inDesktopWindow() && !(await reloadWhenServingAgain())) {
        setError('Kalvix Lite has not started again. Start it again and open the address it prints.');
        setRestoring(false);
        setConfirmPath(null);
      }
    } catch (err) {
      setError(errorText(err));
      setRestoring(false);
      setConfirmPath(null);
    }
  };

  const rows: Row[] = [];
  if (imported) {
    rows.push({
      key: `imported:${imported.path}`,
      path: imported.path,
      title: imported.fileName,
      subtitle: `Imported from ${imported.path}`,
    });
  }
  const listRows: Row[] = backups.map((b) => ({
    key: b.path,
    path: b.path,
    title: b.fileName,
    subtitle: `${formatDateTime(b.createdAt)} · ${formatBytes(b.sizeBytes)}`,
  }));

  return (
    <Card
      className="backup-panel"
      title="Backup & Restore"
      subtitle="Create a full-database backup file and save it somewhere safe such as a USB drive, shared folder, or another disk."
    >
      <div className="backup-panel__stack">
        {error ? <AlertStrip>{error}</AlertStrip> : notice ? <NoticeStrip>{notice}</NoticeStrip> : null}

        <div className="backup-panel__save">
          <Button variant="secondary" onClick={() => void saveBackupAs()} disabled={saving}>
            {saving ? <Spinner size={15} /> : <Save size={15} aria-hidden="true" />}
            Save Backup As...
          </Button>
          <p className="backup-panel__note">
            This creates a new backup file in the location you choose. Prefer a USB drive, external disk, or shared
            folder rather than this computer&apos;s own app-data storage.
          </p>
        </div>

        <section className="backup-panel__local" aria-label="Local backups">
          <div className="backup-panel__local-head">
            <SectionLabel>Local backups</SectionLabel>
            <button type="button" className="backup-panel__link" onClick={() => void importBackup()}>
              <FolderOpen size={14} aria-hidden="true" />
              {IMPORT_LABEL}
            </button>
          </div>
          <p className="backup-panel__note">
            {
              'Moving to a new machine: save a backup on the old one to a USB drive/shared folder, then on the new machine after a fresh install use '
            }
            {`"${IMPORT_LABEL}"`}
            {' to restore it directly -- no need to copy it into any particular folder first.'}
          </p>

          <ul className="backup-panel__rows">
            {rows.map((row) => (
              <BackupRow
                key={row.key}
                row={row}
                confirming={confirmPath === row.path}
                restoring={restoring}
                onRestore={() => void pressRestore(row.path)}
                onCancel={() => setConfirmPath(null)}
              />
            ))}
            {loading ? (
              <li className="backup-panel__empty">
                <Spinner size={16} /> Loading
              </li>
            ) : listRows.length === 0 && !imported ? (
              <li className="backup-panel__empty">
                No saved backup files have been imported or created from this screen yet.
              </li>
            ) : (
              listRows.map((row) => (
                <BackupRow
                  key={row.key}
                  row={row}
                  confirming={confirmPath === row.path}
                  restoring={restoring}
                  onRestore={() => void pressRestore(row.path)}
                  onCancel={() => setConfirmPath(null)}
                />
              ))
            )}
          </ul>
        </section>
      </div>
    </Card>
  );
}

function BackupRow({
  row,
  confirming,
  restoring,
  onRestore,
  onCancel,
}: {
  row: Row;
  confirming: boolean;
  restoring: boolean;
  onRestore: () => void;
  onCancel: () => void;
}) {
  return (
    <li className="backup-row">
      <div className="backup-row__main">
        <Database size={18} className="backup-row__icon" aria-hidden="true" />
        <div className="backup-row__text">
          <p className="backup-row__title">{row.title}</p>
          <p className="backup-row__subtitle">{row.subtitle}</p>
        </div>
        <Button
          size="sm"
          variant={confirming ? 'danger' : 'secondary'}
          disabled={restoring}
          onClick={onRestore}
          aria-label={confirming ? `Confirm & Restart App with ${row.title}` : `Restore ${row.title}`}
        >
          {confirming && restoring ? <Spinner size={14} /> : <RotateCcw size={14} aria-hidden="true" />}
          {confirming ? 'Confirm & Restart App' : 'Restore'}
        </Button>
      </div>
      {confirming && (
        <div className="backup-row__confirm" role="alert">
          <span>
            This replaces everything currently on this computer with this backup and restarts the app. This can&apos;t
            be undone.
          </span>
          <button type="button" className="backup-row__cancel" onClick={onCancel} disabled={restoring}>
            Cancel
          </button>
        </div>
      )}
    </li>
  );
}

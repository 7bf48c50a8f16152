import { useState } from 'react';
import { DatabaseBackup } from 'lucide-react';
import { useNavigate } from 'react-router-dom';
import { listDatabaseBackups } from '../../lib/commands/backup';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import {
  dismissBackupReminder,
  readBackupReminderDismissedUntil,
  shouldShowBackupReminder,
  type NewestBackup,
} from './backupReminder';
import { ReminderCard } from './ReminderCard';

const TITLE = 'Time to back up your data';

/** The monthly backup reminder above every page; decided once per mount. */
export function BackupReminderBanner() {
  const navigate = useNavigate();
  const [now] = useState(() => Date.now());
  const [dismissedUntil, setDismissedUntil] = useState(() => readBackupReminderDismissedUntil());
  const { value: backups } = useLatestAnswer(() => listDatabaseBackups(), [], {
    onError: (_text, err) => console.error('Failed to list database backups', err),
  });
  const newest: NewestBackup | null = Array.isArray(backups) && backups.length > 0 ? backups[0] : null;

  if (!shouldShowBackupReminder(now, dismissedUntil, newest)) return null;

  const dismiss = () => {
    const at = Date.now();
    dismissBackupReminder(at);
    setDismissedUntil(Number.POSITIVE_INFINITY);
  };

  return (
    <div className="backup-reminder-banner">
      <ReminderCard
        icon={<DatabaseBackup size={20} />}
        tone="blue"
        title={TITLE}
        text="Create a backup at least once a month and keep a copy on an external drive or shared folder."
        actionLabel="Open Backup & Restore"
        onAction={() => navigate('/settings', { state: { tab: 'backup' } })}
        onDismiss={dismiss}
      />
    </div>
  );
}

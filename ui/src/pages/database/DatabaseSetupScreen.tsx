import { useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, DatabaseZap, RefreshCw } from 'lucide-react';
import { Button, ProductLogo } from '../../components';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { getDatabaseStatus, retryDatabaseConnection } from '../../lib/commands/databaseSetup';
import { StartupWait } from '../eula/EulaScreen';
import {
  DATABASE_STATUS_UNAVAILABLE,
  fallbackDatabaseStatus,
  normalizeDatabaseStatus,
  type DatabaseStatus,
} from './databaseStatus';
import './database.css';

export interface DatabaseSetupScreenProps {
  status: DatabaseStatus | null | undefined;
  onRecovered: (status: DatabaseStatus) => void;
}

const CHECKLIST = [
  'Confirm the local service is installed and running.',
  'Confirm the SQLite database file exists and is readable.',
  'Verify any custom database path is set correctly.',
  'Retry after the local service finishes startup.',
  'Click retry here before signing in.',
];

/** Shown instead of sign-in while the database is not open; retries without a reload. */
export function DatabaseSetupScreen({ status, onRecovered }: DatabaseSetupScreenProps) {
  const [shown, setShown] = useState<DatabaseStatus>(
    () => status ?? fallbackDatabaseStatus(DATABASE_STATUS_UNAVAILABLE),
  );
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  const retry = async () => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const answer = normalizeDatabaseStatus(await retryDatabaseConnection(), shown);
      setShown(answer);
      if (answer.connected) onRecovered(answer);
    } catch (err) {
      setShown((prev) => ({ ...prev, connected: false, error: errorText(err) }));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return (
    <div className="db-screen">
      <main className="db-card" aria-labelledby="db-title">
        <header className="db-head">
          <div className="db-head__title-row">
            <ProductLogo size={40} alt="Kalvix Lite" />
            <span className="db-head__icon" aria-hidden="true">
              <DatabaseZap size={20} />
            </span>
            <h1 id="db-title" className="db-head__title">
              Local Database Setup Required
            </h1>
          </div>
          <p className="db-head__lead">
            Kalvix Lite is installed, but it cannot reach the local SQLite database or supporting local service yet.
            Confirm the local data files and service are available, then retry.
          </p>
        </header>

        <div className="db-warning" role="alert">
          <AlertTriangle size={18} className="db-warning__icon" aria-hidden="true" />
          <div>
            <p className="db-warning__title">Connection failed</p>
            <p className="db-warning__text">
              {shown.error || 'The local database or service is not reachable with the current configuration.'}
            </p>
          </div>
        </div>

        <div className="db-tiles">
          <div className="db-tile">
            <p className="db-tile__caption">Configured Database</p>
            <p className="db-tile__value db-tile__value--path">{shown.urlHint}</p>
          </div>
          <div className="db-tile">
            <p className="db-tile__caption">Startup Mode</p>
            <p className="db-tile__value">
              {shown.databaseUrlConfigured ? 'Custom database path configured' : 'Using default local SQLite path'}
            </p>
          </div>
        </div>

        <section className="db-checklist" aria-labelledby="db-checklist-title">
          <h2 id="db-checklist-title" className="db-checklist__title">
            Local startup checklist
          </h2>
          <ol className="db-checklist__list">
            {CHECKLIST.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ol>
        </section>

        <div className="db-actions">
          <Button variant="secondary" disabled={busy} onClick={() => void retry()}>
            <RefreshCw size={16} className={busy ? 'k-spin' : undefined} aria-hidden="true" />
            {busy ? 'Checking' : 'Retry Local Startup Check'}
          </Button>
        </div>
      </main>
    </div>
  );
}

/**
 * Second start-up gate: asks for the database status once and shows the setup screen until
 * the database is open; a recovery continues to the children without a reload.
 */
export function DatabaseGate({ children }: { children: ReactNode }) {
  // A failed call counts as a database that is not open, with the failure as its error.
  const {
    value: status,
    loading,
    setValue: setStatus,
  } = useLatestAnswer(
    () =>
      getDatabaseStatus().then(
        (answer) => normalizeDatabaseStatus(answer),
        (err: unknown) => fallbackDatabaseStatus(errorText(err)),
      ),
    [],
  );

  if (loading) return <StartupWait text="Checking local database..." />;
  if (!status || !status.connected) return <DatabaseSetupScreen status={status} onRecovered={setStatus} />;
  return <>{children}</>;
}

export default DatabaseSetupScreen;

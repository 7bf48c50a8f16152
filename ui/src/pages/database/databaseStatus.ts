// The state of the local database as the backend last saw it.

export interface DatabaseStatus {
  connected: boolean;
  databaseUrlConfigured: boolean;
  urlHint: string;
  error: string | null;
}

export const FALLBACK_DATABASE_URL_HINT = 'sqlite://<app-data>/kalvix-lite.db';
export const DATABASE_STATUS_UNAVAILABLE = 'Database status is unavailable.';

/** The status used when the backend could not be asked. */
export function fallbackDatabaseStatus(error: string): DatabaseStatus {
  return { connected: false, databaseUrlConfigured: false, urlHint: FALLBACK_DATABASE_URL_HINT, error };
}

/** Reads an answer of get_database_status / retry_database_connection defensively. */
export function normalizeDatabaseStatus(value: unknown, previous?: DatabaseStatus | null): DatabaseStatus {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return fallbackDatabaseStatus(DATABASE_STATUS_UNAVAILABLE);
  }
  const v = value as Record<string, unknown>;
  return {
    connected: v.connected === true,
    databaseUrlConfigured: v.databaseUrlConfigured === true,
    urlHint: typeof v.urlHint === 'string' ? v.urlHint : (previous?.urlHint ?? FALLBACK_DATABASE_URL_HINT),
    error: typeof v.error === 'string' ? v.error : null,
  };
}

export { DatabaseSetupScreen, DatabaseGate, type DatabaseSetupScreenProps } from './DatabaseSetupScreen';
export {
  fallbackDatabaseStatus,
  normalizeDatabaseStatus,
  FALLBACK_DATABASE_URL_HINT,
  DATABASE_STATUS_UNAVAILABLE,
  type DatabaseStatus,
} from './databaseStatus';

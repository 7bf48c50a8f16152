// Typed calls of the database status screen. Answers are normalised by databaseStatus.ts.
import { invokeCommand } from '../invoke';

export const getDatabaseStatus = () => invokeCommand<unknown>('get_database_status');

export const retryDatabaseConnection = () => invokeCommand<unknown>('retry_database_connection');

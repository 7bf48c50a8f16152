// Typed calls of the reset of local data.
import { invokeCommand } from '../invoke';

export interface ResetLocalDataResult {
  rowsRemoved: number;
  tablesReset: number;
}

export const resetLocalData = () => invokeCommand<ResetLocalDataResult>('reset_local_data');

// Typed calls of the EULA acceptance record. Answers are read defensively by the EULA store
// (a record on disk may have been edited), so they are typed as unknown here.
import { invokeCommand } from '../invoke';

export const getEulaAcceptance = () => invokeCommand<unknown>('get_eula_acceptance');

export const recordEulaAcceptance = (eulaVersion: string) =>
  invokeCommand<unknown>('record_eula_acceptance', { eulaVersion });

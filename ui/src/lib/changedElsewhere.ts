// A save refused because the record changed since its form was filled (another window or tab
// saved it first): the form keeps what was typed and says so, and the screen reads the stored
// record again, for when the user opens it again.
import { errorText } from './invoke';

const REFUSAL = /This (patient|doctor|supplier|product) was changed in another window\./;

/** Whether the save failed because the record had changed since the form loaded it. */
export function changedInAnotherWindow(err: unknown): boolean {
  return REFUSAL.test(errorText(err));
}

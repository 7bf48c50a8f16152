// A save refused because its record changed since the form was filled (another window or tab
// saved it first) is met alike on every screen that edits a patient, doctor, supplier or
// product: the form keeps what was typed, and the stamp it was filled with, so that saving again
// from it is refused again rather than written over the other change; the screen reads the
// stored record again, so that the record opened again shows that change and carries its fresh
// stamp; and the refusal's sentence is shown once that read is back (a screen's load may clear
// its error as it starts).
import { useMemo, useRef } from 'react';
import { changedInAnotherWindow } from './changedElsewhere';
import { errorText } from './invoke';

export interface ChangedElsewhereOptions {
  /** Reads the stored record (the list or the detail that fills the form) again. */
  reread: () => Promise<void> | void;
  /** Shows the refusal's sentence where the screen shows a save's failure. */
  show: (text: string) => void;
}

export interface ChangedElsewhere {
  /** Whether the form of record `id` is kept as typed: a load of that record leaves it alone. */
  keeps: (id: string | null | undefined) => boolean;
  /**
   * Takes a failed save of record `id` (null for a new record). A refusal as changed elsewhere
   * of an edit: keeps that record's form as typed, reads the record again, shows the sentence and
   * answers true. Any other failure answers false at once, for the screen to show as before.
   */
  refused: (id: string | null | undefined, err: unknown) => Promise<boolean>;
  /**
   * The form is filled from the stored record again (the record opened again, saved, another
   * chosen): answers whether a form kept as typed was let go.
   */
  release: () => boolean;
}

/** One way for a screen to meet a save refused as changed in another window. */
export function useChangedElsewhere(options: ChangedElsewhereOptions): ChangedElsewhere {
  const latest = useRef(options);
  latest.current = options;
  const kept = useRef<string | null>(null);
  return useMemo<ChangedElsewhere>(
    () => ({
      keeps: (id) => Boolean(id) && kept.current === id,
      refused: async (id, err) => {
        if (!id || !changedInAnotherWindow(err)) return false;
        kept.current = id;
        await latest.current.reread();
        latest.current.show(errorText(err));
        return true;
      },
      release: () => {
        const was = kept.current !== null;
        kept.current = null;
        return was;
      },
    }),
    [],
  );
}

import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../../lib/invoke';
import { usePrintPreparation } from '../../print/printingNow';

/** A page of a register read from the backend, and where the next one starts (null: none). */
export interface RowsPage<T, C> {
  rows: T[];
  next: C | null;
}

/**
 * A register read a page at a time: the first page as loaded with the report, the next when the
 * end of what is laid out comes near (`readMore`), and the rest at once before the page is
 * printed, so the paper holds every row.
 */
export function usePagedRows<T, C>(
  first: RowsPage<T, C>,
  readPage: (after: C, forPrint: boolean) => Promise<RowsPage<T, C>>,
) {
  const [rows, setRows] = useState<T[]>(first.rows);
  const [next, setNext] = useState<C | null>(first.next);
  const [failed, setFailed] = useState<string | null>(null);
  const state = useRef({ next: first.next, reading: null as Promise<void> | null, alive: true });
  useEffect(() => {
    const s = state.current;
    s.alive = true;
    return () => {
      s.alive = false;
    };
  }, []);

  // One read at a time; each starts after the page before it.
  const read = useCallback(
    (all: boolean): Promise<void> => {
      const s = state.current;
      if (s.reading) return all ? s.reading.then(() => read(true)) : s.reading;
      if (s.next === null) return Promise.resolve();
      s.reading = (async () => {
        try {
          do {
            const page = await readPage(s.next as C, all);
            if (!s.alive) return;
            s.next = page.next;
            setRows((r) => r.concat(page.rows));
            setNext(page.next);
          } while (all && s.next !== null);
        } catch (err) {
          if (s.alive) setFailed(errorText(err));
        } finally {
          s.reading = null;
        }
      })();
      return s.reading;
    },
    [readPage],
  );

  const readMore = useCallback(() => void read(false), [read]);
  const readAll = useCallback(() => read(true), [read]);
  usePrintPreparation(next !== null && !failed ? readAll : null);

  return { rows, more: next !== null && !failed, failed, readMore };
}

import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { errorText } from '../../lib/invoke';
import { usePrintPreparation } from '../../print/printingNow';

/** A page of a register read from the backend, and where the next one starts (null: none). */
export interface RowsPage<T, C> {
  rows: T[];
  next: C | null;
}

interface Register<T, C> {
  rows: T[];
  next: C | null;
  failed: string | null;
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
  const [shown, setShown] = useState<Register<T, C>>(() => ({ rows: first.rows, next: first.next, failed: null }));
  // What has been read, ahead of what is drawn: each page is added here, and what is drawn is
  // always all of it (a whole value, never an addition, so no render can leave a page out).
  const state = useRef({
    register: { rows: first.rows, next: first.next, failed: null } as Register<T, C>,
    reading: null as Promise<void> | null,
    alive: true,
  });
  useEffect(() => {
    const s = state.current;
    s.alive = true;
    return () => {
      s.alive = false;
    };
  }, []);

  // One read at a time; each starts after the page before it. A read for print reads the rest
  // and puts each page on the page before it goes on, so that once it is over every row read is
  // laid out, and it fails when a page cannot be read (a short register is not printed).
  const read = useCallback(
    (forPrint: boolean): Promise<void> => {
      const s = state.current;
      if (s.reading) return forPrint ? s.reading.then(() => read(true)) : s.reading;
      if (s.register.next === null) return Promise.resolve();
      if (s.register.failed && !forPrint) return Promise.resolve();
      const draw = () => {
        const register = s.register;
        if (forPrint) flushSync(() => setShown(register));
        else setShown(register);
      };
      s.reading = (async () => {
        try {
          do {
            const page = await readPage(s.register.next as C, forPrint);
            if (!s.alive) return;
            s.register = { rows: s.register.rows.concat(page.rows), next: page.next, failed: null };
            draw();
          } while (forPrint && s.register.next !== null);
        } catch (err) {
          if (!s.alive) return;
          s.register = { ...s.register, failed: errorText(err) };
          draw();
          if (forPrint) throw err;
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
  // Also after a failed page: the page's print tries the rest again.
  usePrintPreparation(shown.next !== null ? readAll : null);

  const more = shown.next !== null && !shown.failed;
  return { rows: shown.rows, more, whole: shown.next === null, failed: shown.failed, readMore };
}

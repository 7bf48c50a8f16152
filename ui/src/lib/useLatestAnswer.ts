// The one way a screen loads its data: loading, error, the answer, reload, and only the latest
// answer counts. A screen with a list, a report or a record to show calls this hook once per
// thing it loads instead of keeping its own loading flag, error and request counter.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DependencyList,
  type Dispatch,
  type SetStateAction,
} from 'react';
import { errorText } from './invoke';
import { createLatestGate } from './latest';

export interface LatestAnswerOptions<T> {
  /** The answer before the first one arrives, and after a failure. Default null. */
  initial?: T;
  /**
   * An as-you-type load: waits this many milliseconds before asking, and asks nothing when a
   * newer load has started meanwhile (the next key typed), so a word typed quickly asks once.
   */
  pauseMs?: number;
  /** False: nothing is asked (the answer goes back to `initial`). Default true. */
  enabled?: boolean;
  /** A failure keeps the last answer on screen instead of going back to `initial`. */
  keepOnFailure?: boolean;
  /** Runs with each answer that is shown (to follow a selection, fill a form, ...). */
  onAnswer?: (answer: T) => void;
  /**
   * Takes a failure's text instead of `error`: a page whose one alert strip also shows its
   * actions' failures, or a background load that only writes to the console.
   */
  onError?: (text: string, err: unknown) => void;
}

export interface LatestAnswer<T, V = T | null> {
  /** The answer of the latest load (`initial` before it arrives). */
  value: V;
  loading: boolean;
  /** The latest load's failure, as text; cleared when a load starts. */
  error: string | null;
  setValue: Dispatch<SetStateAction<V>>;
  setError: (error: string | null) => void;
  /** Loads again with the screen's current arguments. */
  reload: () => void;
  /**
   * Loads again and settles when that load has (it never rejects: its failure goes where every
   * failure goes), so a save can keep its button busy until the new list is there.
   */
  reloadAndWait: () => Promise<void>;
}

/**
 * Loads whenever `deps` change, and on `reload`. Only the latest load may change the screen:
 * an answer or failure that arrives after a newer load has started, or after the screen has
 * closed, is dropped. `load` gets a check that is true while its load is still the latest, so
 * a load of several steps can skip the rest once it is not.
 */
export function useLatestAnswer<T>(
  load: (isLatest: () => boolean) => Promise<T>,
  deps: DependencyList,
  options: LatestAnswerOptions<T> & { initial: T },
): LatestAnswer<T, T>;
export function useLatestAnswer<T>(
  load: (isLatest: () => boolean) => Promise<T>,
  deps: DependencyList,
  options?: LatestAnswerOptions<T>,
): LatestAnswer<T>;
export function useLatestAnswer<T>(
  load: (isLatest: () => boolean) => Promise<T>,
  deps: DependencyList,
  options: LatestAnswerOptions<T> = {},
): LatestAnswer<T, T | null> {
  const enabled = options.enabled ?? true;
  const [value, setValue] = useState<T | null>(() => options.initial ?? null);
  const [loading, setLoading] = useState(enabled);
  const [error, setError] = useState<string | null>(null);
  const gate = useRef(createLatestGate());
  // The latest render's load and options: `reload` from a handler asks with what the screen
  // shows now, the effect with what the render that changed `deps` had.
  const latest = useRef({ load, options });
  useLayoutEffect(() => {
    latest.current = { load, options };
  });

  const run = useCallback((): Promise<void> => {
    const { load: ask, options: opts } = latest.current;
    const isLatest = gate.current.begin();
    const initial = opts.initial ?? null;
    if (opts.enabled === false) {
      setValue(initial);
      setLoading(false);
      setError(null);
      return Promise.resolve();
    }
    setLoading(true);
    setError(null);
    let asked: Promise<T>;
    try {
      asked = opts.pauseMs ? afterPause(opts.pauseMs, isLatest, ask) : ask(isLatest);
    } catch (err) {
      asked = Promise.reject(err);
    }
    return asked.then(
      (answer) => {
        if (!isLatest()) return;
        setValue(answer);
        setLoading(false);
        opts.onAnswer?.(answer);
      },
      (err: unknown) => {
        if (!isLatest()) return;
        if (!opts.keepOnFailure) setValue(initial);
        setLoading(false);
        const text = errorText(err);
        if (opts.onError) opts.onError(text, err);
        else setError(text);
      },
    );
  }, []);

  useEffect(() => {
    void run();
    // `load` is a new closure on every render; the caller's deps say when it asks for something new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [...deps, enabled]);

  // A closed screen takes no more answers.
  useEffect(() => () => void gate.current.begin(), []);

  const reload = useCallback(() => void run(), [run]);
  return { value, loading, error, setValue, setError, reload, reloadAndWait: run };
}

/** Asks after the pause, unless a newer load started meanwhile (its answer is dropped anyway). */
function afterPause<T>(ms: number, isLatest: () => boolean, ask: (isLatest: () => boolean) => Promise<T>): Promise<T> {
  return new Promise<void>((resolve) => setTimeout(resolve, ms)).then(() =>
    isLatest() ? ask(isLatest) : (undefined as T),
  );
}

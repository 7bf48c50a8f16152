import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';
import { errorText } from './invoke';
import { createLatestGate } from './latest';

export interface LatestAnswer<T> {
  /** The answer of the latest load; null before it arrives and after a failure. */
  value: T | null;
  loading: boolean;
  error: string | null;
  setValue: (value: T | null) => void;
  setError: (error: string | null) => void;
  /** Loads again with the same arguments. */
  reload: () => void;
}

/**
 * Loads whenever `deps` change (and on `reload`). Only the latest load may change the screen:
 * an answer or failure that arrives after a newer load has started is dropped.
 */
export function useLatestAnswer<T>(load: () => Promise<T>, deps: DependencyList): LatestAnswer<T> {
  const [value, setValue] = useState<T | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [nonce, setNonce] = useState(0);
  const gate = useRef(createLatestGate());
  useEffect(() => {
    const current = gate.current.begin();
    setLoading(true);
    setError(null);
    load()
      .then((answer) => {
        if (current()) setValue(answer);
      })
      .catch((err: unknown) => {
        if (!current()) return;
        setValue(null);
        setError(errorText(err));
      })
      .finally(() => {
        if (current()) setLoading(false);
      });
    // `load` is a new closure on every render; the caller's deps say when it asks for something new.
  }, [...deps, nonce]);
  const reload = useCallback(() => setNonce((n) => n + 1), []);
  return { value, loading, error, setValue, setError, reload };
}

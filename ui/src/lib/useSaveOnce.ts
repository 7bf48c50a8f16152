import { useCallback, useRef, useState } from 'react';
import { errorText } from './invoke';

export interface SaveOnce {
  /** True while a save runs: shows its spinner and disables its button. */
  busy: boolean;
  /** Whether a save runs now; read at once, where `busy` lags a render behind a double click. */
  running: () => boolean;
  /**
   * Runs `work` unless a save already runs: clears the error first and shows what `work` throws
   * as the error. Answers whether `work` was done.
   */
  run: (work: () => Promise<void>) => Promise<boolean>;
}

/** One save at a time: a second click or Enter while the first is on its way saves nothing. */
export function useSaveOnce(setError: (text: string) => void): SaveOnce {
  const [busy, setBusy] = useState(false);
  const runningRef = useRef(false);
  const running = useCallback(() => runningRef.current, []);
  const run = async (work: () => Promise<void>) => {
    if (runningRef.current) return false;
    runningRef.current = true;
    setBusy(true);
    setError('');
    try {
      await work();
      return true;
    } catch (err) {
      setError(errorText(err));
      return false;
    } finally {
      runningRef.current = false;
      setBusy(false);
    }
  };
  return { busy, running, run };
}

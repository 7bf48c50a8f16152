import { useLatestAnswer } from '../../lib/useLatestAnswer';

/**
 * A module dashboard's figures, loaded once when it opens. Until they arrive, and for good if
 * loading fails (logged, no message), the figures are `zero`.
 */
export function useDashboardFigures<T>(
  moduleName: string,
  zero: T,
  load: () => Promise<T>,
): { figures: T; loading: boolean } {
  // Loaded once per visit; the dashboard is built anew each time it opens.
  const { value: figures, loading } = useLatestAnswer(load, [], {
    initial: zero,
    onError: (_text, err) => console.error(`Failed to load the ${moduleName} dashboard:`, err),
  });
  return { figures, loading };
}

import { useEffect, useState } from 'react';

/**
 * A module dashboard's figures, loaded once when it opens. Until they arrive, and for good if
 * loading fails (logged, no message), the figures are `zero`.
 */
export function useDashboardFigures<T>(
  moduleName: string,
  zero: T,
  load: () => Promise<T>,
): { figures: T; loading: boolean } {
  const [figures, setFigures] = useState<T>(zero);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    let live = true;
    load()
      .then((loaded) => {
        if (live) setFigures(loaded);
      })
      .catch((err) => console.error(`Failed to load the ${moduleName} dashboard:`, err))
      .finally(() => {
        if (live) setLoading(false);
      });
    return () => {
      live = false;
    };
    // Loaded once per visit; the dashboard is built anew each time it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return { figures, loading };
}

import { useCallback, useEffect, useState } from 'react';
import { getEnabledModules } from '../lib/commands/auth';
import { WINDOW_EVENTS } from '../routesHandoff';

/** Enabled modules without `reports`, in the order they were enabled. */
export function withoutReports(modules: unknown): string[] {
  return Array.isArray(modules) ? modules.filter((m): m is string => typeof m === 'string' && m !== 'reports') : [];
}

/**
 * The layout's enabled-module list: loaded on mount and again whenever the
 * Admin panel announces a change. A failed load keeps the previous list.
 */
export function useEnabledModules(): string[] {
  const [modules, setModules] = useState<string[]>([]);
  const load = useCallback(() => {
    getEnabledModules()
      .then((answer) => setModules(withoutReports(answer)))
      .catch((err) => console.error('Failed to load enabled modules:', err));
  }, []);
  useEffect(() => {
    load();
    window.addEventListener(WINDOW_EVENTS.enabledModulesChanged, load);
    return () => window.removeEventListener(WINDOW_EVENTS.enabledModulesChanged, load);
  }, [load]);
  return modules;
}

import { useEffect } from 'react';
import { getEnabledModules } from '../lib/commands/auth';
import { useLatestAnswer } from '../lib/useLatestAnswer';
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
  const { value: modules, reload } = useLatestAnswer(() => getEnabledModules().then(withoutReports), [], {
    initial: [] as string[],
    keepOnFailure: true,
    onError: (_text, err) => console.error('Failed to load enabled modules:', err),
  });
  useEffect(() => {
    window.addEventListener(WINDOW_EVENTS.enabledModulesChanged, reload);
    return () => window.removeEventListener(WINDOW_EVENTS.enabledModulesChanged, reload);
  }, [reload]);
  return modules;
}

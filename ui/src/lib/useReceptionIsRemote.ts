import { useEffect } from 'react';
import { getEnabledModules } from './commands/auth';
import { useLatestAnswer } from './useLatestAnswer';

export const ENABLED_MODULES_CHANGED_EVENT = 'kalvix-lite:enabled-modules-changed';

/**
 * Whether registered patients come from the reception host: undefined (not known yet) until
 * the enabled modules arrive, then true when reception is not enabled on this computer. Not
 * known is falsy on purpose, so a screen never treats a pending answer as "remote". A failed
 * load counts as reception being here.
 */
export function useReceptionIsRemote(): boolean | undefined {
  const { value: remote, reload } = useLatestAnswer(
    () =>
      getEnabledModules().then(
        (modules) => !(Array.isArray(modules) ? modules : []).includes('reception'),
        (err: unknown) => {
          console.error('Failed to load enabled modules:', err);
          return false;
        },
      ),
    [],
  );

  useEffect(() => {
    window.addEventListener(ENABLED_MODULES_CHANGED_EVENT, reload);
    return () => window.removeEventListener(ENABLED_MODULES_CHANGED_EVENT, reload);
  }, [reload]);

  return remote ?? undefined;
}

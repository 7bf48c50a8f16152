import { useEffect, useState } from 'react';
import { getEnabledModules } from './commands/auth';

export const ENABLED_MODULES_CHANGED_EVENT = 'kalvix-lite:enabled-modules-changed';

/**
 * Whether registered patients come from the reception host: undefined (not known yet) until
 * the enabled modules arrive, then true when reception is not enabled on this computer. Not
 * known is falsy on purpose, so a screen never treats a pending answer as "remote".
 */
export function useReceptionIsRemote(): boolean | undefined {
  const [remote, setRemote] = useState<boolean | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    const load = () => {
      getEnabledModules()
        .then((modules) => {
          if (!alive) return;
          const list = Array.isArray(modules) ? modules : [];
          setRemote(!list.includes('reception'));
        })
        .catch((err) => {
          console.error('Failed to load enabled modules:', err);
          if (alive) setRemote(false);
        });
    };
    load();
    window.addEventListener(ENABLED_MODULES_CHANGED_EVENT, load);
    return () => {
      alive = false;
      window.removeEventListener(ENABLED_MODULES_CHANGED_EVENT, load);
    };
  }, []);

  return remote;
}

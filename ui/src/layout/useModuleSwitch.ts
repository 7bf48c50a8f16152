import { useCallback, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { login } from '../lib/commands/auth';
import { useSessionStore } from '../stores/session';

/** Switching module signs in through the backend, then lands on the dashboard. */
export function useModuleSwitch(): { switching: boolean; switchTo: (module: string) => void } {
  const navigate = useNavigate();
  const [switching, setSwitching] = useState(false);
  // A ref as well as state: two key presses in one frame must not start two switches.
  const inProgress = useRef(false);

  const switchTo = useCallback(
    (module: string) => {
      const current = useSessionStore.getState().user?.username;
      if (!current || current === module || inProgress.current) return;
      inProgress.current = true;
      setSwitching(true);
      login(module)
        .then((answer) => {
          useSessionStore.getState().login(answer.username);
          navigate('/dashboard');
        })
        .catch((err) => console.error('Failed to switch module:', err))
        .finally(() => {
          inProgress.current = false;
          setSwitching(false);
        });
    },
    [navigate],
  );

  return { switching, switchTo };
}

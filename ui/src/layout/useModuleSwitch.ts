import { useCallback, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { login } from '../lib/commands/auth';
import { modalLayerOpen } from '../components/modalLayer';
import { afterSaves } from '../lib/saveGuard';
import { useSessionStore } from '../stores/session';

/**
 * Switching module signs in through the backend, then lands on the dashboard. A save under way
 * is made in this module first; when it is refused the switch is not made, and the person stays
 * where the refusal is said.
 */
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
      const done = () => {
        inProgress.current = false;
        setSwitching(false);
      };
      afterSaves(() => {
        // A dialog the save has opened meanwhile (the sale's bill) holds the keyboard, as it would
        // have had the save been made before the key.
        if (modalLayerOpen()) {
          done();
          return;
        }
        void login(module)
          .then((answer) => {
            useSessionStore.getState().login(answer.username);
            navigate('/dashboard');
          })
          .catch((err) => console.error('Failed to switch module:', err))
          .finally(done);
      }, done);
    },
    [navigate],
  );

  return { switching, switchTo };
}

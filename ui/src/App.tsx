import { useMemo } from 'react';
import { HashRouter, useRoutes } from 'react-router-dom';
import { PathPromptHost } from './components/PathPromptHost';
import { DatabaseGate } from './pages/database';
import { EulaGate } from './pages/eula';
import { LoginGate } from './pages/setup/LoginGate';
import { buildRoutes } from './routes';
import { hearMovesBeforeTheRouter } from './lib/useLeaveQuestion';
import { MovesWaitForSaves } from './lib/movesWaitForSaves';
import { useSessionStore } from './stores/session';
import './stores/theme';

// Before any router listens: a page asking before it is left must hear a move first.
hearMovesBeforeTheRouter();

function Pages() {
  const routes = useMemo(() => buildRoutes(), []);
  return useRoutes(routes);
}

/** Sign-in, then the pages inside the frame. */
function SignedIn() {
  const user = useSessionStore((s) => s.user);
  if (!user) return <LoginGate />;
  // A hash router keeps working whether the page is served from the program's own
  // scheme or from the loopback bridge, and leaves the bridge's ?token= query alone.
  return (
    <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <MovesWaitForSaves>
        <Pages />
      </MovesWaitForSaves>
    </HashRouter>
  );
}

/**
 * The start-up gates, in order: the agreement (nothing of the database is asked
 * before it is accepted), the database, sign-in. Only then are the pages mounted.
 */
export default function App() {
  return (
    <>
      <EulaGate>
        <DatabaseGate>
          <SignedIn />
        </DatabaseGate>
      </EulaGate>
      <PathPromptHost />
    </>
  );
}

import { useEffect, useRef, useState } from 'react';
import { AlertStrip } from '../../components/AlertStrip';
import { Spinner } from '../../components/Spinner';
import { errorText } from '../../lib/invoke';
import { getEnabledModules, login } from '../../lib/commands/auth';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { withoutReports } from '../../layout/useEnabledModules';
import { moduleLabel, rememberedModule, useSessionStore } from '../../stores/session';
import { AuthCard } from './AuthCard';
import { FirstRunSetup } from './FirstRunSetup';

/** The module signed in after first-run setup. */
export function moduleAfterSetup(enabled: readonly string[], openLegacyImport: boolean): string | undefined {
  if (openLegacyImport && enabled.includes('pharmacy')) return 'pharmacy';
  return enabled[0];
}

/**
 * The module a start signs in to: after a reload, the one this window worked in while it is
 * still enabled (so the page it showed stays open); otherwise the first enabled module.
 */
export function moduleAtStart(enabled: readonly string[], remembered: string | null): string {
  if (remembered && enabled.includes(remembered)) return remembered;
  return enabled[0];
}

/** First-run setup when nothing is enabled yet, else sign-in to the window's module. */
export function LoginGate() {
  const answer = useLatestAnswer(() => getEnabledModules().then(withoutReports), []);

  if (answer.loading) {
    return (
      <AuthCard>
        <div className="auth-wait">
          <Spinner size={20} label="Loading" />
        </div>
      </AuthCard>
    );
  }
  if (answer.error !== null) {
    return (
      <AuthCard>
        <AlertStrip>{answer.error}</AlertStrip>
      </AuthCard>
    );
  }
  const modules = answer.value ?? [];
  if (modules.length === 0) {
    return (
      <FirstRunSetup
        onFinished={(enabled, openLegacyImport) => {
          const module = moduleAfterSetup(withoutReports(enabled), openLegacyImport);
          if (module) useSessionStore.getState().login(module);
        }}
      />
    );
  }
  return <AutoLogin module={moduleAtStart(modules, rememberedModule())} />;
}

/** Signs in to one module through the backend. */
export function AutoLogin({ module }: { module: string }) {
  const [failure, setFailure] = useState<string | null>(null);
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    login(module)
      .then((answer) => useSessionStore.getState().login(answer.username))
      .catch((err) => setFailure(errorText(err)));
  }, [module]);

  return (
    <AuthCard>
      {failure ? (
        <AlertStrip>{failure}</AlertStrip>
      ) : (
        <div className="auth-wait">
          <Spinner size={18} />
          <span>Opening {moduleLabel(module)}…</span>
        </div>
      )}
    </AuthCard>
  );
}

import { useEffect, useState, type ReactNode } from 'react';
import { ExternalLink, FileText } from 'lucide-react';
import { Button, ProductLogo } from '../../components';
import { inDesktopWindow } from '../../lib/invoke';
import { openExternalUrl } from '../../lib/openUrl';
import { EULA_EFFECTIVE_DATE, EULA_VERSION, useEulaStore } from '../../stores/eula';
import { DeclineEulaDialog } from './DeclineEulaDialog';
import { EULA_PRIVACY_URL } from './eulaSections';
import { EulaText } from './EulaText';
import './eula.css';

/** The agreement, with acceptance and the choice to decline. */
export function EulaScreen() {
  const saving = useEulaStore((s) => s.saving);
  const failure = useEulaStore((s) => s.failure);
  const accept = useEulaStore((s) => s.accept);
  const declineAndExit = useEulaStore((s) => s.declineAndExit);
  const [agreed, setAgreed] = useState(false);
  const [declining, setDeclining] = useState(false);
  const [closed, setClosed] = useState(false);

  const openPrivacyNotice = () => {
    openExternalUrl(EULA_PRIVACY_URL).catch((err) => console.error('Failed to open the privacy notice:', err));
  };

  const closeApplication = () => {
    declineAndExit()
      .then(() => {
        // The window closes with the program; a browser tab stays open on a program that is gone.
        if (!inDesktopWindow()) setClosed(true);
      })
      .catch((err) => console.error('Failed to close the application:', err));
  };

  if (closed) return <StartupWait text="Kalvix Lite has closed. You can close this tab." />;

  return (
    <div className="eula-screen">
      <main className="eula-card" aria-labelledby="eula-title">
        <header className="eula-head">
          <div className="eula-head__row">
            <ProductLogo size={40} />
            <span className="eula-head__icon" aria-hidden="true">
              <FileText size={20} />
            </span>
            <h1 id="eula-title" className="eula-head__title">
              End User Licence Agreement
            </h1>
          </div>
          <p className="eula-head__lead">
            Please read the agreement below. You must accept it before Kalvix-Lite can be used on this computer.
          </p>
          <p className="eula-head__meta">
            {'Version '}
            {EULA_VERSION}
            {' · Effective '}
            {EULA_EFFECTIVE_DATE}
          </p>
        </header>

        <EulaText className="eula-card__text" />

        <div className="eula-privacy">
          <Button variant="ghost" size="sm" onClick={openPrivacyNotice}>
            <ExternalLink size={14} aria-hidden="true" /> View Privacy Notice
          </Button>
        </div>

        <label className="eula-agree" htmlFor="eula-agree">
          <input
            id="eula-agree"
            type="checkbox"
            checked={agreed}
            disabled={saving}
            onChange={(event) => setAgreed(event.target.checked)}
          />
          <span>I have read and agree to the Kalvix-Lite End User Licence Agreement.</span>
        </label>

        {failure && (
          <p className="eula-failure" role="alert">
            {failure}
          </p>
        )}

        <div className="eula-actions">
          <Button variant="ghost" disabled={saving} onClick={() => setDeclining(true)}>
            Decline and exit
          </Button>
          <Button variant="primary" fullWidth disabled={!agreed || saving} onClick={() => void accept()}>
            {saving ? 'Saving...' : 'Accept and continue'}
          </Button>
        </div>
      </main>
      {declining && <DeclineEulaDialog onCancel={() => setDeclining(false)} onConfirm={closeApplication} />}
    </div>
  );
}

/** Full-window waiting text of the start-up gates. */
export function StartupWait({ text }: { text: string }) {
  return (
    <div className="k-wait" role="status">
      {text}
    </div>
  );
}

/**
 * First start-up gate: checks the agreement once, shows the agreement until it is accepted,
 * then renders its children.
 */
export function EulaGate({ children }: { children: ReactNode }) {
  const status = useEulaStore((s) => s.status);
  const check = useEulaStore((s) => s.check);
  useEffect(() => {
    if (useEulaStore.getState().status === 'checking') void check();
  }, [check]);
  if (status === 'checking') return <StartupWait text="Starting Kalvix Lite..." />;
  if (status !== 'accepted') return <EulaScreen />;
  return <>{children}</>;
}

export default EulaScreen;

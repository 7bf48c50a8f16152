import { useCallback, useRef, useState, type ReactNode } from 'react';
import {
  Copy,
  Download,
  LogIn,
  MonitorDown,
  Network,
  RefreshCw,
  Server,
  ShieldCheck,
  Stethoscope,
  TriangleAlert,
  Users,
} from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../../components/AlertStrip';
import { Badge } from '../../../components/Badge';
import { Button } from '../../../components/Button';
import { Card } from '../../../components/Card';
import { Field, TextInput } from '../../../components/Field';
import { Spinner } from '../../../components/Spinner';
import { formatDateTime } from '../../../lib/format';
import { errorText } from '../../../lib/invoke';
import { openExternalUrl } from '../../../lib/openUrl';
import { useLatestAnswer } from '../../../lib/useLatestAnswer';
import {
  getLanSyncStatus,
  installTailscale,
  saveLanSyncConfig,
  syncLanNow,
  type LanSyncStatus,
} from '../../../lib/commands/lanSync';
import { Panel } from '../../../screensByName';
import { useSessionStore } from '../../../stores/session';
import appWindowImage from './images/app-not-connected.svg';
import downloadPageImage from './images/download-page.svg';
import signInImage from './images/sign-in.svg';
import {
  CLIENT_SAVED_NOTICE,
  COPIED_NOTICE,
  HOST_SAVED_NOTICE,
  INITIAL_FORM,
  INSTALLER_NOTICE,
  LAN_ROLE_DESCRIPTIONS,
  REFRESHED_NOTICE,
  TAILSCALE_DOWNLOAD_URL,
  TAILSCALE_ENCRYPTION_URL,
  formFromStatus,
  nothingToSave,
  saveInput,
  type NetworkForm,
} from './networkTabState';
import { NAME_MAX_CHARS } from '../../../lib/textLimits';
import './network.css';

export interface NetworkTabProps {
  /** The status the Settings page loaded on opening; the tab loads it itself when absent. */
  status?: LanSyncStatus | null;
  /** The Settings page's message strip; without these the tab shows its own. */
  onError?: (text: string | null) => void;
  onNotice?: (text: string | null) => void;
}

function openExternal(url: string) {
  openExternalUrl(url).catch((err: unknown) => console.error('Failed to open the link:', err));
}

function ExternalLink({ url, children }: { url: string; children: ReactNode }) {
  return (
    <button type="button" className="k-link network-tab__link" onClick={() => openExternal(url)}>
      {children}
    </button>
  );
}

/** The Settings tab that joins this computer to the clinic's Tailnet. */
export function NetworkTab({ status: loadedStatus, onError, onNotice }: NetworkTabProps) {
  const signedIn = useSessionStore((s) => s.user?.username ?? null);
  const [status, setStatus] = useState<LanSyncStatus | null>(loadedStatus ?? null);
  const [form, setForm] = useState<NetworkForm>(() =>
    loadedStatus ? formFromStatus(loadedStatus, signedIn) : INITIAL_FORM,
  );
  const [saving, setSaving] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [ownError, setOwnError] = useState<string | null>(null);
  const [ownNotice, setOwnNotice] = useState<string | null>(null);

  const showError = useCallback((text: string | null) => (onError ? onError(text) : setOwnError(text)), [onError]);
  const showNotice = useCallback((text: string | null) => (onNotice ? onNotice(text) : setOwnNotice(text)), [onNotice]);
  const clearStrips = () => {
    showError(null);
    showNotice(null);
  };

  const apply = useCallback(
    (next: LanSyncStatus) => {
      setStatus(next);
      setForm(formFromStatus(next, signedIn));
    },
    [signedIn],
  );

  // Mounted without a loaded status: load it once, as the Settings page does.
  const hadStatus = useRef(Boolean(loadedStatus)).current;
  const loading = useLatestAnswer(() => getLanSyncStatus(), [], {
    enabled: !hadStatus,
    onAnswer: (answer) => {
      apply(answer);
      showError(null);
    },
    onError: showError,
  }).loading;

  const save = async () => {
    clearStrips();
    setSaving(true);
    try {
      const answer = await saveLanSyncConfig(saveInput(form));
      apply(answer);
      if (form.role === 'host' && answer.lastError) {
        // The host's server did not start: "ready" would not be true.
        showError(answer.lastError);
      } else {
        showNotice(form.role === 'host' ? HOST_SAVED_NOTICE : CLIENT_SAVED_NOTICE);
      }
    } catch (err) {
      showError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const refresh = async () => {
    clearStrips();
    setSyncing(true);
    try {
      apply(await syncLanNow());
      showNotice(REFRESHED_NOTICE);
    } catch (err) {
      showError(errorText(err));
    } finally {
      setSyncing(false);
    }
  };

  const install = async () => {
    clearStrips();
    setInstalling(true);
    try {
      await installTailscale();
      showNotice(INSTALLER_NOTICE);
    } catch (err) {
      showError(errorText(err));
    } finally {
      setInstalling(false);
    }
  };

  const copy = async (text: string) => {
    clearStrips();
    try {
      await navigator.clipboard.writeText(text);
      showNotice(COPIED_NOTICE);
    } catch (err) {
      console.error('Failed to copy:', err);
    }
  };

  const roleInfo = form.module ? LAN_ROLE_DESCRIPTIONS[form.module] : undefined;
  const unchanged = nothingToSave(form, status);
  const saveDisabled = saving || form.role === 'unconfigured' || !form.module || unchanged;
  const RoleIcon = roleInfo?.icon === 'server' ? Server : RefreshCw;

  return (
    <div className="settings-stack network-tab">
      {!onError && !onNotice && (ownError || ownNotice) ? (
        ownError ? (
          <AlertStrip>{ownError}</AlertStrip>
        ) : (
          <NoticeStrip>{ownNotice}</NoticeStrip>
        )
      ) : null}

      <header className="network-tab__heading">
        <p className="network-tab__caption">
          <Network size={14} aria-hidden="true" /> Tailscale Network
        </p>
        <h2 className="network-tab__title">Module connection and read-only reporting</h2>
        <p className="settings-text">
          Private Reception-to-Pharmacy, Lab, and Reports-module connection through the clinic&apos;s Tailscale network.
          There are no LAN addresses or shared sync tokens to configure.
        </p>
        <p className="network-tab__emphasis">
          Network setup is only needed when different modules are installed on separate computers in the same hospital.
        </p>
      </header>

      <div className="network-tab__warning" role="note">
        <TriangleAlert size={18} className="network-tab__warning-icon" aria-hidden="true" />
        <div>
          <p className="network-tab__warning-title">Modules on multiple computers</p>
          <p>
            Tailscale shares registered patients and doctors from the Reception host. It does not share pharmacy stock
            or sales, visits, billing, lab records, settings or backups.
          </p>
          <p>
            <strong>Avoid running the same working module on multiple computers:</strong> each computer keeps separate
            local business data, so Pharmacy on two computers would have independent, unsynchronised stock and sales.
          </p>
        </div>
      </div>

      <div className="network-tab__columns">
        <Card title="This computer" className="network-tab__main">
          {loading && !status ? (
            <p className="network-tab__loading">
              <Spinner size={14} /> Loading network status
            </p>
          ) : null}
          {roleInfo && (
            <div className="network-tab__role">
              <RoleIcon size={18} aria-hidden="true" />
              <div>
                <p className="network-tab__role-label">{roleInfo.label}</p>
                <p className="network-tab__role-text">{roleInfo.description}</p>
              </div>
            </div>
          )}

          {status && !status.tailscaleInstalled && (
            <div className="network-tab__alert" role="alert">
              <p className="network-tab__alert-title">Tailscale isn&apos;t installed on this computer</p>
              <p>
                Sync needs Tailscale running on every machine. Install it here, then sign in to the clinic&apos;s
                Tailnet.
              </p>
              <Button variant="secondary" size="sm" disabled={installing} onClick={() => void install()}>
                {installing ? <Spinner size={14} /> : <Download size={14} aria-hidden="true" />} Install Tailscale
              </Button>
            </div>
          )}

          {form.role === 'host' &&
            (status?.tailscaleUrl ? (
              <div className="network-tab__url-row">
                <span>
                  Tailscale client URL: <strong>{status.tailscaleUrl}</strong>
                </span>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label="Copy the Tailscale client URL"
                  onClick={() => void copy(status.tailscaleUrl ?? '')}
                >
                  <Copy size={14} aria-hidden="true" />
                </Button>
              </div>
            ) : (
              <div className="network-tab__alert" role="alert">
                <p>Connect Tailscale on this computer, then save to start this host.</p>
              </div>
            ))}

          {form.role === 'client' && (
            <div className="network-tab__fields">
              <Field
                id="network-host-url"
                label="Reception Tailscale URL"
                hint="Paste the URL shown on Reception. Tailscale must be connected on this computer."
              >
                <TextInput
                  id="network-host-url"
                  maxLength={NAME_MAX_CHARS}
                  value={form.hostUrl}
                  placeholder="http://reception.tail0a1b2c.ts.net:47831"
                  onChange={(e) => setForm((f) => ({ ...f, hostUrl: e.target.value }))}
                />
              </Field>
              <Field id="network-poll-minutes" label="Refresh every (minutes)">
                <TextInput
                  id="network-poll-minutes"
                  type="number"
                  min={1}
                  value={form.pollMinutes}
                  onChange={(e) => setForm((f) => ({ ...f, pollMinutes: e.target.value }))}
                />
              </Field>
            </div>
          )}

          <div className="network-tab__buttons">
            {form.role === 'client' && status?.configured && (
              <Button variant="secondary" disabled={syncing} onClick={() => void refresh()}>
                {syncing ? <Spinner size={14} /> : <RefreshCw size={14} aria-hidden="true" />} Refresh now
              </Button>
            )}
            <Button disabled={saveDisabled} onClick={() => void save()}>
              {saving && <Spinner size={14} />}
              {unchanged ? 'Saved' : 'Save network settings'}
            </Button>
          </div>
        </Card>

        <div className="network-tab__side">
          {status && (
            <Card title="Sync status">
              <dl className="network-tab__status">
                <dt>Role</dt>
                <dd>
                  <Badge variant={status.configured ? 'success' : 'warning'}>{status.machineRole}</Badge>
                </dd>
                <dt>Route</dt>
                <dd>Tailscale only</dd>
                <dt>Endpoint</dt>
                <dd className="network-tab__endpoint">{status.endpoint ?? 'Not configured'}</dd>
                <dt>Last successful pull</dt>
                <dd>{status.lastSyncAt ? formatDateTime(status.lastSyncAt) : 'Never'}</dd>
              </dl>
              {status.lastError && (
                <div className="network-tab__alert network-tab__last-error" role="alert">
                  <p>{status.lastError}</p>
                </div>
              )}
            </Card>
          )}
          <Card title="What is shared">
            <ul className="network-tab__shared">
              <li>
                <Users size={14} aria-hidden="true" /> Registered patients
              </li>
              <li>
                <Stethoscope size={14} aria-hidden="true" /> Doctors and doctor lookups
              </li>
              <li>
                <ShieldCheck size={14} aria-hidden="true" /> Read-only sync protected by the clinic Tailnet
              </li>
            </ul>
            <hr className="network-tab__rule" />
            <p className="settings-note network-tab__local">
              Bills, lab reports, pharmacy stock, visits, printer settings, and backups stay on this computer.
            </p>
          </Card>
        </div>
      </div>

      {signedIn === 'reports' && <Panel name="ReportSourcesPanel" title="Report sources" />}

      <Card
        title="How to connect this computer"
        subtitle="Do this on every computer that needs to share data or view consolidated reports -- Reception, Pharmacy, Lab, and the read-only Reports module all join the same clinic Tailnet."
      >
        <div className="network-tab__steps">
          <div className="network-tab__step">
            <p className="network-tab__step-number">
              <MonitorDown size={14} aria-hidden="true" /> Step 1
            </p>
            <p className="network-tab__step-title">Install Tailscale</p>
            <p className="network-tab__step-text">
              Click <strong>Install Tailscale</strong> above -- it downloads and opens the installer for you. On a
              computer this app isn&apos;t installed on yet, get it directly from{' '}
              <ExternalLink url={TAILSCALE_DOWNLOAD_URL}>tailscale.com/download</ExternalLink>.
            </p>
            <img
              src={downloadPageImage}
              alt="Tailscale download page showing macOS, iOS, Windows, Linux, and Android options"
            />
          </div>
          <div className="network-tab__step">
            <p className="network-tab__step-number">
              <Network size={14} aria-hidden="true" /> Step 2
            </p>
            <p className="network-tab__step-title">Open Tailscale and sign in</p>
            <p className="network-tab__step-text">
              Once installed, Tailscale opens showing &quot;<strong>Not Connected</strong>&quot;. Click the toggle (or{' '}
              <strong>Reconnect</strong>) to open the sign-in page in your browser.
            </p>
            <img src={appWindowImage} alt="Tailscale app window showing Not Connected status with a Reconnect button" />
          </div>
          <div className="network-tab__step">
            <p className="network-tab__step-number">
              <LogIn size={14} aria-hidden="true" /> Step 3
            </p>
            <p className="network-tab__step-title">Sign in with the clinic&apos;s Tailscale account</p>
            <p className="network-tab__step-text">
              Use email, Google, Microsoft, GitHub, Apple, or a passkey -- whichever you used when this clinic&apos;s
              Tailnet was first set up.
            </p>
            <img src={signInImage} alt="Tailscale sign-in page with email and single sign-on options" />
          </div>
        </div>
        <p className="network-tab__important">
          <strong>Important:</strong> sign in with the exact same account on every computer -- Reception, Pharmacy, Lab,
          and the read-only Reports module. Signing into a different Tailscale account puts that computer on a different
          network, and it won&apos;t be able to see or sync with the others.
        </p>
        <p className="settings-note network-tab__about">
          <strong>About Tailscale:</strong> Tailscale is a respected third-party networking app. It uses WireGuard
          end-to-end encryption, and the private encryption keys stay on your devices, so Tailscale cannot inspect your
          clinic&apos;s traffic. Learn more in the{' '}
          <ExternalLink url={TAILSCALE_ENCRYPTION_URL}>Tailscale encryption documentation</ExternalLink>.
        </p>
      </Card>
    </div>
  );
}

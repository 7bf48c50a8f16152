import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Spinner } from '../../components/Spinner';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { enabledModuleWrites } from './moduleLetterhead';
import { disableModule, enableAdditionalModule, getEnabledModules } from '../../lib/commands/auth';
import { readStoredPrintSettings, writeStoredPrintSettings } from '../../print/printSettings';
import { WINDOW_EVENTS } from '../../routesHandoff';
import { loadInstallationProfile, saveInstallationProfile } from '../../stores/profile';
import {
  MODULE_IDS,
  MODULE_LABELS,
  isClinicalModule,
  useSessionStore,
  type ClinicalModuleId,
} from '../../stores/session';

/** The clinical modules of a backend answer, in the backend's order. */
export function clinicalModulesOf(answer: unknown): ClinicalModuleId[] {
  return Array.isArray(answer) ? answer.filter(isClinicalModule) : [];
}

/** A module enabled after setup gets the letterhead setup would have given it. */
function fillLetterheadOf(module: ClinicalModuleId) {
  const writes = enabledModuleWrites(loadInstallationProfile(), module, readStoredPrintSettings(module));
  if (writes.printSettings) writeStoredPrintSettings(module, writes.printSettings);
  if (writes.profile) saveInstallationProfile(writes.profile);
}

function announceChange() {
  window.dispatchEvent(new Event(WINDOW_EVENTS.enabledModulesChanged));
}

/** Enables and disables the modules this computer runs. */
export function AdminPanel() {
  const user = useSessionStore((s) => s.user);
  const [enabling, setEnabling] = useState<ClinicalModuleId | null>(null);
  const [enableError, setEnableError] = useState<string | null>(null);
  const [armed, setArmed] = useState<ClinicalModuleId | null>(null);
  const [disabling, setDisabling] = useState<ClinicalModuleId | null>(null);
  const [disableError, setDisableError] = useState<string | null>(null);

  // A failed load keeps the list as it was (empty at first), without a message.
  const modules = useLatestAnswer(() => getEnabledModules().then(clinicalModulesOf), [], {
    initial: [] as ClinicalModuleId[],
    keepOnFailure: true,
    onError: (_text, err) => console.error('Failed to load enabled modules:', err),
  });
  const enabled = modules.value;
  const load = modules.reloadAndWait;

  const enable = async (module: ClinicalModuleId) => {
    if (enabling) return;
    setEnabling(module);
    setEnableError(null);
    try {
      await enableAdditionalModule(module);
      fillLetterheadOf(module);
      await load();
      announceChange();
    } catch (err) {
      setEnableError(errorText(err));
    } finally {
      setEnabling(null);
    }
  };

  const pressDisable = async (module: ClinicalModuleId) => {
    if (disabling) return;
    if (armed !== module) {
      setArmed(module);
      return;
    }
    setDisabling(module);
    setDisableError(null);
    try {
      await disableModule(module);
      await load();
      announceChange();
    } catch (err) {
      setDisableError(errorText(err));
    } finally {
      setArmed(null);
      setDisabling(null);
    }
  };

  if (!user) return null;
  const current = user.username;
  const notEnabled = MODULE_IDS.filter((m) => !enabled.includes(m));
  const disableable = enabled.filter((m) => m !== current);

  return (
    <div className="settings-stack admin-panel">
      <p className="admin-panel__signed-in">
        Signed in as <strong>{(MODULE_LABELS as Record<string, string>)[current] ?? current}</strong>
      </p>

      <Card title="Local access" subtitle="This workstation no longer uses per-module passwords.">
        <p className="settings-text">
          {enabled.length > 0
            ? `This computer can log into: ${enabled.map((m) => MODULE_LABELS[m]).join(', ')}.`
            : 'Access is based on the modules enabled for this computer.'}
        </p>

        {notEnabled.length > 0 && (
          <div className="admin-panel__section">
            <p className="settings-note">
              Need another clinical module on this computer? Enable it here; it appears in the module switcher straight
              away.
            </p>
            <div className="admin-panel__buttons">
              {notEnabled.map((module) => (
                <Button
                  key={module}
                  variant="secondary"
                  size="sm"
                  disabled={enabling !== null}
                  onClick={() => void enable(module)}
                >
                  {enabling === module && <Spinner size={14} />}
                  Enable {MODULE_LABELS[module]}
                </Button>
              ))}
            </div>
            {enableError && <p className="admin-panel__error">{enableError}</p>}
          </div>
        )}

        {enabled.length >= 2 && (
          <div className="admin-panel__section">
            <p className="settings-note">
              A disabled module stops appearing at login on this computer. Nothing is deleted, and the module you are
              signed into cannot be disabled.
            </p>
            <div className="admin-panel__buttons">
              {disableable.map((module) => {
                const isArmed = armed === module;
                return (
                  <span key={module} className="admin-panel__disable">
                    <Button
                      variant={isArmed ? 'danger' : 'muted'}
                      size="sm"
                      disabled={disabling !== null}
                      onClick={() => void pressDisable(module)}
                    >
                      {disabling === module && <Spinner size={14} />}
                      {isArmed ? `Confirm disable ${MODULE_LABELS[module]}` : `Disable ${MODULE_LABELS[module]}`}
                    </Button>
                    {isArmed && (
                      <button
                        type="button"
                        className="k-link admin-panel__cancel"
                        disabled={disabling !== null}
                        onClick={() => setArmed(null)}
                      >
                        Cancel
                      </button>
                    )}
                  </span>
                );
              })}
            </div>
            {disableError && <p className="admin-panel__error">{disableError}</p>}
          </div>
        )}
      </Card>
    </div>
  );
}

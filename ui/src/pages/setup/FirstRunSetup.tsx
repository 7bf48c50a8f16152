import { useState, type FormEvent } from 'react';
import { Check } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { errorText } from '../../lib/invoke';
import { setupInstallationModules } from '../../lib/commands/auth';
import { writeStoredPrintSettings } from '../../print/printSettings';
import { STORAGE_KEYS } from '../../routesHandoff';
import { defaultInstallationProfile, saveInstallationProfile, type InstallationProfile } from '../../stores/profile';
import { MODULE_IDS, MODULE_LABELS, type ClinicalModuleId } from '../../stores/session';
import { CurrencyField, DateFormatField, OrganisationFields, TaxField } from '../settings/OrganisationFields';
import { AuthCard } from './AuthCard';
import { firstRunWrites, organisationIncomplete, toggleModule, type SetupStep } from './firstRunSetup';

interface Props {
  /** The modules the backend enabled, and whether the legacy import was asked for. */
  onFinished: (enabled: string[], openLegacyImport: boolean) => void;
}

const HEADINGS: Record<SetupStep, { title: string; subtitle: string }> = {
  modules: { title: 'Set up your workspace', subtitle: 'Choose what this installation will run.' },
  organisation: {
    title: 'Organisation and billing details',
    subtitle: 'Entered once here and kept in Settings → Organisation; every bill, invoice and report uses them.',
  },
  import: {
    title: 'Import previous pharmacy data',
    subtitle: 'Optional. You can also import your old stock later from Settings.',
  },
};

export function FirstRunSetup({ onFinished }: Props) {
  const [modules, setModules] = useState<ClinicalModuleId[]>(['reception']);
  const [step, setStep] = useState<SetupStep>('modules');
  const [profile, setProfile] = useState<InstallationProfile>(defaultInstallationProfile);
  const [openLegacyImport, setOpenLegacyImport] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || modules.length === 0) return;
    if (step === 'modules') {
      setStep('organisation');
      return;
    }
    if (step === 'organisation') {
      if (organisationIncomplete(profile.organization)) {
        setFailure('Complete the organisation and billing details before continuing.');
        return;
      }
      setFailure(null);
      setStep('import');
      return;
    }
    setBusy(true);
    setFailure(null);
    try {
      const enabled = await setupInstallationModules(modules);
      const writes = firstRunWrites(profile, enabled, openLegacyImport);
      for (const { module, settings } of writes.printSettings) writeStoredPrintSettings(module, settings);
      saveInstallationProfile(writes.profile);
      if (writes.openLegacyImport) localStorage.setItem(STORAGE_KEYS.openLegacyImport, 'true');
      onFinished(enabled, openLegacyImport);
    } catch (err) {
      setFailure(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const heading = HEADINGS[step];
  const taxModules = modules.filter((m) => m !== 'pharmacy');

  return (
    <AuthCard wide={step !== 'modules'}>
      <form className="setup" onSubmit={(e) => void submit(e)}>
        <div className="setup__head">
          <h1 className="setup__title">{heading.title}</h1>
          <p className="setup__subtitle">{heading.subtitle}</p>
        </div>

        {step === 'modules' && (
          <>
            <div className="setup__modules" role="group" aria-label="Modules">
              {MODULE_IDS.map((module) => {
                const on = modules.includes(module);
                return (
                  <button
                    key={module}
                    type="button"
                    className={`setup-module${on ? ' setup-module--on' : ''}`}
                    aria-pressed={on}
                    onClick={() => setModules((chosen) => toggleModule(chosen, module))}
                  >
                    <span className="setup-module__box" aria-hidden="true">
                      {on && <Check size={14} strokeWidth={3} />}
                    </span>
                    <span className="setup-module__label">{MODULE_LABELS[module]}</span>
                  </button>
                );
              })}
            </div>
            <p className="setup__note">
              You can enable additional modules later. Each selected module gets its own printer setup; Lab reports
              default to Ink/Laser.
            </p>
          </>
        )}

        {step === 'organisation' && (
          <>
            <OrganisationFields
              idPrefix="setup-org"
              org={profile.organization}
              onChange={(organization) => setProfile((p) => ({ ...p, organization }))}
              required
              addressLast
            />
            <div className="setup__locale">
              <div className="org-fields">
                <CurrencyField
                  id="setup-currency"
                  value={profile.currency}
                  onChange={(currency) => setProfile((p) => ({ ...p, currency }))}
                />
                <Field id="setup-timezone" label="Timezone ">
                  <TextInput
                    id="setup-timezone"
                    placeholder="Asia/Kolkata"
                    value={profile.timezone}
                    onChange={(e) => setProfile((p) => ({ ...p, timezone: e.target.value }))}
                  />
                </Field>
                <DateFormatField
                  id="setup-date-format"
                  value={profile.dateFormat}
                  onChange={(dateFormat) => setProfile((p) => ({ ...p, dateFormat }))}
                />
                {taxModules.map((module) => (
                  <TaxField
                    key={module}
                    id={`setup-tax-${module}`}
                    label={`${MODULE_LABELS[module]} tax (%)`}
                    value={profile.taxes[module]}
                    onChange={(value) => setProfile((p) => ({ ...p, taxes: { ...p.taxes, [module]: value } }))}
                  />
                ))}
              </div>
              {modules.includes('pharmacy') && (
                <p className="setup__note">Pharmacy product tax is configured individually in the Products table.</p>
              )}
            </div>
            <p className="setup__note">
              English is the current application language. Tax is a simple default per module; existing product/test tax
              values remain unchanged.
            </p>
          </>
        )}

        {step === 'import' && (
          <>
            <p className="setup__text">
              If you have product or opening-stock exports from your previous pharmacy software, bring them in now. You
              can skip this and do it later from Settings.
            </p>
            <label className="setup__check">
              <input
                type="checkbox"
                checked={openLegacyImport}
                onChange={(e) => setOpenLegacyImport(e.target.checked)}
              />
              <span>Open the legacy pharmacy import after setup</span>
            </label>
            {openLegacyImport && !modules.includes('pharmacy') && (
              <p className="setup__warning">Enable the Pharmacy module to import legacy pharmacy data.</p>
            )}
          </>
        )}

        {failure && <AlertStrip>{failure}</AlertStrip>}
        <Button type="submit" fullWidth size="lg" disabled={busy || modules.length === 0}>
          {busy && <Spinner size={16} />}
          {step === 'import' ? 'Finish setup' : 'Continue'}
        </Button>
      </form>
    </AuthCard>
  );
}

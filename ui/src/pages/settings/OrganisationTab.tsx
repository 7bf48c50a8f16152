import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { usePrintSettings } from '../../print/usePrintSettings';
import { moduleLabel } from '../../stores/session';
import {
  loadInstallationProfile,
  saveInstallationProfile,
  type InstallationProfile,
  type ProfileModuleId,
} from '../../stores/profile';
import { CurrencyField, DateFormatField, OrganisationFields, TaxField } from './OrganisationFields';
import { organisationSave } from './organisationSave';

interface Props {
  module: string | null;
  onSaved: (notice: string) => void;
  onEdit: () => void;
}

export function OrganisationTab({ module, onSaved, onEdit }: Props) {
  const { settings, updateSettings } = usePrintSettings();
  const [saved, setSaved] = useState<InstallationProfile>(loadInstallationProfile);
  const [working, setWorking] = useState<InstallationProfile>(saved);
  const dirty = JSON.stringify(working) !== JSON.stringify(saved);

  const edit = (next: InstallationProfile) => {
    setWorking(next);
    onEdit();
  };

  const save = () => {
    const result = organisationSave(working, module, settings.headerLines);
    saveInstallationProfile(result.profile);
    updateSettings({ headerLines: result.headerLines });
    setSaved(result.profile);
    setWorking(result.profile);
    onSaved('Organisation and billing details saved on this computer.');
  };

  const taxModule = module as ProfileModuleId | null;

  return (
    <Card
      title="Organisation details"
      subtitle="The single source of truth for the organisation name, address and tax details printed on documents."
    >
      <form
        className="org-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (dirty) save();
        }}
      >
        <OrganisationFields
          idPrefix="settings-org"
          org={working.organization}
          onChange={(organization) => edit({ ...working, organization })}
        />
        <div className="org-fields">
          <CurrencyField
            id="settings-org-currency"
            value={working.currency}
            onChange={(currency) => edit({ ...working, currency })}
            hint="All ISO currencies are available. The application UI remains English for now."
          />
          <Field
            id="settings-org-timezone"
            label="Timezone"
            hint="Use an IANA timezone, for example Asia/Kolkata, Europe/London, or America/New_York."
          >
            <TextInput
              id="settings-org-timezone"
              value={working.timezone}
              onChange={(e) => edit({ ...working, timezone: e.target.value })}
            />
          </Field>
          <DateFormatField
            id="settings-org-date-format"
            value={working.dateFormat}
            onChange={(dateFormat) => edit({ ...working, dateFormat })}
          />
          {module === 'pharmacy' ? (
            <p className="settings-note org-fields__note">
              Pharmacy product tax is configured individually in the Products table.
            </p>
          ) : taxModule ? (
            <TaxField
              id="settings-org-tax"
              label={`${moduleLabel(taxModule)} tax percentage`}
              value={working.taxes[taxModule] ?? 0}
              onChange={(value) => edit({ ...working, taxes: { ...working.taxes, [taxModule]: value } })}
              hint="A straightforward module default. Existing product and test tax values are not changed."
            />
          ) : null}
        </div>
        <div className="settings-actions">
          <Button type="submit" disabled={!dirty}>
            {dirty ? 'Save organisation details' : 'Saved'}
          </Button>
        </div>
      </form>
    </Card>
  );
}

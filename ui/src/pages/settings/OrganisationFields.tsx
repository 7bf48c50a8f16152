import { useMemo } from 'react';
import { Combobox } from '../../components/Combobox';
import { Field, Select, TextArea, TextInput } from '../../components/Field';
import { COUNTRIES, countryInfo } from '../../lib/countries';
import { currencyOptions } from '../../lib/currencies';
import type { DateFormatId, OrganizationProfile } from '../../stores/profile';
import { clampTax } from '../setup/firstRunSetup';

const COUNTRY_OPTIONS = COUNTRIES.map((c) => ({ id: c.code, name: c.name }));

export const DATE_FORMAT_OPTIONS: { id: DateFormatId; label: string }[] = [
  { id: 'day_month_year', label: 'DD/MM/YYYY' },
  { id: 'month_day_year', label: 'MM/DD/YYYY' },
  { id: 'year_month_day', label: 'YYYY-MM-DD' },
];

interface OrganisationFieldsProps {
  idPrefix: string;
  org: OrganizationProfile;
  onChange: (org: OrganizationProfile) => void;
  /** First-run marks the contact details required; Settings leaves them optional. */
  required?: boolean;
  /** First-run asks for the state and postal code before the address. */
  addressLast?: boolean;
}

/** The organisation and billing details shared by first-run setup and Settings → Organisation. */
export function OrganisationFields({
  idPrefix,
  org,
  onChange,
  required = false,
  addressLast = false,
}: OrganisationFieldsProps) {
  const info = countryInfo(org.country);
  const set = <K extends keyof OrganizationProfile>(key: K, value: OrganizationProfile[K]) =>
    onChange({ ...org, [key]: value });
  const id = (name: string) => `${idPrefix}-${name}`;

  const address = (
    <Field id={id('address')} label="Billing address" className={addressLast ? 'org-fields__wide' : undefined}>
      <TextArea
        id={id('address')}
        rows={3}
        required={required}
        value={org.billingAddress}
        onChange={(e) => set('billingAddress', e.target.value)}
      />
    </Field>
  );
  const statePostal = (
    <>
      <Field id={id('state')} label={info.stateLabel} className={addressLast ? 'org-fields__quarter' : undefined}>
        <TextInput
          id={id('state')}
          required={required}
          value={org.state}
          onChange={(e) => set('state', e.target.value)}
        />
      </Field>
      <Field id={id('postal')} label={info.postalLabel} className={addressLast ? 'org-fields__quarter' : undefined}>
        <TextInput
          id={id('postal')}
          required={required}
          value={org.postalCode}
          onChange={(e) => set('postalCode', e.target.value)}
        />
      </Field>
    </>
  );

  return (
    <div className="org-fields">
      <Field id={id('legal-name')} label="Legal organisation / clinic name" className="org-fields__wide">
        <TextInput
          id={id('legal-name')}
          required={required}
          autoComplete="organization"
          value={org.legalName}
          onChange={(e) => set('legalName', e.target.value)}
        />
      </Field>
      <Field id={id('contact')} label="Contact person">
        <TextInput
          id={id('contact')}
          required={required}
          autoComplete="name"
          value={org.contactPerson}
          onChange={(e) => set('contactPerson', e.target.value)}
        />
      </Field>
      <Field id={id('email')} label="Email">
        <TextInput
          id={id('email')}
          type="email"
          required={required}
          autoComplete="email"
          value={org.email}
          onChange={(e) => set('email', e.target.value)}
        />
      </Field>
      <Field id={id('country')} label="Country">
        <Combobox
          id={id('country')}
          ariaLabel="Country"
          options={COUNTRY_OPTIONS}
          value={org.country}
          onChange={(code) => onChange({ ...org, country: code, dialCode: countryInfo(code).dialCode })}
        />
      </Field>
      <Field id={id('phone')} label="Phone">
        <div className="org-fields__phone">
          <TextInput
            aria-label="Dial code"
            className="org-fields__dial"
            value={org.dialCode}
            onChange={(e) => set('dialCode', e.target.value)}
          />
          <TextInput
            id={id('phone')}
            type="tel"
            required={required}
            autoComplete="tel-national"
            value={org.phone}
            onChange={(e) => set('phone', e.target.value)}
          />
        </div>
      </Field>
      <Field id={id('tax-id')} label={org.country === 'IN' ? 'GSTIN' : 'Tax ID'} hint="Optional">
        <TextInput id={id('tax-id')} value={org.taxId} onChange={(e) => set('taxId', e.target.value)} />
      </Field>
      {addressLast ? (
        <>
          {statePostal}
          {address}
        </>
      ) : (
        <>
          {address}
          {statePostal}
        </>
      )}
    </div>
  );
}

export function CurrencyField({
  id,
  value,
  onChange,
  hint,
}: {
  id: string;
  value: string;
  onChange: (code: string) => void;
  hint?: string;
}) {
  const options = useMemo(() => currencyOptions(), []);
  return (
    <Field id={id} label="Currency" hint={hint}>
      <Combobox id={id} ariaLabel="Currency" options={options} value={value} onChange={onChange} />
    </Field>
  );
}

export function DateFormatField({
  id,
  value,
  onChange,
}: {
  id: string;
  value: DateFormatId;
  onChange: (format: DateFormatId) => void;
}) {
  return (
    <Field id={id} label="Date format">
      <Select id={id} value={value} onChange={(e) => onChange(e.target.value as DateFormatId)}>
        {DATE_FORMAT_OPTIONS.map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
      </Select>
    </Field>
  );
}

export function TaxField({
  id,
  label,
  value,
  onChange,
  hint,
}: {
  id: string;
  label: string;
  value: number;
  onChange: (value: number) => void;
  hint?: string;
}) {
  return (
    <Field id={id} label={label} hint={hint}>
      <TextInput
        id={id}
        type="number"
        min={0}
        max={100}
        step={0.01}
        inputMode="decimal"
        value={value}
        onChange={(e) => onChange(clampTax(e.target.value))}
      />
    </Field>
  );
}

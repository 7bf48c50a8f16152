import type { Dispatch, SetStateAction } from 'react';
import { Combobox } from '../Combobox';
import { Field, TextInput } from '../Field';
import { MAX_AGE_YEARS, SEX_OPTIONS, withDetail, withLegalName, withName, type PatientForm } from './patientForm';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';

export type PatientFieldName = 'name' | 'legal' | 'mrn' | 'phone' | 'age' | 'sex' | 'abha' | 'address';

export interface PatientFieldsProps {
  form: PatientForm;
  setForm: Dispatch<SetStateAction<PatientForm>>;
  /** The id of each field's input. */
  idOf: (field: PatientFieldName) => string;
  /** The grid class of each field on its screen. */
  classOf?: (field: PatientFieldName) => string | undefined;
  /** Shows the MRN, read-only, after the legal name. */
  showMrn?: boolean;
  autoFocus?: boolean;
  namePlaceholder?: string;
  abhaPlaceholder?: string;
}

/** The fields of a patient record: the page's row form and the registration dialog. */
export function PatientFields({
  form,
  setForm,
  idOf,
  classOf = () => undefined,
  showMrn = false,
  autoFocus = false,
  namePlaceholder,
  abhaPlaceholder = 'Optional',
}: PatientFieldsProps) {
  const field = (name: PatientFieldName) => ({ id: idOf(name), className: classOf(name) });
  return (
    <>
      <Field {...field('name')} label="Name *">
        <TextInput
          id={idOf('name')}
          placeholder={namePlaceholder}
          autoFocus={autoFocus}
          value={form.name}
          maxLength={NAME_MAX_CHARS}
          onChange={(e) => setForm((f) => withName(f, e.target.value))}
        />
      </Field>
      <Field {...field('legal')} label="Legal Name" hint="Used on printouts; defaults to Name">
        <TextInput
          id={idOf('legal')}
          placeholder="As per insurance / ID"
          value={form.legalName}
          maxLength={NAME_MAX_CHARS}
          onChange={(e) => setForm((f) => withLegalName(f, e.target.value))}
        />
      </Field>
      {showMrn && (
        <Field {...field('mrn')} label="MRN">
          <TextInput id={idOf('mrn')} placeholder="Auto-generated" value={form.mrn} readOnly disabled />
        </Field>
      )}
      <Field {...field('phone')} label="Phone *">
        <TextInput
          id={idOf('phone')}
          placeholder="10-digit number"
          inputMode="tel"
          value={form.phone}
          maxLength={NAME_MAX_CHARS}
          onChange={(e) => setForm((f) => withDetail(f, 'phone', e.target.value))}
        />
      </Field>
      <Field {...field('age')} label="Age">
        <TextInput
          id={idOf('age')}
          type="number"
          min={0}
          max={MAX_AGE_YEARS}
          placeholder="Years"
          value={form.age}
          onChange={(e) => setForm((f) => withDetail(f, 'age', e.target.value))}
        />
      </Field>
      <Field {...field('sex')} label="Sex">
        <Combobox
          id={idOf('sex')}
          ariaLabel="Sex"
          options={SEX_OPTIONS}
          value={form.sex}
          placeholder="Not specified"
          onChange={(sex) => setForm((f) => withDetail(f, 'sex', sex))}
        />
      </Field>
      <Field {...field('abha')} label="National Health ID">
        <TextInput
          id={idOf('abha')}
          placeholder={abhaPlaceholder}
          value={form.abhaId}
          maxLength={NAME_MAX_CHARS}
          onChange={(e) => setForm((f) => withDetail(f, 'abhaId', e.target.value))}
        />
      </Field>
      <Field {...field('address')} label="Address">
        <TextInput
          id={idOf('address')}
          placeholder="Street, locality, city"
          value={form.address}
          maxLength={NOTE_MAX_CHARS}
          onChange={(e) => setForm((f) => withDetail(f, 'address', e.target.value))}
        />
      </Field>
    </>
  );
}

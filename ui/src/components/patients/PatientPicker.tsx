import { useState } from 'react';
import { Combobox } from '../Combobox';
import type { PatientRecord } from '../../lib/commands/patients';
import { PATIENT_PICKER_VARIANTS, type PatientPickerVariant } from './patientForm';
import { RegisterPatientDialog } from './RegisterPatientDialog';
import type { PatientSearch } from './usePatientSearch';

export interface PatientPickerProps {
  variant: PatientPickerVariant;
  /** The screen's `usePatientSearch()`: the picker shows its options and reloads it. */
  search: PatientSearch;
  value: string | null | undefined;
  onChange: (patientId: string) => void;
  /** Called after a patient registered from the picker has been selected. */
  onRegistered?: (patient: PatientRecord) => void;
  id?: string;
  ariaLabel?: string;
  disabled?: boolean;
  size?: 'sm' | 'md';
  className?: string;
}

/**
 * A patient picker: a Combobox over the newest patients, filtered as the user types, with (in
 * the variants that offer it) a "New patient" row that registers one on the spot.
 */
export function PatientPicker({
  variant,
  search,
  value,
  onChange,
  onRegistered,
  id,
  ariaLabel,
  disabled,
  size,
  className,
}: PatientPickerProps) {
  const config = PATIENT_PICKER_VARIANTS[variant];
  const [registering, setRegistering] = useState<string | null>(null);

  const created = async (patient: PatientRecord) => {
    try {
      await search.reload();
    } catch (err) {
      console.error('Failed to load patients:', err);
    }
    onChange(patient.id);
    setRegistering(null);
    onRegistered?.(patient);
  };

  return (
    <>
      <Combobox
        id={id}
        ariaLabel={ariaLabel}
        options={search.options}
        value={value}
        onChange={onChange}
        placeholder={config.placeholder}
        disabled={disabled}
        size={size}
        className={className}
        createLabel={config.create ? 'New patient' : undefined}
        onCreate={config.create ? (query) => setRegistering(query.trim()) : undefined}
        createWhenEmpty={config.create?.whenEmpty ?? false}
        maxResults={config.create?.maxResults}
      />
      {registering !== null && (
        <RegisterPatientDialog initialName={registering} onCreated={created} onClose={() => setRegistering(null)} />
      )}
    </>
  );
}

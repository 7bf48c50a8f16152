import { useEffect, useMemo, useState } from 'react';
import { Combobox, type ComboboxOption } from '../Combobox';
import { filterComboboxOptions } from '../../lib/combobox';
import type { PatientRecord } from '../../lib/commands/patients';
import {
  MORE_PATIENTS_MATCH,
  PATIENT_PICKER_VARIANTS,
  patientOptionName,
  patientRowsFor,
  type PatientPickerVariant,
} from './patientForm';
import { RegisterPatientDialog } from './RegisterPatientDialog';
import type { PatientSearch } from './usePatientSearch';

/** Under a patient picker whose waiting key a click in it dropped; the name typed stays. */
export const NOBODY_CHOSEN = 'Nobody chosen: the click came before the patients were found.';

export interface PatientPickerProps {
  variant: PatientPickerVariant;
  /** This picker's own `usePatientSearch()`: it asks the register as the user types. */
  search: PatientSearch;
  value: string | null | undefined;
  /** The patient chosen; "" when a key chose nobody for the text typed. */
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
 * A patient picker: a Combobox over the whole register, asked by part of the name, MRN or phone
 * as the user types, with (in the variants that offer it) a "New patient" row that registers
 * one on the spot. The patient chosen keeps its label whatever the latest answer holds.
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
  const { query, found, byId, resolve, remember } = search;

  // A patient chosen elsewhere (a draft, a hand-off) is read once, so that its label shows.
  useEffect(() => {
    if (value) resolve(value);
  }, [value, resolve]);

  const chosen = value ? byId.get(value) : undefined;
  const options = useMemo(() => {
    const none: ComboboxOption[] = config.noPatientRow ? [{ id: '', name: config.noPatientRow }] : [];
    // Closed, the list holds the choice, whose label the field shows.
    if (query === null) return chosen ? [...none, { id: chosen.id, name: patientOptionName(chosen) }] : none;
    const rows = [...filterComboboxOptions(none, query), ...patientRowsFor(found, query)];
    // Opened with nothing typed, the list holds the patient chosen, highlighted, so that Enter
    // keeps them: opening a picker is no choice.
    if (!query.trim() && chosen && !rows.some((r) => r.id === chosen.id)) {
      rows.splice(none.length, 0, { id: chosen.id, name: patientOptionName(chosen) });
    }
    return rows;
  }, [config.noPatientRow, query, chosen, found]);

  const choose = (patientId: string) => {
    const patient = found.find((p) => p.id === patientId);
    if (patient) remember(patient);
    onChange(patientId);
  };

  const created = (patient: PatientRecord) => {
    remember(patient);
    onChange(patient.id);
    setRegistering(null);
    onRegistered?.(patient);
  };

  return (
    <>
      <Combobox
        id={id}
        ariaLabel={ariaLabel}
        options={options}
        value={value}
        onChange={choose}
        search={search}
        onClear={() => onChange('')}
        droppedNote={NOBODY_CHOSEN}
        moreMatches={config.create?.maxResults ? MORE_PATIENTS_MATCH : undefined}
        placeholder={config.placeholder}
        disabled={disabled}
        size={size}
        className={className}
        createLabel={config.create ? 'New patient' : undefined}
        onCreate={config.create ? (typed) => setRegistering(typed.trim()) : undefined}
        createWhenEmpty={config.create?.whenEmpty ?? false}
        maxResults={config.create?.maxResults}
      />
      {registering !== null && (
        <RegisterPatientDialog initialName={registering} onCreated={created} onClose={() => setRegistering(null)} />
      )}
    </>
  );
}

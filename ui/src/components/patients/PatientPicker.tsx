import { useEffect, useMemo, useRef, useState } from 'react';
import { Combobox, type ComboboxOption, type ComboboxSearch } from '../Combobox';
import { filterComboboxOptions } from '../../lib/combobox';
import type { PatientRecord } from '../../lib/commands/patients';
import { mapSource, type KeySource } from '../../lib/useKeyQueue';
import { scopeKey, type ListAnswer } from '../../lib/useTypedSearch';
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
  /** Told whether a key of the picker waits for its answer (what a chosen patient brings is drawn already). */
  onWaiting?: (waiting: boolean) => void;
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
  onWaiting,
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

  // The rows of the list for a text typed and the patients found for it: the "no patient" row
  // where the variant has one, the finds ranked; with nothing typed, the patient chosen first, so
  // that Enter keeps them (opening a picker is no choice).
  const latest = useRef({ config, chosen });
  latest.current = { config, chosen };
  const rowsFor = (typed: string, patients: readonly PatientRecord[]): ComboboxOption[] => {
    const { config: shape, chosen: picked } = latest.current;
    const none: ComboboxOption[] = shape.noPatientRow ? [{ id: '', name: shape.noPatientRow }] : [];
    const rows = [...filterComboboxOptions(none, typed), ...patientRowsFor(patients, typed)];
    if (!typed.trim() && picked && !rows.some((r) => r.id === picked.id)) {
      rows.splice(none.length, 0, { id: picked.id, name: patientOptionName(picked) });
    }
    return rows;
  };

  const options = useMemo(() => {
    const none: ComboboxOption[] = config.noPatientRow ? [{ id: '', name: config.noPatientRow }] : [];
    // Closed, the list holds the choice, whose label the field shows.
    if (query === null) return chosen ? [...none, { id: chosen.id, name: patientOptionName(chosen) }] : none;
    return rowsFor(query, found);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [config.noPatientRow, query, chosen, found]);

  // The patients of the answers keys took rows from, so the one a key chose is kept by id.
  const seen = useRef(new Map<string, PatientRecord>());
  const patientSource = search.source;
  const keys = useMemo<KeySource<ListAnswer<ComboboxOption>>>(() => {
    const byText: KeySource<ListAnswer<PatientRecord>> = {
      answerFor: (typed) => patientSource.answerFor(scopeKey('', typed)),
      ask: (typed) => patientSource.ask?.(scopeKey('', typed)),
      asked: (typed) => patientSource.asked?.(scopeKey('', typed)) ?? null,
      done: (typed) => patientSource.done?.(scopeKey('', typed)),
    };
    return mapSource(byText, (answer, typed) => {
      for (const p of answer.rows) seen.current.set(p.id, p);
      return { rows: answer.failure ? [] : rowsFor(typed, answer.rows), failure: answer.failure, text: typed };
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [patientSource]);
  const comboboxSearch: ComboboxSearch = {
    setQuery: search.setQuery,
    searching: search.searching,
    failure: search.failure,
    source: keys,
  };

  const choose = (patientId: string) => {
    const patient = found.find((p) => p.id === patientId) ?? seen.current.get(patientId);
    seen.current.clear();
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
        search={comboboxSearch}
        onClear={() => onChange('')}
        onWaiting={onWaiting}
        droppedNote={NOBODY_CHOSEN}
        nothingLead="Nobody chosen"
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

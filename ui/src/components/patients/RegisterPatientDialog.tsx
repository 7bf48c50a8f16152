import { useId, useRef, useState } from 'react';
import { X } from 'lucide-react';
import { AlertStrip } from '../AlertStrip';
import { Button } from '../Button';
import { SectionLabel } from '../Card';
import { Combobox } from '../Combobox';
import { Field, TextInput } from '../Field';
import { ModalFrame, MODAL_LAYER } from '../ModalFrame';
import { Spinner } from '../Spinner';
import { savePatient, type PatientRecord } from '../../lib/commands/patients';
import { errorText } from '../../lib/invoke';
import {
  SEX_OPTIONS,
  emptyPatientForm,
  patientFormError,
  savePatientArgs,
  withLegalName,
  withName,
} from './patientForm';
import './patients.css';

export interface RegisterPatientDialogProps {
  /** Starts the Name and Legal Name fields. */
  initialName?: string;
  /** Receives the new patient; the host reloads its list, selects it and closes the dialog. */
  onCreated: (patient: PatientRecord) => void | Promise<void>;
  onClose: () => void;
}

/** Registers a patient without leaving the screen. */
export function RegisterPatientDialog({ initialName = '', onCreated, onClose }: RegisterPatientDialogProps) {
  const uid = useId();
  const [form, setForm] = useState(() => emptyPatientForm(initialName));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const savingRef = useRef(false);

  const save = async () => {
    if (savingRef.current) return;
    const problem = patientFormError(form);
    if (problem) {
      setError(problem);
      return;
    }
    savingRef.current = true;
    setSaving(true);
    setError('');
    try {
      const patient = await savePatient(savePatientArgs(form, null));
      await onCreated(patient);
    } catch (err) {
      setError(errorText(err));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const id = (name: string) => `${uid}-${name}`;
  return (
    <ModalFrame layer={MODAL_LAYER.dialogOverDialog} width={512} labelledBy={id('title')} onClose={onClose}>
      <form
        className="patient-dialog"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="patient-dialog__head">
          <div>
            <SectionLabel>New Patient</SectionLabel>
            <h2 id={id('title')} className="k-modal__title">
              Register patient
            </h2>
          </div>
          <button type="button" className="patient-dialog__close" aria-label="Close" onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <p className="patient-dialog__text">MRN is generated automatically once saved.</p>
        {error && <AlertStrip className="patient-dialog__error">{error}</AlertStrip>}
        <div className="patient-dialog__grid">
          <Field id={id('name')} label="Name *">
            <TextInput
              id={id('name')}
              autoFocus
              value={form.name}
              onChange={(e) => setForm((f) => withName(f, e.target.value))}
            />
          </Field>
          <Field id={id('legal')} label="Legal Name" hint="Used on printouts; defaults to Name">
            <TextInput
              id={id('legal')}
              placeholder="As per insurance / ID"
              value={form.legalName}
              onChange={(e) => setForm((f) => withLegalName(f, e.target.value))}
            />
          </Field>
          <Field id={id('phone')} label="Phone *">
            <TextInput
              id={id('phone')}
              placeholder="10-digit number"
              inputMode="tel"
              value={form.phone}
              onChange={(e) => setForm((f) => ({ ...f, phone: e.target.value }))}
            />
          </Field>
          <Field id={id('age')} label="Age">
            <TextInput
              id={id('age')}
              type="number"
              min={0}
              placeholder="Years"
              value={form.age}
              onChange={(e) => setForm((f) => ({ ...f, age: e.target.value }))}
            />
          </Field>
          <Field id={id('sex')} label="Sex">
            <Combobox
              id={id('sex')}
              ariaLabel="Sex"
              options={SEX_OPTIONS}
              value={form.sex}
              placeholder="Not specified"
              onChange={(sex) => setForm((f) => ({ ...f, sex }))}
            />
          </Field>
          <Field id={id('abha')} label="National Health ID">
            <TextInput
              id={id('abha')}
              placeholder="Optional"
              value={form.abhaId}
              onChange={(e) => setForm((f) => ({ ...f, abhaId: e.target.value }))}
            />
          </Field>
          <Field id={id('address')} label="Address" className="patient-dialog__wide">
            <TextInput
              id={id('address')}
              placeholder="Street, locality, city"
              value={form.address}
              onChange={(e) => setForm((f) => ({ ...f, address: e.target.value }))}
            />
          </Field>
        </div>
        <div className="k-modal__actions patient-dialog__actions">
          <Button type="button" variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={saving}>
            {saving && <Spinner size={16} />}
            Save Patient
          </Button>
        </div>
      </form>
    </ModalFrame>
  );
}

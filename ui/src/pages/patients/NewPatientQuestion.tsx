import { useEffect, useId, useRef } from 'react';
import { Button } from '../../components/Button';
import { ModalFrame } from '../../components/ModalFrame';
import { patientLabel } from '../../components/patients/patientForm';
import type { PatientRecord } from '../../lib/commands/patients';

export interface NewPatientQuestionProps {
  /** The saved patient whose form now holds another name and phone. */
  stored: PatientRecord;
  onRegisterNew: () => void;
  onUpdate: () => void;
  onCancel: () => void;
}

/**
 * Asked before a save that would change both the name and the phone of a saved patient: the
 * next walk-in typed over the form would otherwise turn that patient into a mix of two people.
 */
export function NewPatientQuestion({ stored, onRegisterNew, onUpdate, onCancel }: NewPatientQuestionProps) {
  const uid = useId();
  const registerRef = useRef<HTMLButtonElement>(null);
  useEffect(() => registerRef.current?.focus(), []);
  const label = patientLabel(stored);
  return (
    <ModalFrame onClose={onCancel} labelledBy={`${uid}-title`} describedBy={`${uid}-text`} width={480}>
      <h2 id={`${uid}-title`} className="k-modal__title">
        Is this a new patient?
      </h2>
      <p id={`${uid}-text`} className="k-modal__text">
        The name and the phone are both different from {label}. Register them as a new patient, or update{' '}
        {stored.mrn ?? 'this patient'} only if this is the same person.
      </p>
      <div className="k-modal__actions">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="secondary" onClick={onUpdate}>
          Update {stored.mrn ?? 'Patient'}
        </Button>
        <Button ref={registerRef} onClick={onRegisterNew}>
          Register New Patient
        </Button>
      </div>
    </ModalFrame>
  );
}

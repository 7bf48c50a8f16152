import { useEffect, useId, useRef } from 'react';
import { Button } from '../../components/Button';
import { ModalFrame } from '../../components/ModalFrame';
import { patientLabel } from '../../components/patients/patientForm';
import type { PatientRecord } from '../../lib/commands/patients';

export interface NewPatientQuestionProps {
  /** The saved patient whose form now holds another name. */
  stored: PatientRecord;
  /** The name typed over theirs, trimmed. */
  name: string;
  onRegisterNew: () => void;
  onUpdate: () => void;
  onCancel: () => void;
}

/**
 * Asked before a save that would change a saved patient's name: the next person typed over the
 * form, often of the same family and phone, would otherwise take that patient's record. Enter
 * registers the new patient (the choice that loses nothing); Escape cancels.
 */
export function NewPatientQuestion({ stored, name, onRegisterNew, onUpdate, onCancel }: NewPatientQuestionProps) {
  const uid = useId();
  const registerRef = useRef<HTMLButtonElement>(null);
  useEffect(() => registerRef.current?.focus(), []);
  const target = stored.mrn ?? 'this patient';
  return (
    <ModalFrame onClose={onCancel} labelledBy={`${uid}-title`} describedBy={`${uid}-text ${uid}-choice`} width={480}>
      <h2 id={`${uid}-title`} className="k-modal__title">
        Is this a new patient?
      </h2>
      <p id={`${uid}-text`} className="k-modal__text">
        Saving would rename {patientLabel(stored)} to {name}.
      </p>
      <p id={`${uid}-choice`} className="k-modal__text">
        If {name} is another person, register them as a new patient with the phone and the details typed for them;{' '}
        {target} stays as saved. Update {target} only to correct the same person&apos;s name.
      </p>
      <div className="k-modal__actions">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="secondary" onClick={onUpdate}>
          Update {stored.mrn ?? 'patient'}
        </Button>
        <Button ref={registerRef} onClick={onRegisterNew}>
          Register as a new patient
        </Button>
      </div>
    </ModalFrame>
  );
}

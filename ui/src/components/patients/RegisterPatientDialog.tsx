import { useId, useState } from 'react';
import { AlertStrip } from '../AlertStrip';
import { Button } from '../Button';
import { ModalFrame, MODAL_LAYER } from '../ModalFrame';
import { Spinner } from '../Spinner';
import { savePatient, type PatientRecord } from '../../lib/commands/patients';
import { useSaveOnce } from '../../lib/useSaveOnce';
import { PatientDialogHead } from './PatientDialogHead';
import { PatientFields } from './PatientFields';
import { emptyPatientForm, patientFormError, savePatientArgs } from './patientForm';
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
  const [error, setError] = useState('');
  const saving = useSaveOnce(setError);

  const save = async () => {
    if (saving.running()) return;
    const problem = patientFormError(form);
    if (problem) {
      setError(problem);
      return;
    }
    await saving.run(async () => {
      const patient = await savePatient(savePatientArgs(form, null));
      await onCreated(patient);
    });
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
        <PatientDialogHead caption="New Patient" title="Register patient" titleId={id('title')} onClose={onClose} />
        <p className="patient-dialog__text">MRN is generated automatically once saved.</p>
        {error && <AlertStrip className="patient-dialog__error">{error}</AlertStrip>}
        <div className="patient-dialog__grid">
          <PatientFields
            form={form}
            setForm={setForm}
            idOf={id}
            classOf={(field) => (field === 'address' ? 'patient-dialog__wide' : undefined)}
            autoFocus
          />
        </div>
        <div className="k-modal__actions patient-dialog__actions">
          <Button type="button" variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={saving.busy}>
            {saving.busy && <Spinner size={16} />}
            Save Patient
          </Button>
        </div>
      </form>
    </ModalFrame>
  );
}

// Patient pieces shared by every screen that needs a patient.
export { usePatientSearch, type PatientSearch } from './usePatientSearch';
export { PatientPicker, type PatientPickerProps } from './PatientPicker';
export { RegisterPatientDialog, type RegisterPatientDialogProps } from './RegisterPatientDialog';
export {
  SEX_OPTIONS,
  emptyPatientForm,
  patientFormError,
  savePatientArgs,
  PATIENT_PICKER_VARIANTS,
  MORE_PATIENTS_MATCH,
  patientOptionName,
  patientOptions,
  type PatientForm,
  type PatientPickerVariant,
} from './patientForm';

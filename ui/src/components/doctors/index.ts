// The doctor-name picker shared by the screens that record a doctor by name.
export { DoctorNamePicker, type DoctorNamePickerProps } from './DoctorNamePicker';
export { useDoctorDirectory, type DoctorDirectory } from './useDoctorDirectory';
export {
  DOCTOR_PICKER_VARIANTS,
  doctorNameOptions,
  doctorTitle,
  specialityByDoctorName,
  withTypedValue,
  type DoctorNamePickerVariant,
} from './doctorOptions';

import { useMemo } from 'react';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import { Combobox, type ComboboxOption } from '../Combobox';
import { DOCTOR_PICKER_VARIANTS, withTypedValue, type DoctorNamePickerVariant } from './doctorOptions';

export interface DoctorNamePickerProps {
  variant: DoctorNamePickerVariant;
  /** The screen's `useDoctorDirectory().options`. */
  options: readonly ComboboxOption[];
  /** The doctor's name as the screen keeps and sends it. */
  value: string | null | undefined;
  onChange: (name: string) => void;
  id?: string;
  ariaLabel?: string;
  disabled?: boolean;
  /** The directory is still being read (`!useDoctorDirectory().loaded`): Enter waits for it. */
  loading?: boolean;
}

/** Picks a doctor by name from the directory; some variants also take a typed name. */
export function DoctorNamePicker({
  variant,
  options,
  value,
  onChange,
  id,
  ariaLabel,
  disabled,
  loading,
}: DoctorNamePickerProps) {
  const config = DOCTOR_PICKER_VARIANTS[variant];
  const shown = useMemo(
    () => (config.typed ? withTypedValue(options, value) : [...options]),
    [config.typed, options, value],
  );
  return (
    <Combobox
      id={id}
      ariaLabel={ariaLabel ?? config.label}
      options={shown}
      value={value}
      onChange={onChange}
      placeholder={config.placeholder}
      disabled={disabled}
      maxLength={NAME_MAX_CHARS}
      createLabel={config.typed ? 'Use' : undefined}
      onCreate={config.typed ? (typed) => onChange(typed.trim()) : undefined}
      createTakesText={config.typed}
      loading={loading}
    />
  );
}

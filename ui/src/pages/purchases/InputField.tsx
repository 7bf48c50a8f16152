import type { InputHTMLAttributes } from 'react';
import { Field, TextInput } from '../../components/Field';

/** A labelled text input whose label points at it. */
export function InputField({
  id,
  label,
  className,
  ...input
}: { id: string; label: string; className?: string } & Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'id' | 'className'
>) {
  return (
    <Field id={id} label={label} className={className}>
      <TextInput id={id} {...input} />
    </Field>
  );
}

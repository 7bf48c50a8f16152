import {
  forwardRef,
  useState,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from 'react';
import { cx } from './cx';

/** Class of multi-line inputs, matching TextInput. */
export const textAreaClass = 'k-textarea';

export interface FieldProps {
  id?: string;
  label?: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  className?: string;
  children: ReactNode;
}

/** A labelled control with its hint, or its error in place of the hint. */
export function Field({ id, label, hint, error, className, children }: FieldProps) {
  return (
    <div className={cx('k-field', className)}>
      {label !== undefined && label !== null && label !== '' && (
        <label className="k-field__label" htmlFor={id}>
          {label}
        </label>
      )}
      {children}
      {error ? (
        <p className="k-field__error" role="alert">
          {error}
        </p>
      ) : hint ? (
        <p className="k-field__hint">{hint}</p>
      ) : null}
    </div>
  );
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput(
  { className, type = 'text', ...rest },
  ref,
) {
  return <input ref={ref} type={type} className={cx('k-input', className)} {...rest} />;
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { className, ...rest },
  ref,
) {
  return <textarea ref={ref} className={cx(textAreaClass, className)} {...rest} />;
});

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, ...rest },
  ref,
) {
  return <select ref={ref} className={cx('k-select', className)} {...rest} />;
});

/** A password input with a SHOW/HIDE toggle. */
export const PinInput = forwardRef<HTMLInputElement, Omit<InputHTMLAttributes<HTMLInputElement>, 'type'>>(
  function PinInput({ className, ...rest }, ref) {
    const [visible, setVisible] = useState(false);
    return (
      <div className="k-pin">
        <TextInput ref={ref} type={visible ? 'text' : 'password'} className={className} {...rest} />
        <button
          type="button"
          className="k-pin__toggle"
          aria-label={visible ? 'Hide PIN' : 'Show PIN'}
          onClick={() => setVisible((v) => !v)}
        >
          {visible ? 'HIDE' : 'SHOW'}
        </button>
      </div>
    );
  },
);

import { useEffect, useRef, useState } from 'react';
import { Field, TextInput } from './Field';
import { NAME_MAX_CHARS } from '../lib/textLimits';

export interface MrnOverrideFieldProps {
  id: string;
  /** The MRN on the patient record being printed. */
  patientMrn: string | null | undefined;
  /** The MRN to print instead, or empty. */
  value: string;
  onChange: (value: string) => void;
}

/**
 * Prints an MRN other than the record's on this screen's printout only; nothing of it is sent
 * to the backend.
 */
export function MrnOverrideField({ id, patientMrn, value, onChange }: MrnOverrideFieldProps) {
  const [editing, setEditing] = useState(false);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const mrn = patientMrn && patientMrn.trim() ? patientMrn.trim() : null;

  // Another record chosen: back to the record's own MRN.
  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    setEditing(false);
    onChangeRef.current('');
  }, [patientMrn]);

  if (!editing) {
    return (
      <Field id={id} label="MRN">
        <div id={id} style={{ display: 'flex', alignItems: 'center', gap: 12, minHeight: 24 }}>
          {mrn ? (
            <span style={{ fontWeight: 600 }}>{mrn}</span>
          ) : (
            <span className="k-muted">No MRN on this record</span>
          )}
          <button type="button" className="k-link" onClick={() => setEditing(true)}>
            Override
          </button>
        </div>
      </Field>
    );
  }

  return (
    <Field
      id={id}
      label="MRN (override)"
      hint={`Prints instead of ${mrn ?? "the record's MRN"}. Reception MRNs look like P-000123. Typed as-is onto this record — it isn't checked against the patient list.`}
    >
      <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
        <TextInput
          id={id}
          maxLength={NAME_MAX_CHARS}
          value={value}
          placeholder="MRN from reception"
          autoComplete="off"
          autoFocus
          onChange={(event) => onChange(event.target.value)}
        />
        <button
          type="button"
          className="k-link"
          onClick={() => {
            onChange('');
            setEditing(false);
          }}
        >
          Cancel
        </button>
      </div>
    </Field>
  );
}

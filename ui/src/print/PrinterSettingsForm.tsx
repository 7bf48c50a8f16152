import { useEffect, useId, useState } from 'react';
import { Combobox } from '../components/Combobox';
import { Field, Select, TextInput } from '../components/Field';
import { usePrintSettings } from './usePrintSettings';
import type { PaperSize, PrintSettings, PrinterType } from './printSettings';
import './printerSettingsForm.css';

const PRINTER_TYPES: { id: PrinterType; name: string }[] = [
  { id: 'thermal', name: 'Thermal receipt' },
  { id: 'ink_laser', name: 'Ink / laser' },
  { id: 'dot_matrix', name: 'Dot matrix' },
];

const PAPER_SIZES: { id: PaperSize; name: string }[] = [
  { id: 'A3', name: 'A3' },
  { id: 'A4', name: 'A4' },
  { id: 'A5', name: 'A5' },
  { id: 'Letter', name: 'US Letter' },
  { id: 'Legal', name: 'US Legal' },
];

const SMALLEST_FONT_SIZES = [6, 6.5, 7, 7.5, 8, 9, 10, 11, 12, 13, 14];

/** A finite number from typed text, or null while the text is blank or not a number. */
export function parseDraftNumber(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

interface NumberDraftProps {
  id: string;
  value: number;
  min: number;
  max: number;
  onCommit: (value: number) => void;
}

/**
 * A number input that keeps the text as typed: every change that reads as a number is stored
 * at once, and leaving the field shows the stored value again.
 */
function NumberDraftInput({ id, value, min, max, onCommit }: NumberDraftProps) {
  const [text, setText] = useState(String(value));
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setText(String(value));
  }, [value, editing]);
  return (
    <TextInput
      id={id}
      type="number"
      inputMode="decimal"
      min={min}
      max={max}
      value={text}
      onFocus={() => setEditing(true)}
      onChange={(event) => {
        setText(event.target.value);
        const parsed = parseDraftNumber(event.target.value);
        if (parsed !== null) onCommit(parsed);
      }}
      onBlur={() => {
        // Blank or invalid text goes back to the stored value; so does text the record
        // adjusted on storing (a copy count below one).
        setEditing(false);
        setText(String(value));
      }}
    />
  );
}

export interface PrinterSettingsFormProps {
  settings?: PrintSettings;
  onUpdate?: (patch: Partial<PrintSettings>) => void;
}

/** Printer type, paper and copies of the signed-in module's print settings. */
export function PrinterSettingsForm({ settings: given, onUpdate }: PrinterSettingsFormProps) {
  const own = usePrintSettings();
  const settings = given ?? own.settings;
  const update = onUpdate ?? own.updateSettings;
  const base = useId();
  const ids = {
    type: `${base}-printer-type`,
    width: `${base}-paper-width`,
    label: `${base}-label-mode`,
    labelLength: `${base}-label-length`,
    paper: `${base}-paper-size`,
    font: `${base}-smallest-font`,
    copies: `${base}-copies`,
  };
  const thermal = settings.printerType === 'thermal';
  const inkLaser = settings.printerType === 'ink_laser';
  const a4 = (settings.paperSize || 'A4') === 'A4';

  return (
    <div className="printer-form">
      <Field
        id={ids.type}
        label="Printer type"
        hint="This changes the printer style for bills and invoices. Lab reports always print as full-page ink/laser documents, but they still use the shared letterhead or preprinted-paper settings below."
      >
        <Combobox
          id={ids.type}
          options={PRINTER_TYPES}
          value={settings.printerType}
          onChange={(id) => update({ printerType: id as PrinterType })}
          ariaLabel="Printer type"
        />
      </Field>

      {thermal && (
        <>
          <Field id={ids.width} label="Paper width (mm)">
            <NumberDraftInput
              id={ids.width}
              value={settings.paperWidthMm}
              min={48}
              max={150}
              onCommit={(paperWidthMm) => update({ paperWidthMm })}
            />
          </Field>
          <label className="printer-form__check" htmlFor={ids.label}>
            <input
              id={ids.label}
              type="checkbox"
              checked={settings.labelMode}
              onChange={(event) => update({ labelMode: event.target.checked })}
            />
            <span>This is a label printer (fixed-length labels, not a continuous roll)</span>
          </label>
          {settings.labelMode && (
            <Field
              id={ids.labelLength}
              label="Label length (mm)"
              hint="Match this to your label's actual length. A bill that doesn't fit is shrunk down to fit first; if that would make the text unreadably small, the rest prints on a following label with the header and footer repeated, and a note that it's a continuation."
            >
              <NumberDraftInput
                id={ids.labelLength}
                value={settings.labelHeightMm}
                min={20}
                max={300}
                onCommit={(labelHeightMm) => update({ labelHeightMm })}
              />
            </Field>
          )}
        </>
      )}

      {inkLaser && (
        <>
          <Field id={ids.paper} label="Paper size">
            <Select
              id={ids.paper}
              value={settings.paperSize || 'A4'}
              onChange={(event) => update({ paperSize: event.target.value as PaperSize })}
            >
              {PAPER_SIZES.map((size) => (
                <option key={size.id} value={size.id}>
                  {size.name}
                </option>
              ))}
            </Select>
          </Field>
          {a4 && (
            <Field id={ids.font} label="Smallest font size (A4)">
              <Select
                id={ids.font}
                value={String(settings.smallestFontSizePt)}
                onChange={(event) => update({ smallestFontSizePt: Number(event.target.value) })}
              >
                {!SMALLEST_FONT_SIZES.includes(settings.smallestFontSizePt) && (
                  <option value={String(settings.smallestFontSizePt)}>{settings.smallestFontSizePt} pt</option>
                )}
                {SMALLEST_FONT_SIZES.map((size) => (
                  <option key={size} value={String(size)}>
                    {size} pt
                  </option>
                ))}
              </Select>
            </Field>
          )}
        </>
      )}

      <Field id={ids.copies} label="Copies">
        <NumberDraftInput
          id={ids.copies}
          value={settings.copies}
          min={1}
          max={5}
          // A copy count is whole; anything below one prints one copy.
          onCommit={(copies) => update({ copies: Math.max(1, Math.trunc(copies)) })}
        />
      </Field>
    </div>
  );
}

// The catalogue editors' checks, made before anything is sent.
import type { CreateLabTemplateArgs, LabFieldType, LabTemplateSummary } from '../../lib/commands/labTemplates';
import { trimmedOrNull } from '../../lib/format';
import { ZERO, isNegative, paiseOrNull, type Money } from '../../lib/money';

/** A price draft read as a number (an empty box is 0); null when not finite or below zero. */
export function checkedPrice(text: string): Money | null {
  // An empty field reads as 0, as it always has.
  const value = text.trim() === '' ? ZERO : paiseOrNull(text);
  return value !== null && !isNegative(value) ? value : null;
}

/** A new item's price: the text as a number, 0 when empty or not a number; the sign is kept. */
export function newItemPrice(text: string): Money {
  return paiseOrNull(text) ?? ZERO;
}

export interface NewTestRow {
  name: string;
  unit: string;
  range: string;
  type: LabFieldType;
}

export interface NewTestForm {
  name: string;
  category: string;
  price: string;
  rows: NewTestRow[];
}

/** The request for a new custom lab test, or the reason it cannot be sent. */
export function newLabTestRequest(
  form: NewTestForm,
  existing: readonly LabTemplateSummary[],
): CreateLabTemplateArgs | string {
  const fields = form.rows
    .filter((r) => r.name.trim())
    .map((r) => ({
      fieldName: r.name.trim(),
      unit: trimmedOrNull(r.unit),
      referenceRange: trimmedOrNull(r.range),
      fieldType: r.type,
    }));
  const name = form.name.trim();
  if (!name) return 'Test name is required.';
  const key = name.toLocaleLowerCase();
  if (existing.some((t) => t.name.trim().toLocaleLowerCase() === key)) return 'A test with this name already exists.';
  if (fields.length === 0) return 'Add at least one parameter.';
  return { name, category: trimmedOrNull(form.category), defaultPrice: newItemPrice(form.price), fields };
}

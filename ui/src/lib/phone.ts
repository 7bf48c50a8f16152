// A phone as a person or a spreadsheet writes it. The backend keeps a phone's digits, so a text
// whose digits are not the phone's is refused: a spreadsheet holding the phone column as numbers
// writes 9.84001E+09 (its last digits lost) or 9840012345.0 (its digits would read 98400123450).
// The backend's rule is support/phone_numbers.h; this is the form's own check of it.

const SCIENTIFIC = /^[+-]?\d+(?:[.,]\d+)?[eE][+-]?\d+$/;
const DECIMAL = /^\+?\d+\.\d+$/;

/** Why the phone (as typed) cannot be saved, or null. */
export function typedPhoneProblem(phone: string): string | null {
  const text = phone.trim();
  if (SCIENTIFIC.test(text)) return `Phone ${text} is in scientific notation; enter the phone number's digits.`;
  if (DECIMAL.test(text)) return `Phone ${text} has a decimal point; enter the phone number's digits.`;
  return null;
}

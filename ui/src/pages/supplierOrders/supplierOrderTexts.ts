// Vocabularies and display rules of the supplier-orders screen.

export const ORDER_TYPES = [
  { id: 'REGULAR_STOCK', name: 'Regular Stock' },
  { id: 'SPECIAL_PATIENT_ORDER', name: 'Special Patient Order' },
] as const;

export const COMMUNICATION_MODES = [
  { id: 'PHONE_CALL', name: 'Phone Call' },
  { id: 'EMAIL', name: 'Email' },
  { id: 'WHATSAPP', name: 'WhatsApp' },
] as const;

export const SPECIAL_ORDER = 'SPECIAL_PATIENT_ORDER';

/** REGULAR_STOCK shows as REGULAR STOCK. */
export function displayCode(code: string): string {
  return code.replace(/_/g, ' ');
}

/** An instant in Indian English: 04 Dec 2026, 09:30 am. */
export function formatInstant(iso: string | null | undefined): string {
  if (!iso) return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleString('en-IN', {
    day: '2-digit',
    month: 'short',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

/** A delivery date "YYYY-MM-DD" as its own day, read at local midnight: 12 Dec 2026. */
export function formatDeliveryDate(date: string | null | undefined): string {
  if (!date) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.toLocaleDateString('en-IN', { day: '2-digit', month: 'short', year: 'numeric' });
}

/** The order date's local midnight as a UTC instant with milliseconds; null without a date. */
export function contactInstant(orderDate: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(orderDate);
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).toISOString();
}

/** Trimmed, or null when nothing is left. */
export const trimmedOrNull = (text: string): string | null => (text.trim() === '' ? null : text.trim());

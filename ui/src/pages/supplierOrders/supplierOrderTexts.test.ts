import { describe, expect, it } from 'vitest';
import { contactInstant, displayCode, formatDeliveryDate, formatInstant } from './supplierOrderTexts';

describe('supplier order texts', () => {
  it('shows codes with spaces', () => {
    expect(displayCode('SPECIAL_PATIENT_ORDER')).toBe('SPECIAL PATIENT ORDER');
  });

  it('keeps a delivery date on its own day in any time zone', () => {
    expect(formatDeliveryDate('2026-12-01')).toMatch(/^01 Dec 2026$/);
    expect(formatDeliveryDate(null)).toBe('');
  });

  it('sends the order date as its local midnight', () => {
    const iso = contactInstant('2026-12-10');
    expect(iso).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    const back = new Date(iso!);
    expect([back.getFullYear(), back.getMonth(), back.getDate(), back.getHours()]).toEqual([2026, 11, 10, 0]);
    expect(contactInstant('')).toBeNull();
    expect(formatInstant(iso)).toContain('10 Dec 2026');
  });
});

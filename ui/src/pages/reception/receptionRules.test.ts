import { describe, expect, it } from 'vitest';
import type { Invoice } from '../../lib/commands/billing';
import { billsBySource, departmentAfterDoctorChange, receptionFigures } from './receptionRules';
import { rupees } from '../../lib/money';

const invoice = (over: Partial<Invoice>): Invoice => ({
  id: 'i',
  invoiceNumber: 'RPN/2026/12/0001',
  patientId: 'p',
  patientName: 'Asha Rao',
  patientLegalName: 'Asha Rao',
  sourceType: 'OP',
  sourceId: null,
  invoiceDate: '2026-12-14T10:00:00.000Z',
  grossAmount: rupees(0),
  discountAmount: rupees(0),
  taxAmount: rupees(0),
  netAmount: rupees(0),
  amountPaid: rupees(0),
  paymentStatus: 'pending',
  ...over,
});

describe('reception rules', () => {
  it('takes the first bill of each source that is not void', () => {
    const map = billsBySource([
      invoice({ id: 'void', sourceId: 'v1', paymentStatus: 'void' }),
      invoice({ id: 'first', sourceId: 'v1' }),
      invoice({ id: 'second', sourceId: 'v1' }),
      invoice({ id: 'none', sourceId: null }),
    ]);
    expect([...map.entries()].map(([k, v]) => [k, v.id])).toEqual([['v1', 'first']]);
  });

  it('lets the department follow the doctor unless typed by hand', () => {
    expect(departmentAfterDoctorChange('', '', 'Cardiology')).toBe('Cardiology');
    expect(departmentAfterDoctorChange('Cardiology', 'Cardiology', 'Orthopaedics')).toBe('Orthopaedics');
    expect(departmentAfterDoctorChange('Casualty', 'Cardiology', 'Orthopaedics')).toBe('Casualty');
    expect(departmentAfterDoctorChange('Cardiology', 'Cardiology', '')).toBe('');
  });

  it("counts only today (the computer's own day) and live bills; outstanding is pending and partial together", () => {
    const figures = receptionFigures(
      [{ status: 'open' }, { status: 'closed' }, { status: 'open' }],
      [{}],
      [
        invoice({ netAmount: rupees(500) }),
        invoice({ netAmount: rupees(900), paymentStatus: 'void' }),
        invoice({ netAmount: rupees(700), invoiceDate: new Date(2026, 11, 13, 23, 30).toISOString() }),
        // 01:30 on the 14th on the local clock: today, though in India the UTC date is the 13th.
        invoice({ netAmount: rupees(250), invoiceDate: new Date(2026, 11, 14, 1, 30).toISOString() }),
        invoice({ netAmount: rupees(100), invoiceDate: new Date(2026, 11, 15, 0, 30).toISOString() }),
      ],
      [invoice({ netAmount: rupees(500) }), invoice({ netAmount: rupees(300) })],
      [invoice({ netAmount: rupees(1000), amountPaid: rupees(400), paymentStatus: 'partial' })],
      '2026-12-14',
    );
    expect(figures).toEqual({
      openVisits: 2,
      activeAdmissions: 1,
      todayInvoiced: 750,
      outstandingInvoices: 3,
      outstandingAmount: 1400,
    });
  });
});

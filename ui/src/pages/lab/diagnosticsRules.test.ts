import { describe, expect, it } from 'vitest';
import type { Invoice, InvoicePayment } from '../../lib/commands/billing';
import type { ImagingOrderSummary } from '../../lib/commands/imaging';
import type { LabReportSummary } from '../../lib/commands/lab';
import {
  billingSummary,
  groupImagingOrders,
  groupLabOrders,
  labDashboardFigures,
  labOrderStatus,
} from './diagnosticsRules';
import { rupees } from '../../lib/money';

function test(patch: Partial<LabReportSummary>): LabReportSummary {
  return {
    id: 't',
    invoiceId: null,
    orderGroupId: null,
    patientId: 'p',
    patientName: 'Asha',
    patientPhone: '9',
    patientAge: 30,
    patientSex: 'F',
    printMrn: null,
    templateName: 'CBC',
    reportType: 'panel',
    doctorName: null,
    status: 'ordered',
    isVoid: false,
    voidedAt: null,
    notes: null,
    collectedAt: null,
    reportedAt: null,
    finalizedAt: null,
    createdAt: '2026-01-01T10:00:00.000Z',
    orderDate: '2026-01-01',
    ...patch,
  };
}

function invoice(id: string, patch: Partial<Invoice>): Invoice {
  return {
    id,
    invoiceNumber: id,
    patientId: 'p',
    patientName: 'Asha Rao',
    patientLegalName: 'Asha Rao',
    sourceType: 'LAB',
    sourceId: null,
    invoiceDate: '2026-01-01T10:00:00.000Z',
    grossAmount: rupees(0),
    discountAmount: rupees(0),
    taxAmount: rupees(0),
    netAmount: rupees(0),
    amountPaid: rupees(0),
    paymentStatus: 'pending',
    ...patch,
  };
}

describe('lab order cards', () => {
  it('takes the order status from the live tests', () => {
    expect(labOrderStatus([test({ status: 'final' }), test({ status: 'ordered' })])).toBe('ordered');
    expect(labOrderStatus([test({ status: 'final' }), test({ status: 'in_progress' })])).toBe('in_progress');
    expect(labOrderStatus([test({ status: 'final' }), test({ status: 'ordered', isVoid: true })])).toBe('final');
    expect(labOrderStatus([test({ isVoid: true }), test({ isVoid: true, status: 'final' })])).toBe('void');
  });

  it('groups by order, sorts the tests in panel order and the cards newest first', () => {
    const cards = groupLabOrders(
      [
        test({
          id: 'u',
          orderGroupId: 'g1',
          invoiceId: null,
          templateName: 'Urine R/E',
          createdAt: '2026-01-01T10:00:00.000Z',
        }),
        test({
          id: 'c',
          orderGroupId: 'g1',
          invoiceId: null,
          templateName: 'CBC',
          createdAt: '2026-01-01T10:00:00.000Z',
        }),
        test({
          id: 'l',
          orderGroupId: 'g2',
          invoiceId: 'i2',
          templateName: 'LFT',
          createdAt: '2026-01-02T10:00:00.000Z',
        }),
        test({
          id: 'old',
          orderGroupId: null,
          invoiceId: null,
          templateName: 'RFT',
          createdAt: '2025-12-01T10:00:00.000Z',
        }),
      ],
      [invoice('i2', { paymentStatus: 'partial' })],
    );
    expect(cards.map((c) => [c.id, c.primaryReportId, c.paymentStatus])).toEqual([
      ['g2', 'l', 'partial'],
      ['g1', 'c', 'unbilled'],
      ['old', 'old', 'unbilled'],
    ]);
    expect(cards[1].reports.map((r) => r.templateName)).toEqual(['CBC', 'Urine R/E']);
  });
});

describe('imaging order groups', () => {
  const row = (patch: Partial<ImagingOrderSummary>): ImagingOrderSummary => ({
    id: 'r',
    invoiceId: null,
    patientId: 'p',
    patientName: 'Asha',
    patientPhone: '9',
    printMrn: null,
    templateName: 'Knee',
    doctorName: null,
    isVoid: false,
    voidedAt: null,
    voidReason: null,
    createdAt: '2026-01-01T10:00:00.000Z',
    orderDate: '2026-01-01',
    ...patch,
  });
  it('keeps a bill together and tells a cancelled order from a voided bill', () => {
    const groups = groupImagingOrders(
      [
        row({ id: 'a', invoiceId: 'i1', templateName: 'knee', isVoid: true, voidReason: 'bill_voided' }),
        row({ id: 'b', invoiceId: 'i1', templateName: 'Ankle', isVoid: true, voidReason: 'bill_voided' }),
        row({ id: 'c', invoiceId: 'i2', isVoid: true, voidReason: 'cancelled' }),
        row({ id: 'd', invoiceId: null }),
        row({ id: 'e', invoiceId: null }),
      ],
      [invoice('i1', { paymentStatus: 'void' })],
    );
    expect(groups).toHaveLength(4);
    expect(groups[0].rows.map((r) => r.templateName)).toEqual(['Ankle', 'knee']);
    expect([groups[0].isVoid, groups[0].isCancelled]).toEqual([true, false]);
    expect([groups[1].isVoid, groups[1].isCancelled, groups[1].paymentStatus]).toEqual([true, true, 'unbilled']);
    expect(groups[2].paymentStatus).toBe('unbilled');
  });
});

describe('billing tiles', () => {
  it('adds live bills, never counts a bill below zero, and splits payments by mode as stored', () => {
    const invoices = [
      invoice('a', { netAmount: rupees(800), amountPaid: rupees(300), paymentStatus: 'partial' }),
      invoice('b', { netAmount: rupees(500), amountPaid: rupees(600), paymentStatus: 'paid' }),
      invoice('v', { netAmount: rupees(400), amountPaid: rupees(0), paymentStatus: 'void' }),
    ];
    const paymentsOf = (id: string, payments: Array<[number, string]>): InvoicePayment[] =>
      payments.map(([amount, paymentMode], n) => ({
        id: `${id}${n}`,
        invoiceId: id,
        amount: rupees(amount),
        paymentMode,
        referenceNumber: null,
        paidAt: '',
      }));
    const s = billingSummary(invoices, [
      ...paymentsOf('a', [[300, 'Cash']]),
      ...paymentsOf('b', [
        [400, 'UPI'],
        [200, 'Cash'],
      ]),
      ...paymentsOf('v', [
        [400, 'Cash'],
        [-400, 'Cash refund'],
      ]),
    ]);
    expect(s.outstanding).toBe(500);
    expect(s.totalBilled).toBe(1300);
    expect(s.totalReceived).toBe(900);
    expect(s.breakdown).toEqual([
      { mode: 'Cash', total: 900 },
      { mode: 'UPI', total: 400 },
      { mode: 'Cash refund', total: -400 },
    ]);
  });
});

describe('lab dashboard', () => {
  it("counts today by the computer's own day of orders and finalisations", () => {
    const f = labDashboardFigures(
      {
        ordered: [test({ patientId: 'a', orderDate: '2026-03-02' })],
        inProgress: [test({ patientId: 'a', orderDate: '2026-03-02' })],
        final: [
          // Finalised at 01:30 on the 2nd on the local clock (the 1st in UTC, in India).
          test({ patientId: 'b', orderDate: '2026-03-01', finalizedAt: new Date(2026, 2, 2, 1, 30).toISOString() }),
          test({ patientId: 'c', orderDate: '2026-03-02', finalizedAt: new Date(2026, 2, 2, 23, 30).toISOString() }),
          test({ patientId: 'd', orderDate: '2026-03-01', finalizedAt: new Date(2026, 2, 1, 23, 30).toISOString() }),
        ],
      },
      [invoice('x', { netAmount: rupees(500), amountPaid: rupees(200) }), invoice('y', { netAmount: rupees(100) })],
      '2026-03-02',
    );
    expect(f).toEqual({
      todaysPatients: 2,
      pendingReports: 2,
      finalizedToday: 2,
      outstandingInvoices: 2,
      outstandingAmount: 400,
    });
  });
});

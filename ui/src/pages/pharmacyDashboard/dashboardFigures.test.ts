import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { billsOfDay, todaysPatients, todaysRevenue, utcDatesAround } from './dashboardFigures';

describe('pharmacy dashboard figures', () => {
  it('counts patients by MRN, else by name, leaving counter sales out', () => {
    expect(
      todaysPatients([
        { patientName: 'Asha', mrn: 'P-1' },
        { patientName: 'Asha R', mrn: 'P-1' },
        { patientName: 'Walk-in Ravi', mrn: null },
        { patientName: null, mrn: null },
      ]),
    ).toBe(2);
  });
  it("is the Financials report's sales less its refunds, to the paisa", () => {
    expect(todaysRevenue({ totalSales: 448, totalRefunds: 56 })).toBe(392);
    expect(todaysRevenue({ totalSales: 0.3, totalRefunds: 0.1 })).toBe(0.2);
    expect(todaysRevenue({ totalSales: 0, totalRefunds: 0 })).toBe(0);
  });
});

describe("the installation's own day, at UTC+5:30", () => {
  beforeAll(() => {
    vi.stubEnv('TZ', 'Asia/Kolkata');
  });
  afterAll(() => {
    vi.unstubAllEnvs();
  });
  it('keeps the bills of the local day, from 00:00 to 24:00 there', () => {
    expect(utcDatesAround('2026-04-10')).toEqual({ startDate: '2026-04-09', endDate: '2026-04-11' });
    const bills = [
      { billDate: '2026-04-09T17:00:00.000Z' }, // 22:30 on the 9th
      { billDate: '2026-04-09T20:00:00.000Z' }, // 01:30 on the 10th
      { billDate: '2026-04-10T06:00:00.000Z' },
      { billDate: '2026-04-10T19:00:00.000Z' }, // 00:30 on the 11th
    ];
    expect(billsOfDay(bills, '2026-04-10')).toEqual([bills[1], bills[2]]);
  });
});

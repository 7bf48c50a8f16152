import { describe, expect, it } from 'vitest';
import { billPatientLine, billPreviewWidth, billSheetClasses, billWidthClass, netAfterRefunds } from './billView';
import { rupees } from '../../lib/money';

describe('the pharmacy bill on paper', () => {
  it('picks the width class and preview by paper width', () => {
    const cases: Array<[number | undefined, string, number]> = [
      [undefined, '3in', 380],
      [85, '3in', 380],
      [86, '4in', 500],
      [120, '4in', 500],
      [121, '6in', 620],
    ];
    for (const [mm, cls, px] of cases) {
      expect(billWidthClass(mm)).toBe(cls);
      expect(billPreviewWidth({ printerType: 'thermal', paperWidthMm: mm })).toBe(px);
      expect(billSheetClasses({ printerType: 'thermal', paperWidthMm: mm })).toBe(
        `pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--${cls}`,
      );
    }
    expect(billPreviewWidth({ printerType: 'ink_laser', paperWidthMm: 80 })).toBe(720);
    expect(billSheetClasses({ printerType: 'dot_matrix', paperWidthMm: 200 })).toBe(
      'pos-bill-sheet pos-bill-sheet--dot-matrix',
    );
  });
  it('prints the net after refunds and the patient line', () => {
    expect(netAfterRefunds({ netAmount: rupees(100), returnedAmount: rupees(30) })).toBe(70);
    expect(netAfterRefunds({ netAmount: rupees(100), returnedAmount: rupees(130) })).toBe(0);
    expect(netAfterRefunds({ netAmount: rupees(0.3), returnedAmount: rupees(0.1) })).toBe(0.2);
    expect(netAfterRefunds({ netAmount: rupees(100.004), returnedAmount: rupees(0) })).toBe(100);
    expect(billPatientLine({ patientName: 'Asha', mrn: 'P-1', doctorName: 'Rao' })).toBe('Asha · MRN P-1 · Dr. Rao');
    expect(billPatientLine({ patientName: 'Asha', mrn: null, doctorName: 'Dr. Rao' })).toBe('Asha · Dr. Rao');
    expect(billPatientLine({ patientName: null, mrn: null, doctorName: null })).toBe('');
  });
});

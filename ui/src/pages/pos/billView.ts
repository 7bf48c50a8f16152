// How a pharmacy bill is laid out on paper: the sheet's width class, the preview width and the
// figures the sheet prints.
import type { SaleSummary } from '../../lib/commands/pharmacySales';
import { ZERO, atLeastZero, min, roundToPaise, sub, type Money } from '../../lib/money';
import type { PrintSettings } from '../../print/printSettings';

export type BillWidthClass = '3in' | '4in' | '6in';

export function billWidthClass(paperWidthMm: number | null | undefined): BillWidthClass {
  const width = typeof paperWidthMm === 'number' && Number.isFinite(paperWidthMm) ? paperWidthMm : 80;
  if (width <= 85) return '3in';
  if (width <= 120) return '4in';
  return '6in';
}

export interface SheetSetup {
  printerType: PrintSettings['printerType'];
  paperWidthMm?: number | null;
}

export function billPreviewWidth(settings: SheetSetup): number {
  if (settings.printerType === 'ink_laser') return 720;
  return { '6in': 620, '4in': 500, '3in': 380 }[billWidthClass(settings.paperWidthMm)];
}

export function billSheetClasses(settings: SheetSetup): string {
  const classes = ['pos-bill-sheet'];
  if (settings.printerType === 'thermal') {
    classes.push('pos-bill-sheet--thermal', `pos-bill-sheet--${billWidthClass(settings.paperWidthMm)}`);
  } else if (settings.printerType === 'ink_laser') {
    classes.push('pos-bill-sheet--ink-laser');
  } else if (settings.printerType === 'dot_matrix') {
    classes.push('pos-bill-sheet--dot-matrix');
  }
  return classes.join(' ');
}

/**
 * What the bill is worth after its returns, never below 0, to the paisa: its net less the goods
 * taken back (on a bill not fully paid, more than the money handed back).
 */
export function netAfterRefunds(sale: Pick<SaleSummary, 'netAmount' | 'returnedAmount'>): Money {
  return atLeastZero(sub(roundToPaise(sale.netAmount), roundToPaise(sale.returnedAmount)));
}

/**
 * The bill's reductions as its paper shows them: the cash round-off apart, and the rest of the
 * discount (what was given, a short payment written off) as discount, to the paisa.
 */
export function billReductions(sale: Pick<SaleSummary, 'discountAmount' | 'roundOffAmount'>): {
  discount: Money;
  roundOff: Money;
} {
  const total = roundToPaise(sale.discountAmount);
  const roundOff = min(atLeastZero(roundToPaise(sale.roundOffAmount ?? ZERO)), atLeastZero(total));
  return { discount: sub(total, roundOff), roundOff };
}

export function billPatientLine(sale: Pick<SaleSummary, 'patientName' | 'mrn' | 'doctorName'>): string {
  const parts: string[] = [];
  if (sale.patientName) parts.push(sale.patientName);
  if (sale.mrn) parts.push(`MRN ${sale.mrn}`);
  if (sale.doctorName) parts.push(`Dr. ${sale.doctorName}`);
  return parts.join(' · ');
}

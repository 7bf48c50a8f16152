// Rules of the reception screens: which bill belongs to a visit or admission, how the department
// follows the chosen doctor, and the dashboard's figures.
import type { BadgeVariant } from '../../components/Badge';
import type { Invoice } from '../../lib/commands/billing';
import { ZERO, sub, sum, type Money } from '../../lib/money';
import { localDayOf } from '../../lib/dates';

/** The first bill (in the list's order) of each visit or admission that is not void. */
export function billsBySource(invoices: readonly Invoice[]): Map<string, Invoice> {
  const out = new Map<string, Invoice>();
  for (const invoice of invoices) {
    if (!invoice.sourceId || invoice.paymentStatus === 'void') continue;
    if (!out.has(invoice.sourceId)) out.set(invoice.sourceId, invoice);
  }
  return out;
}

/**
 * The department after the doctor changes from one with speciality `previous` to one with
 * `next`: it follows the speciality unless it was typed by hand.
 */
export function departmentAfterDoctorChange(department: string, previous: string, next: string): string {
  return department.trim() === '' || department === previous ? next : department;
}

export function visitStatusVariant(status: string): BadgeVariant {
  if (status === 'open') return 'success';
  if (status === 'cancelled') return 'danger';
  return 'neutral';
}

export function admissionStatusVariant(status: string): BadgeVariant {
  return status === 'admitted' ? 'warning' : 'neutral';
}

export const visitCountText = (n: number) => `${n} visit${n === 1 ? '' : 's'} on record`;
export const recordCountText = (n: number) => `${n} record${n === 1 ? '' : 's'}`;

export interface ReceptionFigures {
  openVisits: number;
  activeAdmissions: number;
  todayInvoiced: Money;
  outstandingInvoices: number;
  outstandingAmount: Money;
}

export const ZERO_FIGURES: ReceptionFigures = {
  openVisits: 0,
  activeAdmissions: 0,
  todayInvoiced: ZERO,
  outstandingInvoices: 0,
  outstandingAmount: ZERO,
};

/**
 * The reception dashboard's figures from what its lists returned; `today` is the computer's own
 * calendar day, the day the reception report places each bill on.
 */
export function receptionFigures(
  visits: readonly { status: string }[],
  admitted: readonly unknown[],
  invoices: readonly Invoice[],
  pending: readonly Invoice[],
  partial: readonly Invoice[],
  today: string,
): ReceptionFigures {
  const outstanding = [...pending, ...partial];
  return {
    openVisits: visits.filter((v) => v.status === 'open').length,
    activeAdmissions: admitted.length,
    todayInvoiced: sum(
      invoices.filter((i) => localDayOf(i.invoiceDate) === today && i.paymentStatus !== 'void').map((i) => i.netAmount),
    ),
    outstandingInvoices: outstanding.length,
    outstandingAmount: sum(outstanding.map((i) => sub(i.netAmount, i.amountPaid))),
  };
}

// How the diagnostics screens read their lists: orders grouped into cards with their status and
// payment state, the billing tiles over a modality's invoices, and the lab dashboard's figures.
import type { Invoice, InvoicePayment } from '../../lib/commands/billing';
import type { ImagingOrderSummary } from '../../lib/commands/imaging';
import type { LabReportSummary } from '../../lib/commands/lab';
import { localDayOf } from '../../lib/dates';
import { compareLabPanels } from './labRules';
import { ZERO, add, atLeastZero, compare, sub, sum, type Money } from '../../lib/money';

export type BadgeTone = 'success' | 'warning' | 'danger' | 'neutral';
export type LabOrderStatus = 'void' | 'in_progress' | 'final' | 'ordered';

export interface LabOrderCard {
  id: string;
  reports: LabReportSummary[];
  primaryReportId: string;
  patientName: string;
  patientPhone: string;
  doctorName: string | null;
  createdAt: string;
  invoiceId: string | null;
  status: LabOrderStatus;
  /** The first test's invoice status, or "unbilled". */
  paymentStatus: string;
}

/** All cancelled: void; else, of the live tests, any in progress, else all final, else ordered. */
export function labOrderStatus(reports: readonly LabReportSummary[]): LabOrderStatus {
  const live = reports.filter((r) => !r.isVoid);
  if (live.length === 0) return 'void';
  if (live.some((r) => r.status === 'in_progress')) return 'in_progress';
  if (live.every((r) => r.status === 'final')) return 'final';
  return 'ordered';
}

export const LAB_ORDER_BADGES: Record<LabOrderStatus, { text: string; tone: BadgeTone }> = {
  void: { text: 'Cancelled Order', tone: 'danger' },
  final: { text: 'Final', tone: 'success' },
  in_progress: { text: 'In Progress', tone: 'warning' },
  ordered: { text: 'Ordered', tone: 'neutral' },
};

/** "Unbilled", or "Payment: " and the status, with its tone. */
export function paymentBadge(status: string): { text: string; tone: BadgeTone } {
  if (status === 'unbilled') return { text: 'Unbilled', tone: 'neutral' };
  const tone: BadgeTone =
    status === 'paid' ? 'success' : status === 'partial' ? 'warning' : status === 'void' ? 'danger' : 'neutral';
  return { text: `Payment: ${status}`, tone };
}

function statusById(invoices: readonly Invoice[]): Map<string, string> {
  return new Map(invoices.map((i) => [i.id, i.paymentStatus]));
}

const newestFirst = (a: { createdAt: string }, b: { createdAt: string }) =>
  a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0;

/** The work list as order cards, newest first. */
export function groupLabOrders(reports: readonly LabReportSummary[], invoices: readonly Invoice[]): LabOrderCard[] {
  const statuses = statusById(invoices);
  const groups = new Map<string, LabReportSummary[]>();
  for (const r of reports) {
    const key = r.orderGroupId ?? r.invoiceId ?? r.id;
    const list = groups.get(key);
    if (list) list.push(r);
    else groups.set(key, [r]);
  }
  const cards: LabOrderCard[] = [];
  for (const [id, list] of groups) {
    const sorted = [...list].sort((a, b) => compareLabPanels(a.templateName, b.templateName));
    const first = sorted[0];
    cards.push({
      id,
      reports: sorted,
      primaryReportId: first.id,
      patientName: first.patientName,
      patientPhone: first.patientPhone,
      doctorName: first.doctorName,
      createdAt: first.createdAt,
      invoiceId: first.invoiceId,
      status: labOrderStatus(sorted),
      paymentStatus: (first.invoiceId && statuses.get(first.invoiceId)) || 'unbilled',
    });
  }
  return cards.sort(newestFirst);
}

export interface ImagingOrderGroup {
  id: string;
  rows: ImagingOrderSummary[];
  patientName: string;
  patientPhone: string;
  doctorName: string | null;
  createdAt: string;
  invoiceId: string | null;
  isVoid: boolean;
  /** Every row cancelled before payment: never billable again. */
  isCancelled: boolean;
  paymentStatus: string;
}

const nameCollator = new Intl.Collator('en', { sensitivity: 'base' });

/** Imaging rows grouped by their bill (a row without one stands alone), newest first. */
export function groupImagingOrders(
  rows: readonly ImagingOrderSummary[],
  invoices: readonly Invoice[],
): ImagingOrderGroup[] {
  const statuses = statusById(invoices);
  const groups = new Map<string, ImagingOrderSummary[]>();
  for (const r of rows) {
    const key = r.invoiceId ?? `row:${r.id}`;
    const list = groups.get(key);
    if (list) list.push(r);
    else groups.set(key, [r]);
  }
  const out: ImagingOrderGroup[] = [];
  for (const [id, list] of groups) {
    const sorted = [...list].sort((a, b) => nameCollator.compare(a.templateName, b.templateName));
    const first = sorted[0];
    out.push({
      id,
      rows: sorted,
      patientName: first.patientName,
      patientPhone: first.patientPhone,
      doctorName: first.doctorName,
      createdAt: first.createdAt,
      invoiceId: first.invoiceId,
      isVoid: sorted.every((r) => r.isVoid),
      isCancelled: sorted.every((r) => r.voidReason === 'cancelled'),
      paymentStatus: (first.invoiceId && statuses.get(first.invoiceId)) || 'unbilled',
    });
  }
  return out.sort(newestFirst);
}

export interface BillingSummary {
  outstanding: Money;
  totalBilled: Money;
  totalReceived: Money;
  /** Payment rows summed per mode as stored (refunds under their own names), largest first. */
  breakdown: Array<{ mode: string; total: Money }>;
}

/**
 * The tiles over a modality's invoices and the payment rows of those with something paid; void
 * bills count only in the breakdown.
 */
export function billingSummary(invoices: readonly Invoice[], payments: readonly InvoicePayment[]): BillingSummary {
  const live = invoices.filter((i) => i.paymentStatus !== 'void');
  const outstanding = sum(live.map((i) => atLeastZero(sub(i.netAmount, i.amountPaid))));
  const totalBilled = sum(live.map((i) => i.netAmount));
  const totalReceived = sum(live.map((i) => i.amountPaid));
  const byMode = new Map<string, Money>();
  for (const p of payments) byMode.set(p.paymentMode, add(byMode.get(p.paymentMode) ?? ZERO, p.amount));
  const breakdown = [...byMode.entries()]
    .map(([mode, total]) => ({ mode, total }))
    .sort((a, b) => compare(b.total, a.total));
  return { outstanding, totalBilled, totalReceived, breakdown };
}

export interface LabDashboardFigures {
  todaysPatients: number;
  pendingReports: number;
  finalizedToday: number;
  outstandingInvoices: number;
  outstandingAmount: Money;
}

/** The dashboard's figures from what the list commands returned; today is the computer's own day. */
export function labDashboardFigures(
  lists: { ordered: LabReportSummary[]; inProgress: LabReportSummary[]; final: LabReportSummary[] },
  openInvoices: readonly Invoice[],
  today: string,
): LabDashboardFigures {
  const all = [...lists.ordered, ...lists.inProgress, ...lists.final];
  const patients = new Set(all.filter((r) => localDayOf(r.orderDate) === today).map((r) => r.patientId));
  return {
    todaysPatients: patients.size,
    pendingReports: lists.ordered.length + lists.inProgress.length,
    finalizedToday: lists.final.filter((r) => r.finalizedAt && localDayOf(r.finalizedAt) === today).length,
    outstandingInvoices: openInvoices.length,
    outstandingAmount: sum(openInvoices.map((i) => sub(i.netAmount, i.amountPaid))),
  };
}

/** The tests of an order a print shows and counts: those not cancelled. */
export function activeTests<T extends { isVoid: boolean }>(reports: readonly T[]): T[] {
  return reports.filter((r) => !r.isVoid);
}

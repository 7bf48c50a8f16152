// Typed calls of the Form 25C register.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface Form25CRow {
  date: string;
  slNo: number;
  patientName: string;
  natureOfService: string;
  feesReceived: Money;
  dateOfReceipt: string;
  visitId: string;
  invoiceId: string;
  paymentId: string;
}

export interface Form25CReport {
  rows: Form25CRow[];
  totalFeesReceived: Money;
  /** The register as CSV text, saved as it stands. */
  csv: string;
}

export interface Form25CArgs {
  startDate: string | null;
  endDate: string | null;
  doctorName: string | null;
}

export const getForm25cReport = (args: Form25CArgs) => invokeCommand<Form25CReport>('get_form25c_report', { ...args });

export const listForm25cDoctors = () => invokeCommand<string[]>('list_form25c_doctors');

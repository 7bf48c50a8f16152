// Typed calls of lab orders: placing and billing an order, the work list, one test with its
// order, result entry and finalisation, and billing an order again.
import { invokeCommand } from '../invoke';
import type { LabFieldType, LabReportType } from './labTemplates';

export type LabReportStatus = 'ordered' | 'in_progress' | 'final';

export interface LabReportSummary {
  id: string;
  invoiceId: string | null;
  /** The order's key: its order group, else its bill, else the test's own id. */
  orderGroupId: string | null;
  patientId: string;
  patientName: string;
  patientPhone: string;
  patientAge: number | null;
  patientSex: string | null;
  printMrn: string | null;
  templateName: string;
  reportType: LabReportType;
  doctorName: string | null;
  status: LabReportStatus;
  isVoid: boolean;
  voidedAt: string | null;
  notes: string | null;
  collectedAt: string | null;
  reportedAt: string | null;
  finalizedAt: string | null;
  createdAt: string;
  orderDate: string;
}

export interface LabReportField {
  id: string;
  sortOrder: number;
  fieldName: string;
  unit: string | null;
  referenceRange: string | null;
  value: string | null;
  fieldType: LabFieldType;
}

export interface LabReportBundleEntry {
  report: LabReportSummary;
  fields: LabReportField[];
}

export interface LabReportDetail {
  report: LabReportSummary;
  fields: LabReportField[];
  /** Every test of the order, cancelled ones included. */
  bundleReports: LabReportBundleEntry[];
}

export interface OrderLabReportsArgs {
  patientId: string;
  templateIds: string[];
  doctorName: string | null;
  printMrn: string | null;
  orderDate: string | null;
}

/** The detail of the new order's first test. */
export const orderLabReports = (args: OrderLabReportsArgs) =>
  invokeCommand<LabReportDetail>('order_lab_reports', { ...args });

export const getLabReport = (reportId: string) => invokeCommand<LabReportDetail>('get_lab_report', { reportId });

/** The most tests the list is answered: the newest. */
export const LAB_REPORT_LIST_LIMIT = 250;

/** Newest first, at most 250; status "void" lists cancelled tests. */
export const listLabReports = (patientId: string | null, status: string | null) =>
  invokeCommand<LabReportSummary[]>('list_lab_reports', { patientId, status });

export interface LabReportFieldInput {
  id: string;
  value: string | null;
  referenceRange: string | null;
}

export const saveLabReportFields = (reportId: string, fields: LabReportFieldInput[]) =>
  invokeCommand<LabReportDetail>('save_lab_report_fields', { reportId, fields });

export const saveLabReportNotes = (reportId: string, notes: string | null) =>
  invokeCommand<LabReportDetail>('save_lab_report_notes', { reportId, notes });

export const finalizeLabReport = (reportId: string) =>
  invokeCommand<LabReportDetail>('finalize_lab_report', { reportId });

/** Bills the unbilled, live tests of an order whose bill was voided. */
export const rebillLabOrder = (reportId: string) => invokeCommand<LabReportDetail>('rebill_lab_order', { reportId });

// Typed call of the diagnostics period report.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface LabTestCountRow {
  templateName: string;
  count: number;
}

export interface LabPaymentModeRow {
  paymentMode: string;
  amount: Money;
}

export interface ModulePeriodSection {
  testCount: number;
  cancelledTestCount: number;
  /** Live tests of the period without a bill (several tests on one bill are all billed). */
  unbilledTestCount: number;
  testsByTemplate: LabTestCountRow[];
  billCount: number;
  grossBilled: Money;
  discountGiven: Money;
  totalIncome: Money;
  incomeByMode: LabPaymentModeRow[];
  outstandingAmount: Money;
  voidedBillCount: number;
  voidedBillAmount: Money;
  refundedAmount: Money;
  refundedPriorBillsAmount: Money;
}

/** The lab's figures at the top level, X-ray and USG nested. */
export interface LabPeriodReport extends ModulePeriodSection {
  period: string;
  dateFrom: string;
  dateTo: string;
  xray: ModulePeriodSection;
  usg: ModulePeriodSection;
}

export interface LabPeriodArgs {
  period: string;
  fromMonth: string | null;
  toMonth: string | null;
}

export const getLabPeriodReport = (args: LabPeriodArgs) =>
  invokeCommand<LabPeriodReport>('get_lab_period_report', { ...args });

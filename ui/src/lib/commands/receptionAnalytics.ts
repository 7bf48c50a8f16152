// Typed call of the reception period report.
import { invokeCommand } from '../invoke';

export interface ReceptionPaymentModeRow {
  paymentMode: string;
  amount: number;
}

export interface ReceptionBillingSection {
  billCount: number;
  grossBilled: number;
  discountGiven: number;
  totalIncome: number;
  incomeByMode: ReceptionPaymentModeRow[];
  outstandingAmount: number;
  voidedBillCount: number;
  voidedBillAmount: number;
  refundedAmount: number;
  refundedPriorBillsAmount: number;
}

export interface ReceptionPeriodReport extends ReceptionBillingSection {
  period: string;
  dateFrom: string;
  dateTo: string;
  opVisitCount: number;
  opVisitCancelledCount: number;
  ipAdmissionCount: number;
  ipDischargeCount: number;
  op: ReceptionBillingSection;
  ip: ReceptionBillingSection;
}

export interface ReceptionPeriodArgs {
  period: string;
  fromMonth: string | null;
  toMonth: string | null;
}

export const getReceptionPeriodReport = (args: ReceptionPeriodArgs) =>
  invokeCommand<ReceptionPeriodReport>('get_reception_period_report', { ...args });

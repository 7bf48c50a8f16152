// Typed call of the reception period report.
import { invokeCommand } from '../invoke';
import type { Money } from '../money';

export interface ReceptionPaymentModeRow {
  paymentMode: string;
  amount: Money;
}

export interface ReceptionBillingSection {
  billCount: number;
  grossBilled: Money;
  discountGiven: Money;
  totalIncome: Money;
  incomeByMode: ReceptionPaymentModeRow[];
  outstandingAmount: Money;
  voidedBillCount: number;
  voidedBillAmount: Money;
  refundedAmount: Money;
  refundedPriorBillsAmount: Money;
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

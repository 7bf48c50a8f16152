// Typed calls of the shared support helpers.
import { invokeCommand } from '../invoke';

export type ReportPeriod = 'today' | 'yesterday' | 'last_7_days' | 'this_month' | 'custom_range';

export interface ResolvedPeriodRange {
  dateFrom: string;
  dateTo: string;
}

export interface ResolveReportPeriodRangeArgs {
  period: string;
  fromMonth?: string | null;
  toMonth?: string | null;
}

export const resolveReportPeriodRange = (args: ResolveReportPeriodRangeArgs) =>
  invokeCommand<ResolvedPeriodRange>('resolve_report_period_range', { ...args });

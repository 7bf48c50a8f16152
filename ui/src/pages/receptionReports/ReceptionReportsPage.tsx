import { useState } from 'react';
import {
  BillingStatCards,
  GeneratePdfButton,
  MetricTable,
  PeriodSelector,
  ReportBlock,
  ReportDocument,
  SegmentedControl,
  StatCard,
  usePeriodSelection,
  type MetricRow,
} from '../../components/reports/ReportKit';
import { ReportPageFrame } from '../../components/reports/ReportPageFrame';
import { billMismatchRow, financialRows } from '../../components/reports/billingRows';
import { formatPeriodRange, reportPeriodLabel } from '../../components/reports/periods';
import { getReceptionPeriodReport, type ReceptionPeriodReport } from '../../lib/commands/receptionAnalytics';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { ADMISSION_NOUN, EARLIER_BILLS, VISIT_NOUN, visitsNote } from './receptionReportTexts';

type Scope = 'all' | 'op' | 'ip';
const SCOPES: ReadonlyArray<{ id: Scope; label: string }> = [
  { id: 'all', label: 'All' },
  { id: 'op', label: 'OP' },
  { id: 'ip', label: 'IP' },
];

export function ReceptionReportsPage() {
  const selection = usePeriodSelection('today');
  const [scope, setScope] = useState<Scope>('all');
  const answer = useLatestAnswer(() => getReceptionPeriodReport({ ...selection.args }), [selection.args]);
  const { value: report, loading, error } = answer;

  const range = report ? formatPeriodRange(report) : '';
  const showOp = scope !== 'ip';
  const showIp = scope !== 'op';

  const opRows = (r: ReceptionPeriodReport): MetricRow[] => {
    const rows: MetricRow[] = [
      { key: 'Visits Registered', value: r.opVisitCount, note: visitsNote(range, r.opVisitCancelledCount) },
      {
        key: 'Visits Cancelled',
        value: r.opVisitCancelledCount,
        note: 'No-shows — registered in this period, never seen, not billable',
      },
    ];
    const m = billMismatchRow(r.opVisitCount, r.op, VISIT_NOUN);
    if (m) rows.push(m);
    return rows;
  };
  const ipRows = (r: ReceptionPeriodReport): MetricRow[] => {
    const rows: MetricRow[] = [
      { key: 'Admitted', value: r.ipAdmissionCount, note: `Admitted in ${range}` },
      { key: 'Discharged', value: r.ipDischargeCount, note: `Discharged in ${range}` },
    ];
    const m = billMismatchRow(r.ipAdmissionCount, r.ip, ADMISSION_NOUN);
    if (m) rows.push(m);
    return rows;
  };

  return (
    <ReportPageFrame
      title="Reception Reports"
      subtitle="OP visits, IP admissions, and billing -- shown separately below."
      actions={
        <GeneratePdfButton
          period={selection.period}
          ready={!!report && !loading}
          onError={(m) => {
            answer.setValue(null);
            answer.setError(m);
          }}
        />
      }
      controls={
        <PeriodSelector selection={selection} disabled={false}>
          <SegmentedControl label="Report scope" options={SCOPES} value={scope} onChange={setScope} />
        </PeriodSelector>
      }
    >
      <ReportDocument
        printTitle={`Reception Report -- ${reportPeriodLabel(selection.period)}${range ? ` (${range})` : ''}`}
        loading={loading}
        error={error}
      >
        {report ? (
          <div className="report-doc">
            {showOp && (
              <ReportBlock heading="OP">
                <div className="report-stats print-hidden">
                  <StatCard
                    label="Visits Registered"
                    value={report.opVisitCount}
                    sub={
                      report.opVisitCancelledCount > 0
                        ? `${report.opVisitCancelledCount} cancelled (no-show), not counted`
                        : undefined
                    }
                  />
                  <BillingStatCards section={report.op} />
                </div>
                <MetricTable label="Visits" rows={opRows(report)} />
                <MetricTable label="Financials" rows={financialRows(report.op, range, EARLIER_BILLS)} />
              </ReportBlock>
            )}
            {showIp && (
              <ReportBlock heading="IP" ruled={showOp}>
                <div className="report-stats print-hidden">
                  <StatCard
                    label="Admissions"
                    value={report.ipAdmissionCount}
                    sub={`${report.ipDischargeCount} discharged`}
                  />
                  <BillingStatCards section={report.ip} />
                </div>
                <MetricTable label="Admissions" rows={ipRows(report)} />
                <MetricTable label="Financials" rows={financialRows(report.ip, range, EARLIER_BILLS)} />
              </ReportBlock>
            )}
          </div>
        ) : null}
      </ReportDocument>
    </ReportPageFrame>
  );
}

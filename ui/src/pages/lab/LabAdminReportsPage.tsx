import { useState } from 'react';
import { Card, SectionLabel } from '../../components/Card';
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
} from '../../components/reports/ReportKit';
import { ReportPageFrame } from '../../components/reports/ReportPageFrame';
import { financialRows } from '../../components/reports/billingRows';
import { formatPeriodRange, reportPeriodLabel } from '../../components/reports/periods';
import { getLabPeriodReport, type LabPeriodReport, type ModulePeriodSection } from '../../lib/commands/labAnalytics';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { EARLIER_BILLS, STUDY_NOUN, TEST_NOUN, shareRows, testMetricRows, type Noun } from './labReportTexts';
import './lab.css';

type Scope = 'all' | 'lab' | 'xray' | 'usg';
const SCOPES: ReadonlyArray<{ id: Scope; label: string }> = [
  { id: 'all', label: 'All' },
  { id: 'lab', label: 'Lab' },
  { id: 'xray', label: 'X-Ray' },
  { id: 'usg', label: 'USG' },
];

interface SectionTexts {
  heading: string;
  firstStat: string;
  metrics: string;
  noun: Noun;
  perName: string;
  column: string;
  empty: string;
}

const SECTIONS: Record<Exclude<Scope, 'all'>, SectionTexts> = {
  lab: {
    heading: 'Lab',
    firstStat: 'Tests Conducted',
    metrics: 'Tests',
    noun: TEST_NOUN,
    perName: 'Lab Tests',
    column: 'Lab Test',
    empty: 'No tests ordered in this period.',
  },
  xray: {
    heading: 'X-Ray',
    firstStat: 'Studies Ordered',
    metrics: 'Studies',
    noun: STUDY_NOUN,
    perName: 'X-Ray Studies',
    column: 'X-Ray Study',
    empty: 'No X-ray studies ordered in this period.',
  },
  usg: {
    heading: 'USG',
    firstStat: 'Studies Ordered',
    metrics: 'Studies',
    noun: STUDY_NOUN,
    perName: 'USG Studies',
    column: 'USG Study',
    empty: 'No USG studies ordered in this period.',
  },
};

function Section({ section, texts, range }: { section: ModulePeriodSection; texts: SectionTexts; range: string }) {
  const shares = shareRows(section);
  return (
    <>
      <div className="report-stats print-hidden">
        <StatCard
          label={texts.firstStat}
          value={section.testCount}
          sub={section.cancelledTestCount > 0 ? `${section.cancelledTestCount} cancelled, not counted` : undefined}
        />
        <BillingStatCards section={section} />
      </div>
      <MetricTable label={texts.metrics} rows={testMetricRows(section, range, texts.noun)} />
      <MetricTable label="Financials" rows={financialRows(section, range, EARLIER_BILLS)} />
      <Card className="report-metrics">
        <SectionLabel>{texts.perName}</SectionLabel>
        {shares.length === 0 ? (
          <p className="dx-lab-report__empty">{texts.empty}</p>
        ) : (
          <table className="report-table">
            <thead>
              <tr>
                <th>{texts.column}</th>
                <th>Count</th>
                <th>Share of Total</th>
              </tr>
            </thead>
            <tbody>
              {shares.map((s) => (
                <tr key={s.name}>
                  <td>{s.name}</td>
                  <td>{s.count}</td>
                  <td>{s.share}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Card>
    </>
  );
}

/** `/lab/reports`: the diagnostics period report, on screen and as a PDF. */
export function LabAdminReportsPage() {
  const selection = usePeriodSelection('today');
  const [scope, setScope] = useState<Scope>('all');
  const answer = useLatestAnswer(() => getLabPeriodReport({ ...selection.args }), [selection.args]);
  const { value: report, loading, error } = answer;

  const range = report ? formatPeriodRange(report) : '';
  const shown: Array<Exclude<Scope, 'all'>> = scope === 'all' ? ['lab', 'xray', 'usg'] : [scope];
  const sectionOf = (r: LabPeriodReport, id: Exclude<Scope, 'all'>): ModulePeriodSection =>
    id === 'lab' ? r : id === 'xray' ? r.xray : r.usg;

  return (
    <ReportPageFrame
      title="Lab, X-Ray & USG Admin Reports"
      subtitle="Tests/studies conducted, bills generated, and income collected -- lab, X-ray, and USG shown separately below."
      actions={<GeneratePdfButton period={selection.period} ready={!!report && !loading} onError={answer.setError} />}
      controls={
        <PeriodSelector selection={selection}>
          <SegmentedControl label="Report section" options={SCOPES} value={scope} onChange={setScope} />
        </PeriodSelector>
      }
    >
      <ReportDocument
        printTitle={`Lab, X-Ray & USG Report -- ${reportPeriodLabel(selection.period)}${report ? ` (${range})` : ''}`}
        loading={loading}
        error={error}
      >
        {report ? (
          <div className="report-doc">
            {shown.map((id, index) => (
              <ReportBlock key={id} className="dx-lab-report__block" heading={SECTIONS[id].heading} ruled={index > 0}>
                <Section section={sectionOf(report, id)} texts={SECTIONS[id]} range={range} />
              </ReportBlock>
            ))}
          </div>
        ) : null}
      </ReportDocument>
    </ReportPageFrame>
  );
}

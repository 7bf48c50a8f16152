import { useEffect, useRef, useState } from 'react';
import { AlertCircle } from 'lucide-react';
import { Card, SectionLabel } from '../../components/Card';
import { ProductLogo } from '../../components/ProductLogo';
import { Spinner } from '../../components/Spinner';
import { GeneratePdfButton, MetricTable, PeriodSelector, StatCard, usePeriodSelection } from '../../components/reports/ReportKit';
import { ReportPageFrame } from '../../components/reports/ReportPageFrame';
import { formatPeriodRange, reportPeriodLabel } from '../../components/reports/periods';
import { getLabPeriodReport, type LabPeriodReport, type ModulePeriodSection } from '../../lib/commands/labAnalytics';
import { errorText } from '../../lib/invoke';
import { formatMoney } from '../../lib/format';
import { usePrintSettings } from '../../print/usePrintSettings';
import { PUBLISHER } from '../about/publisher';
import { STUDY_NOUN, TEST_NOUN, financialRows, shareRows, testMetricRows, type Noun } from './labReportTexts';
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
        <StatCard
          label="Bills Generated"
          value={section.billCount}
          sub={`${formatMoney(section.grossBilled)}${section.voidedBillCount > 0 ? ` · ${section.voidedBillCount} voided` : ''}`}
        />
        <StatCard label="Total Income" value={formatMoney(section.totalIncome)} sub="Payments collected in this period" />
        <StatCard label="Outstanding" value={formatMoney(section.outstandingAmount)} sub="Unpaid balance on this period's bills" />
      </div>
      <MetricTable label={texts.metrics} rows={testMetricRows(section, range, texts.noun)} />
      <Card className="report-metrics">
        <SectionLabel>Financials</SectionLabel>
        <table className="report-table">
          <thead>
            <tr>
              <th>Metric</th>
              <th>Value</th>
              <th>Notes</th>
            </tr>
          </thead>
          <tbody>
            {financialRows(section, range).map((row) => (
              <tr key={row.key} className={row.strong ? 'dx-report-table__strong' : undefined}>
                <td>{row.key}</td>
                <td>{row.value}</td>
                <td>{row.note}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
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
  const [report, setReport] = useState<LabPeriodReport | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const { settings } = usePrintSettings();
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    setLoading(true);
    setError(null);
    getLabPeriodReport({ ...selection.args })
      .then((r) => {
        if (ticket === latest.current) setReport(r);
      })
      .catch((err: unknown) => {
        if (ticket !== latest.current) return;
        setReport(null);
        setError(errorText(err));
      })
      .finally(() => {
        if (ticket === latest.current) setLoading(false);
      });
  }, [selection.args]);

  const range = report ? formatPeriodRange(report) : '';
  const headerLines = settings.headerLines.filter((l) => l.trim());
  const shown: Array<Exclude<Scope, 'all'>> = scope === 'all' ? ['lab', 'xray', 'usg'] : [scope];
  const sectionOf = (r: LabPeriodReport, id: Exclude<Scope, 'all'>): ModulePeriodSection =>
    id === 'lab' ? r : id === 'xray' ? r.xray : r.usg;

  return (
    <ReportPageFrame
      title="Lab, X-Ray & USG Admin Reports"
      subtitle="Tests/studies conducted, bills generated, and income collected -- lab, X-ray, and USG shown separately below."
      actions={<GeneratePdfButton period={selection.period} ready={!!report && !loading} onError={setError} />}
      controls={
        <PeriodSelector selection={selection}>
          <div className="report-segmented" role="group" aria-label="Report section">
            {SCOPES.map((s) => (
              <button
                key={s.id}
                type="button"
                className="report-segmented__item"
                aria-pressed={scope === s.id}
                onClick={() => setScope(s.id)}
              >
                {s.label}
              </button>
            ))}
          </div>
        </PeriodSelector>
      }
    >
      <div className="print-only dx-lab-report__print-head">
        {headerLines.map((line, i) => (
          <p key={i} className={i === 0 ? 'dx-lab-report__org' : 'dx-lab-report__line'}>
            {line}
          </p>
        ))}
        <h2>
          Lab, X-Ray &amp; USG Report -- {reportPeriodLabel(selection.period)}
          {report ? ` (${range})` : ''}
        </h2>
      </div>
      {loading ? (
        <div className="dx-lab-report__loading">
          <Spinner size={18} />
        </div>
      ) : error ? (
        <div className="dx-lab-report__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      ) : report ? (
        <div className="dx-lab-report">
          {shown.map((id, index) => (
            <section key={id} className={`dx-lab-report__block${index > 0 ? ' dx-lab-report__block--ruled' : ''}`}>
              <h3 className="dx-lab-report__heading">{SECTIONS[id].heading}</h3>
              <Section section={sectionOf(report, id)} texts={SECTIONS[id]} range={range} />
            </section>
          ))}
        </div>
      ) : null}
      <footer className="print-only dx-lab-report__footer">
        <ProductLogo size={32} />
        <p>Kalvix Lite by {PUBLISHER.legalName}</p>
        <p>{PUBLISHER.website.label}</p>
      </footer>
    </ReportPageFrame>
  );
}

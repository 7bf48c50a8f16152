import { useEffect, useRef, useState } from 'react';
import { AlertCircle } from 'lucide-react';
import { Card, SectionLabel } from '../../components/Card';
import { ProductLogo } from '../../components/ProductLogo';
import { Spinner } from '../../components/Spinner';
import {
  GeneratePdfButton,
  MetricTable,
  PeriodSelector,
  StatCard,
  usePeriodSelection,
  type MetricRow,
} from '../../components/reports/ReportKit';
import { ReportPageFrame } from '../../components/reports/ReportPageFrame';
import { formatPeriodRange, reportPeriodLabel } from '../../components/reports/periods';
import {
  getReceptionPeriodReport,
  type ReceptionBillingSection,
  type ReceptionPeriodReport,
} from '../../lib/commands/receptionAnalytics';
import { errorText } from '../../lib/invoke';
import { formatMoney } from '../../lib/format';
import { usePrintSettings } from '../../print/usePrintSettings';
import { PUBLISHER } from '../about/publisher';
import { financialRows, mismatchRow, visitsNote } from './receptionReportTexts';
import './receptionReports.css';

type Scope = 'all' | 'op' | 'ip';
const SCOPES: ReadonlyArray<{ id: Scope; label: string }> = [
  { id: 'all', label: 'All' },
  { id: 'op', label: 'OP' },
  { id: 'ip', label: 'IP' },
];

function billsSub(s: ReceptionBillingSection): string {
  return `${formatMoney(s.grossBilled)}${s.voidedBillCount > 0 ? ` · ${s.voidedBillCount} voided` : ''}`;
}

function Financials({ section, range }: { section: ReceptionBillingSection; range: string }) {
  const rows = financialRows(section, range);
  return (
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
          {rows.map((row) => (
            <tr key={row.key} className={row.strong ? 'reception-report__strong' : undefined}>
              <td>{row.key}</td>
              <td>{row.value}</td>
              <td>{row.note}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Card>
  );
}

export function ReceptionReportsPage() {
  const selection = usePeriodSelection('today');
  const [scope, setScope] = useState<Scope>('all');
  const [report, setReport] = useState<ReceptionPeriodReport | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const { settings } = usePrintSettings();
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    setLoading(true);
    setError(null);
    getReceptionPeriodReport({ ...selection.args })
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
    const m = mismatchRow('visit', r.opVisitCount, r.op);
    if (m) rows.push(m);
    return rows;
  };
  const ipRows = (r: ReceptionPeriodReport): MetricRow[] => {
    const rows: MetricRow[] = [
      { key: 'Admitted', value: r.ipAdmissionCount, note: `Admitted in ${range}` },
      { key: 'Discharged', value: r.ipDischargeCount, note: `Discharged in ${range}` },
    ];
    const m = mismatchRow('admission', r.ipAdmissionCount, r.ip);
    if (m) rows.push(m);
    return rows;
  };

  const moneyCards = (s: ReceptionBillingSection) => (
    <>
      <StatCard label="Bills Generated" value={s.billCount} sub={billsSub(s)} />
      <StatCard label="Total Income" value={formatMoney(s.totalIncome)} sub="Payments collected in this period" />
      <StatCard label="Outstanding" value={formatMoney(s.outstandingAmount)} sub="Unpaid balance on this period's bills" />
    </>
  );

  return (
    <ReportPageFrame
      title="Reception Reports"
      subtitle="OP visits, IP admissions, and billing -- shown separately below."
      actions={<GeneratePdfButton period={selection.period} ready={!!report && !loading} onError={(m) => { setReport(null); setError(m); }} />}
      controls={
        <PeriodSelector selection={selection} disabled={false}>
          <div className="report-segmented" role="group" aria-label="Report scope">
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
      <div className="print-only reception-report__print-head">
        {headerLines.map((line, i) => (
          <p key={i} className={i === 0 ? 'reception-report__org' : 'reception-report__line'}>
            {line}
          </p>
        ))}
        <h2>
          Reception Report -- {reportPeriodLabel(selection.period)}
          {range ? ` (${range})` : ''}
        </h2>
      </div>
      {loading ? (
        <div className="reception-report__loading">
          <Spinner size={18} />
        </div>
      ) : error ? (
        <div className="reception-report__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      ) : report ? (
        <div className="reception-report">
          {showOp && (
            <section className="reception-report__block">
              <h3 className="reception-report__heading">OP</h3>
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
                {moneyCards(report.op)}
              </div>
              <MetricTable label="Visits" rows={opRows(report)} />
              <Financials section={report.op} range={range} />
            </section>
          )}
          {showIp && (
            <section className={`reception-report__block ${showOp ? 'reception-report__block--ruled' : ''}`}>
              <h3 className="reception-report__heading">IP</h3>
              <div className="report-stats print-hidden">
                <StatCard label="Admissions" value={report.ipAdmissionCount} sub={`${report.ipDischargeCount} discharged`} />
                {moneyCards(report.ip)}
              </div>
              <MetricTable label="Admissions" rows={ipRows(report)} />
              <Financials section={report.ip} range={range} />
            </section>
          )}
        </div>
      ) : null}
      <footer className="print-only reception-report__footer">
        <ProductLogo size={32} />
        <p>Kalvix Lite by {PUBLISHER.legalName}</p>
        <p>{PUBLISHER.website.label}</p>
      </footer>
    </ReportPageFrame>
  );
}

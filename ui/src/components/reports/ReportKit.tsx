import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { AlertCircle, FileDown } from 'lucide-react';
import { Button } from '../Button';
import { Card, SectionLabel } from '../Card';
import { cx } from '../cx';
import { Field, Select } from '../Field';
import { modalLayerOpen } from '../modalLayer';
import { ProductLogo } from '../ProductLogo';
import { Spinner } from '../Spinner';
import { errorText } from '../../lib/invoke';
import { formatMoney } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { resolveReportPeriodRange } from '../../lib/commands/support';
import { PUBLISHER } from '../../pages/about/publisher';
import { printReportPage } from '../../print/printDocument';
import { isPrintShortcut } from '../../print/printShortcut';
import { usePrintSettings } from '../../print/usePrintSettings';
import { billsGeneratedSub, type BillingSection } from './billingRows';
import {
  MONTH_SHORT_NAMES,
  REPORT_PERIODS,
  clampMonth,
  periodArgs,
  periodPdfNote,
  reportMonthWindow,
  windowNote,
  withFromMonth,
  withToMonth,
  yearsBetween,
  type MonthRange,
  type PeriodArgs,
  type ReportPeriodId,
  type ResolvedPeriodRange,
} from './periods';
import './reports.css';

export interface MonthPickerProps {
  id?: string;
  value: string;
  min: string;
  max: string;
  onChange: (month: string) => void;
  disabled?: boolean;
}

/** Month and year selects; every choice is reported clamped into [min, max]. */
export function MonthPicker({ id, value, min, max, onChange, disabled }: MonthPickerProps) {
  const year = value.slice(0, 4);
  const month = value.slice(5, 7);
  const years = yearsBetween(min, max);
  const pick = (nextYear: string, nextMonth: string) => onChange(clampMonth(`${nextYear}-${nextMonth}`, min, max));
  return (
    <div className="report-month-picker">
      <Select
        id={id}
        aria-label="Month"
        value={month}
        disabled={disabled}
        onChange={(event) => pick(year, event.target.value)}
      >
        {MONTH_SHORT_NAMES.map((name, index) => {
          const mm = String(index + 1).padStart(2, '0');
          return (
            <option key={mm} value={mm}>
              {name}
            </option>
          );
        })}
      </Select>
      <Select
        id={id ? `${id}-year` : undefined}
        aria-label="Year"
        value={year}
        disabled={disabled}
        onChange={(event) => pick(event.target.value, month)}
      >
        {years.map((y) => (
          <option key={y} value={String(y)}>
            {y}
          </option>
        ))}
      </Select>
    </div>
  );
}

export interface PeriodSelection {
  period: ReportPeriodId;
  range: MonthRange;
  monthWindow: { min: string; max: string };
  args: PeriodArgs;
  setPeriod: (period: ReportPeriodId) => void;
  setFromMonth: (month: string) => void;
  setToMonth: (month: string) => void;
}

/** The period state of a report page: today by default, both months the current one. */
export function usePeriodSelection(initial: ReportPeriodId = 'today'): PeriodSelection {
  const monthWindow = useMemo(() => reportMonthWindow(), []);
  const [period, setPeriod] = useState<ReportPeriodId>(initial);
  const [range, setRange] = useState<MonthRange>({ fromMonth: monthWindow.max, toMonth: monthWindow.max });
  const setFromMonth = useCallback((month: string) => setRange((r) => withFromMonth(r, month)), []);
  const setToMonth = useCallback((month: string) => setRange((r) => withToMonth(r, month)), []);
  const args = useMemo(() => periodArgs(period, range), [period, range]);
  return { period, range, monthWindow, args, setPeriod, setFromMonth, setToMonth };
}

export interface SegmentedControlProps<T extends string> {
  /** The group's accessible name. */
  label: string;
  options: ReadonlyArray<{ id: T; label: ReactNode }>;
  value: T;
  onChange: (id: T) => void;
  disabled?: boolean;
  className?: string;
}

/** A row of toggle buttons of which one is pressed. */
export function SegmentedControl<T extends string>({
  label,
  options,
  value,
  onChange,
  disabled,
  className,
}: SegmentedControlProps<T>) {
  return (
    <div className={cx('report-segmented', className)} role="group" aria-label={label}>
      {options.map((option) => (
        <button
          key={option.id}
          type="button"
          className="report-segmented__item"
          aria-pressed={option.id === value}
          disabled={disabled}
          onClick={() => onChange(option.id)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export interface PeriodSelectorProps {
  selection: PeriodSelection;
  disabled?: boolean;
  /** Extra controls placed after the period bar (for example section filters). */
  children?: ReactNode;
}

/** The period bar and, for a custom range, the From and To month pickers with the window note. */
export function PeriodSelector({ selection, disabled, children }: PeriodSelectorProps) {
  const { period, range, monthWindow } = selection;
  return (
    <div className="report-period">
      <div className="report-period__bars">
        <SegmentedControl
          label="Report period"
          options={REPORT_PERIODS}
          value={period}
          onChange={selection.setPeriod}
          disabled={disabled}
        />
        {children}
      </div>
      {period === 'custom_range' && (
        <div className="report-period__custom">
          <div className="report-period__months">
            <Field id="fromMonth" label="From">
              <MonthPicker
                id="fromMonth"
                value={range.fromMonth}
                min={monthWindow.min}
                max={monthWindow.max}
                disabled={disabled}
                onChange={selection.setFromMonth}
              />
            </Field>
            <Field id="toMonth" label="To">
              <MonthPicker
                id="toMonth"
                value={range.toMonth}
                min={monthWindow.min}
                max={monthWindow.max}
                disabled={disabled}
                onChange={selection.setToMonth}
              />
            </Field>
          </div>
          <p className="report-period__note">{windowNote()}</p>
        </div>
      )}
    </div>
  );
}

export interface ResolvedPeriod {
  range: ResolvedPeriodRange | null;
  loading: boolean;
  error: string | null;
  reload: () => void;
}

/**
 * Asks the backend for the dates of the chosen period whenever it changes; an answer that
 * arrives after a newer choice is dropped.
 */
export function useResolvedPeriod(args: PeriodArgs): ResolvedPeriod {
  const answer = useLatestAnswer(() => resolveReportPeriodRange({ ...args }), [args]);
  return { range: answer.value, loading: answer.loading, error: answer.error, reload: answer.reload };
}

export interface StatCardProps {
  label: ReactNode;
  value: ReactNode;
  sub?: ReactNode;
  className?: string;
}

export function StatCard({ label, value, sub, className }: StatCardProps) {
  return (
    <Card className={className ? `report-stat ${className}` : 'report-stat'}>
      <SectionLabel>{label}</SectionLabel>
      <p className="report-stat__value">{value}</p>
      {sub !== undefined && sub !== null && sub !== '' && <p className="report-stat__sub">{sub}</p>}
    </Card>
  );
}

export interface MetricRow {
  key: string;
  value: ReactNode;
  note?: ReactNode;
  /** A total: its name and value in bold. */
  strong?: boolean;
}

export interface MetricTableProps {
  label: ReactNode;
  rows: readonly MetricRow[];
}

export function MetricTable({ label, rows }: MetricTableProps) {
  return (
    <Card className="report-metrics">
      <SectionLabel>{label}</SectionLabel>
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
            <tr key={row.key} className={row.strong ? 'report-table__strong' : undefined}>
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

/** The money cards of a block: bills generated, income collected, what is still owed. */
export function BillingStatCards({ section }: { section: BillingSection }) {
  return (
    <>
      <StatCard label="Bills Generated" value={section.billCount} sub={billsGeneratedSub(section)} />
      <StatCard label="Total Income" value={formatMoney(section.totalIncome)} sub="Payments collected in this period" />
      <StatCard
        label="Outstanding"
        value={formatMoney(section.outstandingAmount)}
        sub="Unpaid balance on this period's bills"
      />
    </>
  );
}

export interface ReportDocumentProps {
  /** The heading of the printed page, under the clinic's header lines. */
  printTitle: ReactNode;
  loading: boolean;
  error: string | null;
  /** The report once it is there; null shows nothing. */
  children: ReactNode;
}

/**
 * The body of a period report: a spinner while it loads, the error strip when it fails, else
 * the report; on paper, the clinic's header lines above it and the program's footer below.
 */
export function ReportDocument({ printTitle, loading, error, children }: ReportDocumentProps) {
  const { settings } = usePrintSettings();
  const headerLines = settings.headerLines.filter((l) => l.trim());
  return (
    <>
      <div className="print-only report-doc__print-head">
        {headerLines.map((line, i) => (
          <p key={i} className={i === 0 ? 'report-doc__org' : 'report-doc__line'}>
            {line}
          </p>
        ))}
        <h2>{printTitle}</h2>
      </div>
      {loading ? (
        <div className="report-doc__loading">
          <Spinner size={18} />
        </div>
      ) : error ? (
        <div className="report-doc__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      ) : (
        children
      )}
      <footer className="print-only report-doc__footer">
        <ProductLogo size={32} />
        <p>Kalvix Lite by {PUBLISHER.legalName}</p>
        <p>{PUBLISHER.website.label}</p>
      </footer>
    </>
  );
}

export interface ReportBlockProps {
  heading: ReactNode;
  /** A rule above every block but the first. */
  ruled?: boolean;
  className?: string;
  children: ReactNode;
}

/** One titled block of a report (OP and IP; Lab, X-Ray and USG). */
export function ReportBlock({ heading, ruled, className, children }: ReportBlockProps) {
  return (
    <section className={cx('report-doc__block', ruled && 'report-doc__block--ruled', className)}>
      <h3 className="report-doc__heading">{heading}</h3>
      {children}
    </section>
  );
}

export interface GeneratePdfProps {
  period: ReportPeriodId;
  /** True once a report is on screen. */
  ready: boolean;
  onError?: (message: string) => void;
  /** Names the report in the note, where a page has several. */
  report?: string;
}

/**
 * Prints the report page on A4, from which the user may save a PDF. Ctrl+P (Cmd+P) on the page
 * does the same in place of the browser's own print, which would print only what is laid out
 * (a register read a page at a time, short); with a dialog open over the page it does nothing.
 */
export function GeneratePdfButton({ period, ready, onError, report }: GeneratePdfProps) {
  const [printing, setPrinting] = useState(false);
  const busy = useRef(false);
  const run = async () => {
    if (busy.current) return;
    busy.current = true;
    setPrinting(true);
    try {
      await printReportPage();
    } catch (err) {
      onError?.(errorText(err));
    } finally {
      busy.current = false;
      setPrinting(false);
    }
  };
  const latest = useRef({ run, ready });
  latest.current = { run, ready };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPrintShortcut(e)) return;
      // While the report loads, or a print is under way, there is nothing to print yet; while a
      // dialog is open over the page the keyboard is the dialog's, and the browser's own print
      // would print the page under it.
      e.preventDefault();
      if (!e.repeat && latest.current.ready && !modalLayerOpen()) void latest.current.run();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div className="report-pdf print-hidden">
      <Button size="lg" onClick={() => void run()} disabled={!ready || printing}>
        {printing ? <Spinner size={16} /> : <FileDown size={16} aria-hidden="true" />}
        Generate PDF
      </Button>
      <p className="report-pdf__note">{periodPdfNote(period, report)}</p>
    </div>
  );
}

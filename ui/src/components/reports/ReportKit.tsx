import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { FileDown } from 'lucide-react';
import { Button } from '../Button';
import { Card, SectionLabel } from '../Card';
import { Field, Select } from '../Field';
import { Spinner } from '../Spinner';
import { errorText } from '../../lib/invoke';
import { resolveReportPeriodRange } from '../../lib/commands/support';
import { printReportPage } from '../../print/printDocument';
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
        <div className="report-segmented" role="group" aria-label="Report period">
          {REPORT_PERIODS.map((p) => (
            <button
              key={p.id}
              type="button"
              className="report-segmented__item"
              aria-pressed={p.id === period}
              disabled={disabled}
              onClick={() => selection.setPeriod(p.id)}
            >
              {p.label}
            </button>
          ))}
        </div>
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
  const [range, setRange] = useState<ResolvedPeriodRange | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [nonce, setNonce] = useState(0);
  const latest = useRef(0);
  useEffect(() => {
    const ticket = ++latest.current;
    setLoading(true);
    setError(null);
    resolveReportPeriodRange({ ...args })
      .then((answer) => {
        if (ticket !== latest.current) return;
        setRange(answer);
      })
      .catch((err: unknown) => {
        if (ticket !== latest.current) return;
        setRange(null);
        setError(errorText(err));
      })
      .finally(() => {
        if (ticket === latest.current) setLoading(false);
      });
  }, [args, nonce]);
  const reload = useCallback(() => setNonce((n) => n + 1), []);
  return { range, loading, error, reload };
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
            <tr key={row.key}>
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

export interface GeneratePdfProps {
  period: ReportPeriodId;
  /** True once a report is on screen. */
  ready: boolean;
  onError?: (message: string) => void;
}

/** Prints the report page on A4, from which the user may save a PDF. */
export function GeneratePdfButton({ period, ready, onError }: GeneratePdfProps) {
  const [printing, setPrinting] = useState(false);
  const run = async () => {
    if (printing) return;
    setPrinting(true);
    try {
      await printReportPage();
    } catch (err) {
      onError?.(errorText(err));
    } finally {
      setPrinting(false);
    }
  };
  return (
    <div className="report-pdf print-hidden">
      <Button size="lg" onClick={() => void run()} disabled={!ready || printing}>
        {printing ? <Spinner size={16} /> : <FileDown size={16} aria-hidden="true" />}
        Generate PDF
      </Button>
      <p className="report-pdf__note">{periodPdfNote(period)}</p>
    </div>
  );
}

import { useMemo, useState, type ReactNode } from 'react';
import { groupRowsByDate } from '../lib/dateGroups';
import { ShortPaperNote, usePaperRows } from '../print/paperRows';
import { usePrinting } from '../print/printingNow';
import { GroupHeader } from './Card';

export interface DateGroupedListProps<T> {
  rows: readonly T[];
  dateOf: (row: T) => string;
  renderRow: (row: T, index: number) => ReactNode;
  /** Gap between rows in px. */
  spacing?: number;
  todayLabel?: string;
  className?: string;
  /**
   * When given, the open groups' rows are laid out as they are scrolled to (a first screenful,
   * then more as the end comes into view); a new key starts again from the first rows. A list
   * that grows page by page keeps its key, so what is laid out stays. A print from the browser
   * lays out the groups whole, or says on paper how much of them it holds.
   */
  scrollKey?: unknown;
  /**
   * The rows are the newest of a register whose list is answered up to a limit, and as many as
   * that limit: there may be older ones, and the paper says so.
   */
  newestOnly?: boolean;
}

/**
 * Today's rows first (always open), then one collapsible section per month, newest first. On
 * paper every month is open: the paper holds every row the list holds.
 */
export function DateGroupedList<T>({
  rows,
  dateOf,
  renderRow,
  spacing = 8,
  todayLabel = 'Today',
  className,
  scrollKey,
  newestOnly = false,
}: DateGroupedListProps<T>) {
  const groups = useMemo(() => groupRowsByDate(rows, dateOf), [rows, dateOf]);
  const [openMonths, setOpenMonths] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = (key: string) =>
    setOpenMonths((prev) => {
      const next = new Set(prev);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const asScrolled = scrollKey !== undefined;
  const printing = usePrinting();
  const isOpen = (key: string) => printing || openMonths.has(key);
  let openRows = groups.today.length;
  for (const group of groups.months) if (isOpen(group.key)) openRows += group.rows.length;
  const laidOut = usePaperRows(scrollKey, openRows);
  let budget = asScrolled ? laidOut.count : Infinity;
  const shown = (list: readonly T[]) => {
    const n = Math.max(0, Math.min(list.length, budget));
    budget -= n;
    return n === list.length ? list : list.slice(0, n);
  };

  const todayShown = shown(groups.today);
  let index = groups.today.length;
  return (
    <div className={className ? `k-date-groups ${className}` : 'k-date-groups'} style={{ gap: spacing }}>
      {newestOnly ? (
        <ShortPaperNote
          whole={false}
          shown={asScrolled ? laidOut.count : rows.length}
          total={null}
          means="Export CSV"
        />
      ) : (
        asScrolled && <ShortPaperNote whole={!laidOut.more} shown={laidOut.count} total={openRows} means="Export CSV" />
      )}
      {groups.today.length > 0 && (
        <section>
          <GroupHeader label={todayLabel} count={groups.today.length} />
          <div className="k-date-group__rows" style={{ gap: spacing, marginTop: 4 }}>
            {todayShown.map((row, i) => renderRow(row, i))}
          </div>
        </section>
      )}
      {groups.months.map((group) => {
        const open = isOpen(group.key);
        const start = index;
        index += group.rows.length;
        const rowsShown = open ? shown(group.rows) : [];
        return (
          <section key={group.key}>
            <GroupHeader label={group.label} count={group.rows.length} open={open} toggle={() => toggle(group.key)} />
            {open && (
              <div className="k-date-group__rows" style={{ gap: spacing, marginTop: 4 }}>
                {rowsShown.map((row, i) => renderRow(row, start + i))}
              </div>
            )}
          </section>
        );
      })}
      {asScrolled && laidOut.more && !laidOut.printing && (
        <div ref={laidOut.sentinel} className="k-date-groups__more" aria-hidden="true" />
      )}
    </div>
  );
}

import { useMemo, useState, type ReactNode } from 'react';
import { groupRowsByDate } from '../lib/dateGroups';
import { GroupHeader } from './Card';

export interface DateGroupedListProps<T> {
  rows: readonly T[];
  dateOf: (row: T) => string;
  renderRow: (row: T, index: number) => ReactNode;
  /** Gap between rows in px. */
  spacing?: number;
  todayLabel?: string;
  className?: string;
}

/** Today's rows first (always open), then one collapsible section per month, newest first. */
export function DateGroupedList<T>({
  rows,
  dateOf,
  renderRow,
  spacing = 8,
  todayLabel = 'Today',
  className,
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

  let index = 0;
  return (
    <div className={className ? `k-date-groups ${className}` : 'k-date-groups'} style={{ gap: spacing }}>
      {groups.today.length > 0 && (
        <section>
          <GroupHeader label={todayLabel} count={groups.today.length} />
          <div className="k-date-group__rows" style={{ gap: spacing, marginTop: 4 }}>
            {groups.today.map((row) => renderRow(row, index++))}
          </div>
        </section>
      )}
      {groups.months.map((group) => {
        const open = openMonths.has(group.key);
        const start = index;
        index += group.rows.length;
        return (
          <section key={group.key}>
            <GroupHeader label={group.label} count={group.rows.length} open={open} toggle={() => toggle(group.key)} />
            {open && (
              <div className="k-date-group__rows" style={{ gap: spacing, marginTop: 4 }}>
                {group.rows.map((row, i) => renderRow(row, start + i))}
              </div>
            )}
          </section>
        );
      })}
    </div>
  );
}

// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { groupRowsByDate, monthLabel } from './dateGroups';
import { localIsoDate } from './dates';

describe('groupRowsByDate', () => {
  it('today first, then months newest first, rows in given order', () => {
    const now = new Date(2026, 4, 20, 15, 30);
    const todayLocalNoon = new Date(2026, 4, 20, 12, 0).toISOString();
    const rows = [
      { id: 'a', at: '2026-05-03' },
      { id: 'b', at: todayLocalNoon },
      { id: 'c', at: '2025-11-14T10:00:00' },
      { id: 'd', at: localIsoDate(now) },
      { id: 'e', at: '2026-05-01' },
      { id: 'f', at: 'garbage-text' },
    ];
    const groups = groupRowsByDate(rows, (r) => r.at, now);
    expect(groups.today.map((r) => r.id)).toEqual(['b', 'd']);
    expect(groups.months.map((g) => [g.key, g.label, g.rows.map((r) => r.id)])).toEqual([
      ['garbage', 'garbage', ['f']],
      ['2026-05', 'May 2026', ['a', 'e']],
      ['2025-11', 'November 2025', ['c']],
    ]);
  });

  it('a calendar date keeps its day in the local zone', () => {
    const now = new Date(2026, 0, 1, 0, 5);
    const groups = groupRowsByDate([{ at: '2026-01-01' }, { at: '2025-12-31' }], (r) => r.at, now);
    expect(groups.today).toHaveLength(1);
    expect(groups.months.map((g) => g.key)).toEqual(['2025-12']);
  });

  it.each([
    ['2026-01', 'January 2026'],
    ['2026-13', '2026-13'],
    ['oops', 'oops'],
  ])('monthLabel(%s) = %s', (key, label) => {
    expect(monthLabel(key)).toBe(label);
  });
});

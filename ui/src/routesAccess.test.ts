import { describe, expect, it } from 'vitest';
import { isRouteAllowed, isUnder } from './routesAccess';

describe('isUnder', () => {
  it.each([
    ['/lab', '/lab', true],
    ['/lab/audit', '/lab', true],
    ['/laboratory', '/lab', false],
    ['/lab-x', '/lab', false],
    ['/', '/lab', false],
  ])('%s under %s → %s', (path, prefix, expected) => {
    expect(isUnder(path, prefix)).toBe(expected);
  });
});

describe('isRouteAllowed', () => {
  // [path, reception, pharmacy, lab, reports]
  const table: [string, boolean, boolean, boolean, boolean][] = [
    ['/', true, true, true, false],
    ['/dashboard', true, true, true, true],
    ['/patients', true, true, true, false],
    ['/doctors', true, true, true, false],
    ['/settings', true, true, true, true],
    ['/help', true, true, true, true],
    ['/about', true, true, true, true],
    ['/reception/audit', true, true, true, true],
    ['/pharmacy/audit', true, true, true, true],
    ['/lab/audit', false, false, true, true],
    ['/op', true, false, false, false],
    ['/ip', true, false, false, false],
    ['/ip/abc/discharge', true, false, false, false],
    ['/billing', true, false, false, false],
    ['/billing/reports', true, false, false, false],
    ['/form25c', true, false, false, false],
    ['/pos/new', false, true, false, false],
    ['/pos/history', false, true, false, false],
    ['/purchases/new', false, true, false, false],
    ['/purchases/history', false, true, false, false],
    ['/inventory', false, true, false, false],
    ['/orders', false, true, false, false],
    ['/suppliers', false, true, false, false],
    ['/products', false, true, false, false],
    ['/reports', false, true, false, true],
    ['/lab', false, false, true, false],
    ['/lab/payments', false, false, true, false],
    ['/lab/reports', false, false, true, false],
    ['/lab/0190-abc', false, false, true, false],
    ['/xray', false, false, true, false],
    ['/xray/payments', false, false, true, false],
    ['/usg', false, false, true, false],
    ['/usg/payments', false, false, true, false],
    // Prefix matching is by whole segments.
    ['/reportsx', true, true, true, false],
    ['/opd', true, true, true, false],
    ['/unknown/page', true, true, true, false],
  ];

  it.each(table)('%s', (path, reception, pharmacy, lab, reports) => {
    expect({
      reception: isRouteAllowed('reception', path),
      pharmacy: isRouteAllowed('pharmacy', path),
      lab: isRouteAllowed('lab', path),
      reports: isRouteAllowed('reports', path),
    }).toEqual({ reception, pharmacy, lab, reports });
  });
});

import { matchRoutes } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { ROUTE_PATHS, ROUTE_TABLE } from './screens';

const routes = ROUTE_TABLE.map(({ path, screen }) => ({ path, id: screen }));

function screenAt(pathname: string): string | null {
  const matches = matchRoutes(routes, pathname);
  return matches ? (matches[matches.length - 1].route.id ?? null) : null;
}

describe('route table', () => {
  it('holds every page path once, in table order', () => {
    expect(ROUTE_TABLE.map((r) => r.path)).toEqual([...ROUTE_PATHS]);
    expect(new Set(ROUTE_TABLE.map((r) => r.path)).size).toBe(ROUTE_TABLE.length);
  });

  it.each([
    ['/dashboard', 'DashboardPage'],
    ['/lab', 'LabOrdersPage'],
    ['/lab/payments', 'LabPaymentsPage'],
    ['/lab/reports', 'LabAdminReportsPage'],
    ['/lab/audit', 'LabAuditPage'],
    ['/lab/0190a1b2-c3d4', 'LabReportPage'],
    ['/ip/abc/discharge', 'DischargeSummaryPage'],
    ['/ip', 'IpAdmissionsPage'],
    ['/billing/reports', 'ReceptionReportsPage'],
    ['/reports', 'ReportsRoute'],
    ['/pos/new', 'PosPage'],
    ['/xray/payments', 'XrayPaymentsPage'],
  ])('%s opens %s', (pathname, screen) => {
    expect(screenAt(pathname)).toBe(screen);
  });

  it.each(['/nowhere', '/lab/a/b', '/pos', '/ip/abc'])('%s matches no page', (pathname) => {
    expect(screenAt(pathname)).toBeNull();
  });
});

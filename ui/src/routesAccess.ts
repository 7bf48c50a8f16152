// Which signed-in module may open which path. Pure so the layout's guard and
// the tests share one rule set.

export type ModuleId = 'reception' | 'pharmacy' | 'lab' | 'reports';

/** True when `path` is `prefix` itself or lies below it ("/lab" covers "/lab/audit", not "/laboratory"). */
export function isUnder(path: string, prefix: string): boolean {
  return path === prefix || path.startsWith(`${prefix}/`);
}

const REPORTS_ONLY = [
  '/dashboard',
  '/reports',
  '/reception/audit',
  '/pharmacy/audit',
  '/lab/audit',
  '/help',
  '/about',
  '/settings',
];
const RECEPTION_ONLY = ['/op', '/ip', '/billing', '/form25c'];
const PHARMACY_ONLY = [
  '/pos/new',
  '/pos/history',
  '/purchases/new',
  '/purchases/history',
  '/inventory',
  '/orders',
  '/suppliers',
  '/products',
  '/reports',
];
const LAB_ONLY = ['/lab', '/xray', '/usg'];

const underAny = (path: string, prefixes: string[]) => prefixes.some((p) => isUnder(path, p));

/** The rules are tried in order; the first that speaks decides. */
export function isRouteAllowed(module: string, path: string): boolean {
  if (module === 'reports') return underAny(path, REPORTS_ONLY);
  if (underAny(path, RECEPTION_ONLY)) return module === 'reception';
  if (underAny(path, PHARMACY_ONLY)) return module === 'pharmacy';
  if (underAny(path, LAB_ONLY)) return module === 'lab';
  return true;
}

/** Every page path of the route table, in table order (the index route is apart). */
export const ROUTE_PATHS = [
  '/dashboard',
  '/pos/new',
  '/pos/history',
  '/purchases/new',
  '/purchases/history',
  '/inventory',
  '/pharmacy/audit',
  '/reception/audit',
  '/lab/audit',
  '/orders',
  '/patients',
  '/doctors',
  '/suppliers',
  '/products',
  '/reports',
  '/settings',
  '/op',
  '/ip',
  '/ip/:admissionId/discharge',
  '/billing',
  '/billing/reports',
  '/form25c',
  '/lab',
  '/lab/payments',
  '/lab/reports',
  '/lab/:reportId',
  '/xray',
  '/xray/payments',
  '/usg',
  '/usg/payments',
  '/help',
  '/about',
] as const;

export type RoutePath = (typeof ROUTE_PATHS)[number];

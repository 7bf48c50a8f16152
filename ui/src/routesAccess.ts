// Which signed-in module may open which path, read from the `open` list of each page in the
// table of screens. Pure so the layout's guard and the tests share one rule set.
import { ROUTE_TABLE } from './screens';

const CLINICAL_MODULES: readonly string[] = ['reception', 'pharmacy', 'lab'];

/** True when `path` is `prefix` itself or lies below it ("/lab" covers "/lab/audit", not "/laboratory"). */
export function isUnder(path: string, prefix: string): boolean {
  return path === prefix || path.startsWith(`${prefix}/`);
}

/** The fixed part of a page path before its first parameter ("/ip/:admissionId/discharge" → "/ip"). */
function fixedHead(path: string): string {
  const parameter = path.indexOf('/:');
  return parameter < 0 ? path : path.slice(0, parameter);
}

/** The paths the reports module may open, with everything under them. */
const REPORTS_MAY_OPEN = ROUTE_TABLE.filter((row) => (row.open as readonly string[]).includes('reports')).map((row) =>
  fixedHead(row.path),
);

/**
 * Paths kept to some clinical modules: a page not open to all three keeps its path and
 * everything under it to those it lists (so "/lab" keeps "/lab/anything" to the lab).
 */
const KEPT = ROUTE_TABLE.map((row) => ({
  prefix: fixedHead(row.path),
  modules: (row.open as readonly string[]).filter((m) => CLINICAL_MODULES.includes(m)),
})).filter((kept) => kept.modules.length < CLINICAL_MODULES.length);

/**
 * The reports module opens only its own pages; any other module opens a path unless a page
 * keeps it to other modules. A path no page keeps (an unknown one) is open.
 */
export function isRouteAllowed(module: string, path: string): boolean {
  if (module === 'reports') return REPORTS_MAY_OPEN.some((prefix) => isUnder(path, prefix));
  return KEPT.every((kept) => !isUnder(path, kept.prefix) || kept.modules.includes(module));
}

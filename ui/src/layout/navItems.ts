import type { LucideIcon } from 'lucide-react';
import { isUnder } from '../routesAccess';
import type { ModuleId } from '../stores/session';
import { MENU_HEAD, MENU_TAIL, MODULE_MENUS, ROUTE_TABLE, type MenuEntry, type MenuSlot } from '../screens';

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
  /** Absent: every module sees the entry. */
  modules?: ModuleId[];
  /** The lab module shows the entry only while this switch is on. */
  labSwitch?: keyof LabMenuSwitches;
}

function navItem(slot: MenuSlot, module?: ModuleId): NavItem {
  const [path, label] = typeof slot === 'string' ? [slot, undefined] : slot;
  const row = ROUTE_TABLE.find((r) => r.path === path);
  const menu: MenuEntry | undefined = row && 'menu' in row ? row.menu : undefined;
  if (!row || !menu) throw new Error(`${path} has no menu entry in the table of screens`);
  return {
    path,
    label: label ?? menu.label ?? row.title,
    icon: menu.icon,
    ...(module ? { modules: [module] } : {}),
    ...(menu.labSwitch ? { labSwitch: menu.labSwitch } : {}),
  };
}

/** The menu table, in display order: the shared head, each module's entries, the shared tail. */
const MENU_MODULES: readonly ModuleId[] = ['reports', 'reception', 'pharmacy', 'lab'];
export const NAV_ITEMS: NavItem[] = [
  ...MENU_HEAD.map((slot) => navItem(slot)),
  ...MENU_MODULES.flatMap((module) => MODULE_MENUS[module].map((slot) => navItem(slot, module))),
  ...MENU_TAIL.map((slot) => navItem(slot)),
];

export interface LabMenuSwitches {
  lab: boolean;
  xray: boolean;
  usg: boolean;
}

/** The menu of a signed-in module, in table order. The switches hide entries, never routes. */
export function visibleNavItems(module: string, switches: LabMenuSwitches): NavItem[] {
  return NAV_ITEMS.filter((item) => {
    if (item.modules && !item.modules.includes(module as ModuleId)) return false;
    if (module === 'lab' && item.labSwitch && !switches[item.labSwitch]) return false;
    return true;
  });
}

/** An entry stays highlighted on its own sub-pages ("Billing" on /billing/reports). */
export function isNavItemActive(item: NavItem, pathname: string): boolean {
  return isUnder(pathname, item.path);
}

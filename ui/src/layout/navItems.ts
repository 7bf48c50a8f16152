import type { LucideIcon } from 'lucide-react';
import {
  BedDouble,
  BookOpen,
  Building2,
  ChartColumn,
  CircleHelp,
  ClipboardList,
  FlaskConical,
  LayoutDashboard,
  Package,
  PackagePlus,
  Radiation,
  Receipt,
  Settings,
  ShieldCheck,
  ShoppingCart,
  Stethoscope,
  Truck,
  Users,
  Waves,
} from 'lucide-react';
import { isUnder, type ModuleId } from '../routesAccess';

export interface NavItem {
  path: string;
  label: string;
  icon: LucideIcon;
  /** Absent: every module sees the entry. */
  modules?: ModuleId[];
}

export const NAV_ITEMS: NavItem[] = [
  { path: '/dashboard', label: 'Dashboard', icon: LayoutDashboard },
  { path: '/reports', label: 'Reports', icon: ChartColumn, modules: ['reports'] },
  { path: '/reception/audit', label: 'Reception Audit', icon: ShieldCheck, modules: ['reports'] },
  { path: '/pharmacy/audit', label: 'Pharmacy Audit', icon: ShieldCheck, modules: ['reports'] },
  { path: '/lab/audit', label: 'Lab Audit', icon: ShieldCheck, modules: ['reports'] },
  { path: '/op', label: 'OP Registration', icon: Stethoscope, modules: ['reception'] },
  { path: '/ip', label: 'IP Admissions', icon: BedDouble, modules: ['reception'] },
  { path: '/billing', label: 'Billing', icon: Receipt, modules: ['reception'] },
  { path: '/form25c', label: 'Form 25.C', icon: Receipt, modules: ['reception'] },
  { path: '/patients', label: 'Patients', icon: Users, modules: ['reception'] },
  { path: '/doctors', label: 'Doctors', icon: Stethoscope, modules: ['reception'] },
  { path: '/billing/reports', label: 'Reports', icon: ChartColumn, modules: ['reception'] },
  { path: '/reception/audit', label: 'Audit Log', icon: ShieldCheck, modules: ['reception'] },
  { path: '/pos/new', label: 'POS / Billing', icon: ShoppingCart, modules: ['pharmacy'] },
  { path: '/pos/history', label: 'Sales History', icon: ClipboardList, modules: ['pharmacy'] },
  { path: '/purchases/new', label: 'Purchases / GRN', icon: Truck, modules: ['pharmacy'] },
  { path: '/purchases/history', label: 'Purchase History', icon: ClipboardList, modules: ['pharmacy'] },
  { path: '/inventory', label: 'Inventory', icon: Package, modules: ['pharmacy'] },
  { path: '/pharmacy/audit', label: 'Pharmacy Audit', icon: ShieldCheck, modules: ['pharmacy'] },
  { path: '/orders', label: 'Orders', icon: PackagePlus, modules: ['pharmacy'] },
  { path: '/suppliers', label: 'Suppliers', icon: Building2, modules: ['pharmacy'] },
  { path: '/patients', label: 'Patients', icon: Users, modules: ['pharmacy'] },
  { path: '/doctors', label: 'Doctors', icon: Stethoscope, modules: ['pharmacy'] },
  { path: '/reports', label: 'Reports', icon: ChartColumn, modules: ['pharmacy'] },
  { path: '/lab', label: 'Lab Orders & Reports', icon: FlaskConical, modules: ['lab'] },
  { path: '/lab/payments', label: 'Lab Payments', icon: Receipt, modules: ['lab'] },
  { path: '/xray', label: 'X-Ray Orders', icon: Radiation, modules: ['lab'] },
  { path: '/xray/payments', label: 'X-Ray Payments', icon: Receipt, modules: ['lab'] },
  { path: '/usg', label: 'USG Orders', icon: Waves, modules: ['lab'] },
  { path: '/usg/payments', label: 'USG Payments', icon: Receipt, modules: ['lab'] },
  { path: '/patients', label: 'Patients', icon: Users, modules: ['lab'] },
  { path: '/doctors', label: 'Doctors', icon: Stethoscope, modules: ['lab'] },
  { path: '/lab/reports', label: 'Admin Reports', icon: ChartColumn, modules: ['lab'] },
  { path: '/lab/audit', label: 'Audit Log', icon: ShieldCheck, modules: ['lab'] },
  { path: '/settings', label: 'Settings', icon: Settings },
  { path: '/help', label: 'Help', icon: BookOpen },
  { path: '/about', label: 'About', icon: CircleHelp },
];

export interface LabMenuSwitches {
  lab: boolean;
  xray: boolean;
  usg: boolean;
}

/** Which lab switch governs a menu entry, for the lab module only. */
const LAB_SWITCH_OF: Record<string, keyof LabMenuSwitches> = {
  '/lab': 'lab',
  '/lab/payments': 'lab',
  '/xray': 'xray',
  '/xray/payments': 'xray',
  '/usg': 'usg',
  '/usg/payments': 'usg',
};

/** The menu of a signed-in module, in table order. The switches hide entries, never routes. */
export function visibleNavItems(module: string, switches: LabMenuSwitches): NavItem[] {
  return NAV_ITEMS.filter((item) => {
    if (item.modules && !item.modules.includes(module as ModuleId)) return false;
    if (module === 'lab') {
      const governing = LAB_SWITCH_OF[item.path];
      if (governing && !switches[governing]) return false;
    }
    return true;
  });
}

/** An entry stays highlighted on its own sub-pages ("Billing" on /billing/reports). */
export function isNavItemActive(item: NavItem, pathname: string): boolean {
  return isUnder(pathname, item.path);
}

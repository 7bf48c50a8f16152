// The one table of screens. Each page of the route table is declared once, in ROUTE_TABLE: its
// path, the screen with its loader, which modules may open it, and its menu entry. Each module's
// menu lists its entries in display order (MODULE_MENUS). The router (routes.tsx), the route guard
// (routesAccess.ts) and the sidebar (layout/navItems.ts) are all built from here, and so are the
// screens and settings panels that the frame mounts by name (OTHER_SCREENS). Every screen is
// loaded when first shown, by `screensByName.tsx`, to which this table hands its loaders: a page
// that mounts another screen by name imports that module, never this table. A loader that is
// null is a screen not part of this build yet, drawn as "Not available yet"; a new screen joins
// by its row here. The names are checked by the compiler and screens.test.tsx loads every loader,
// so a misnamed page fails the build instead of silently showing the stand-in.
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
import { provideScreenLoaders, type ScreenLoader as Loader } from './screensByName';

export type { ScreenName } from './screensByName';
import type { ModuleId } from './stores/session';

export interface MenuEntry {
  /** The entry's text; the page's title when absent. */
  label?: string;
  icon: LucideIcon;
  /** The lab module's menu switch that shows the entry there (it never closes the route). */
  labSwitch?: 'lab' | 'xray' | 'usg';
}

export interface PageRow {
  path: string;
  /** The screen's exported name; `ReportsRoute` shows the reports module's page or the pharmacy's. */
  screen: string;
  /** Absent only for `ReportsRoute`, which picks one of two screens of OTHER_SCREENS. */
  load?: Loader | null;
  /** The page's name, shown by its stand-in. */
  title: string;
  /**
   * The modules that may open the page. A page open to some clinical modules only keeps its path
   * and everything under it to them; the reports module opens only the pages that list it.
   */
  open: readonly ModuleId[];
  menu?: MenuEntry;
}

const EVERY_MODULE = ['reception', 'pharmacy', 'lab', 'reports'] as const;
const CLINICAL = ['reception', 'pharmacy', 'lab'] as const;

/** Every page of the route table, in table order (the index route is apart, in routes.tsx). */
export const ROUTE_TABLE = [
  {
    path: '/dashboard',
    screen: 'DashboardPage',
    load: () => import('./pages/dashboard/DashboardPage').then((m) => m.DashboardPage),
    title: 'Dashboard',
    open: EVERY_MODULE,
    menu: { icon: LayoutDashboard },
  },
  {
    path: '/pos/new',
    screen: 'PosPage',
    load: () => import('./pages/pos/PosPage').then((m) => m.PosPage),
    title: 'POS / Billing',
    open: ['pharmacy'],
    menu: { icon: ShoppingCart },
  },
  {
    path: '/pos/history',
    screen: 'SalesHistoryPage',
    load: () => import('./pages/salesHistory/SalesHistoryPage').then((m) => m.SalesHistoryPage),
    title: 'Sales History',
    open: ['pharmacy'],
    menu: { icon: ClipboardList },
  },
  {
    path: '/purchases/new',
    screen: 'GrnPage',
    load: () => import('./pages/purchases/GrnPage').then((m) => m.GrnPage),
    title: 'Purchases / GRN',
    open: ['pharmacy'],
    menu: { icon: Truck },
  },
  {
    path: '/purchases/history',
    screen: 'PurchaseHistoryPage',
    load: () => import('./pages/purchases/PurchaseHistoryPage').then((m) => m.PurchaseHistoryPage),
    title: 'Purchase History',
    open: ['pharmacy'],
    menu: { icon: ClipboardList },
  },
  {
    path: '/inventory',
    screen: 'InventoryPage',
    load: () => import('./pages/inventory/InventoryPage').then((m) => m.InventoryPage),
    title: 'Inventory',
    open: ['pharmacy'],
    menu: { icon: Package },
  },
  {
    // Open to every module by address, in the menu of the pharmacy and of the reports module.
    path: '/pharmacy/audit',
    screen: 'PharmacyAuditPage',
    load: () => import('./pages/audit/ModuleAuditPages').then((m) => m.PharmacyAuditPage),
    title: 'Pharmacy Audit',
    open: EVERY_MODULE,
    menu: { icon: ShieldCheck },
  },
  {
    // Open to every module by address, in the menu of reception and of the reports module.
    path: '/reception/audit',
    screen: 'ReceptionAuditPage',
    load: () => import('./pages/audit/ModuleAuditPages').then((m) => m.ReceptionAuditPage),
    title: 'Reception Audit',
    open: EVERY_MODULE,
    menu: { icon: ShieldCheck },
  },
  {
    path: '/lab/audit',
    screen: 'LabAuditPage',
    load: () => import('./pages/audit/ModuleAuditPages').then((m) => m.LabAuditPage),
    title: 'Lab Audit',
    open: ['lab', 'reports'],
    menu: { icon: ShieldCheck },
  },
  {
    path: '/orders',
    screen: 'SupplierOrdersPage',
    load: () => import('./pages/supplierOrders/SupplierOrdersPage').then((m) => m.SupplierOrdersPage),
    title: 'Supplier Orders',
    open: ['pharmacy'],
    menu: { label: 'Orders', icon: PackagePlus },
  },
  {
    path: '/patients',
    screen: 'PatientsPage',
    load: () => import('./pages/patients/PatientsPage').then((m) => m.PatientsPage),
    title: 'Patients',
    open: CLINICAL,
    menu: { icon: Users },
  },
  {
    path: '/doctors',
    screen: 'DoctorsPage',
    load: () => import('./pages/doctors/DoctorsPage').then((m) => m.DoctorsPage),
    title: 'Doctors',
    open: CLINICAL,
    menu: { icon: Stethoscope },
  },
  {
    path: '/suppliers',
    screen: 'SuppliersPage',
    load: () => import('./pages/suppliers/SuppliersPage').then((m) => m.SuppliersPage),
    title: 'Suppliers',
    open: ['pharmacy'],
    menu: { icon: Building2 },
  },
  {
    path: '/products',
    screen: 'ProductsPage',
    load: () => import('./pages/products/ProductsPage').then((m) => m.ProductsPage),
    title: 'Products',
    open: ['pharmacy'],
  },
  {
    path: '/reports',
    screen: 'ReportsRoute',
    title: 'Reports',
    open: ['pharmacy', 'reports'],
    menu: { icon: ChartColumn },
  },
  {
    path: '/settings',
    screen: 'SettingsPage',
    load: () => import('./pages/settings/SettingsPage').then((m) => m.SettingsPage),
    title: 'Settings',
    open: EVERY_MODULE,
    menu: { icon: Settings },
  },
  {
    path: '/op',
    screen: 'OpRegistrationPage',
    load: () => import('./pages/reception/OpRegistrationPage').then((m) => m.OpRegistrationPage),
    title: 'OP Registration',
    open: ['reception'],
    menu: { icon: Stethoscope },
  },
  {
    path: '/ip',
    screen: 'IpAdmissionsPage',
    load: () => import('./pages/reception/IpAdmissionsPage').then((m) => m.IpAdmissionsPage),
    title: 'IP Admissions',
    open: ['reception'],
    menu: { icon: BedDouble },
  },
  {
    path: '/ip/:admissionId/discharge',
    screen: 'DischargeSummaryPage',
    load: () => import('./pages/reception/DischargeSummaryPage').then((m) => m.DischargeSummaryPage),
    title: 'Discharge Summary',
    open: ['reception'],
  },
  {
    path: '/billing',
    screen: 'BillingPage',
    load: () => import('./pages/billing/BillingPage').then((m) => m.BillingPage),
    title: 'Billing',
    open: ['reception'],
    menu: { icon: Receipt },
  },
  {
    path: '/billing/reports',
    screen: 'ReceptionReportsPage',
    load: () => import('./pages/receptionReports/ReceptionReportsPage').then((m) => m.ReceptionReportsPage),
    title: 'Reception Reports',
    open: ['reception'],
    menu: { label: 'Reports', icon: ChartColumn },
  },
  {
    path: '/form25c',
    screen: 'Form25cPage',
    load: () => import('./pages/form25c/Form25cPage').then((m) => m.Form25cPage),
    title: 'Form 25.C',
    open: ['reception'],
    menu: { icon: Receipt },
  },
  {
    path: '/lab',
    screen: 'LabOrdersPage',
    load: () => import('./pages/lab/LabOrdersPage').then((m) => m.LabOrdersPage),
    title: 'Lab Orders & Reports',
    open: ['lab'],
    menu: { icon: FlaskConical, labSwitch: 'lab' },
  },
  {
    path: '/lab/payments',
    screen: 'LabPaymentsPage',
    load: () => import('./pages/lab/DiagnosticPaymentsPage').then((m) => m.LabPaymentsPage),
    title: 'Lab Payments',
    open: ['lab'],
    menu: { icon: Receipt, labSwitch: 'lab' },
  },
  {
    path: '/lab/reports',
    screen: 'LabAdminReportsPage',
    load: () => import('./pages/lab/LabAdminReportsPage').then((m) => m.LabAdminReportsPage),
    title: 'Admin Reports',
    open: ['lab'],
    menu: { icon: ChartColumn },
  },
  {
    // Fixed segments win over the parameter: /lab/payments, /lab/reports and /lab/audit never
    // reach the report page.
    path: '/lab/:reportId',
    screen: 'LabReportPage',
    load: () => import('./pages/lab/LabReportPage').then((m) => m.LabReportPage),
    title: 'Lab Report',
    open: ['lab'],
  },
  {
    path: '/xray',
    screen: 'XrayOrdersPage',
    load: () => import('./pages/lab/ImagingOrdersPage').then((m) => m.XrayOrdersPage),
    title: 'X-Ray Orders',
    open: ['lab'],
    menu: { icon: Radiation, labSwitch: 'xray' },
  },
  {
    path: '/xray/payments',
    screen: 'XrayPaymentsPage',
    load: () => import('./pages/lab/DiagnosticPaymentsPage').then((m) => m.XrayPaymentsPage),
    title: 'X-Ray Payments',
    open: ['lab'],
    menu: { icon: Receipt, labSwitch: 'xray' },
  },
  {
    path: '/usg',
    screen: 'UsgOrdersPage',
    load: () => import('./pages/lab/ImagingOrdersPage').then((m) => m.UsgOrdersPage),
    title: 'USG Orders',
    open: ['lab'],
    menu: { icon: Waves, labSwitch: 'usg' },
  },
  {
    path: '/usg/payments',
    screen: 'UsgPaymentsPage',
    load: () => import('./pages/lab/DiagnosticPaymentsPage').then((m) => m.UsgPaymentsPage),
    title: 'USG Payments',
    open: ['lab'],
    menu: { icon: Receipt, labSwitch: 'usg' },
  },
  {
    path: '/help',
    screen: 'HelpPage',
    load: () => import('./pages/help/HelpPage').then((m) => m.HelpPage),
    title: 'Help',
    open: EVERY_MODULE,
    menu: { icon: BookOpen },
  },
  {
    path: '/about',
    screen: 'AboutPage',
    load: () => import('./pages/about/AboutPage').then((m) => m.AboutPage),
    title: 'About',
    open: EVERY_MODULE,
    menu: { icon: CircleHelp },
  },
] as const satisfies readonly PageRow[];

export type RoutePath = (typeof ROUTE_TABLE)[number]['path'];

/** Every page path, in table order. */
export const ROUTE_PATHS: readonly RoutePath[] = ROUTE_TABLE.map((row) => row.path);

/** A menu entry of one module: the page's path, with its label in that menu when it differs. */
export type MenuSlot = RoutePath | readonly [RoutePath, string];

/** The first entry of every module's menu. */
export const MENU_HEAD: readonly MenuSlot[] = ['/dashboard'];
/** The last entries of every module's menu. */
export const MENU_TAIL: readonly MenuSlot[] = ['/settings', '/help', '/about'];

/** Each module's own entries, in display order, between MENU_HEAD and MENU_TAIL. */
export const MODULE_MENUS: Record<ModuleId, readonly MenuSlot[]> = {
  reports: ['/reports', '/reception/audit', '/pharmacy/audit', '/lab/audit'],
  reception: [
    '/op',
    '/ip',
    '/billing',
    '/form25c',
    '/patients',
    '/doctors',
    '/billing/reports',
    ['/reception/audit', 'Audit Log'],
  ],
  pharmacy: [
    '/pos/new',
    '/pos/history',
    '/purchases/new',
    '/purchases/history',
    '/inventory',
    '/pharmacy/audit',
    '/orders',
    '/suppliers',
    '/patients',
    '/doctors',
    '/reports',
  ],
  lab: [
    '/lab',
    '/lab/payments',
    '/xray',
    '/xray/payments',
    '/usg',
    '/usg/payments',
    '/patients',
    '/doctors',
    '/lab/reports',
    ['/lab/audit', 'Audit Log'],
  ],
};

/** Screens and panels mounted by name rather than by a path of their own. */
const OTHER_SCREENS = {
  // `/reports` of the reports module and of the pharmacy.
  ReportsModulePage: () => import('./pages/reports/ReportsModulePage').then((m) => m.ReportsModulePage),
  PharmacyReportsPage: () => import('./pages/pharmacyReports/PharmacyReportsPage').then((m) => m.PharmacyReportsPage),
  // The modules' own dashboards (the frame draws a module's dashboard frame until then).
  ReceptionDashboard: () => import('./pages/reception/ReceptionDashboard').then((m) => m.ReceptionDashboard),
  PharmacyDashboard: () => import('./pages/pharmacyDashboard/PharmacyDashboard').then((m) => m.PharmacyDashboard),
  LabDashboard: () => import('./pages/lab/LabDashboard').then((m) => m.LabDashboard),
  // Settings panels of other areas.
  LabSetupTab: () => import('./pages/lab/LabSetupTab').then((m) => m.LabSetupTab),
  ImportOldDataTab: () => import('./pages/openingStock/ImportOldDataTab').then((m) => m.ImportOldDataTab),
  // The legacy sales-history panel inside Import Old Data.
  LegacySalesImport: () => import('./pages/legacySales/LegacySalesImport').then((m) => m.LegacySalesImport),
  NetworkTab: () => import('./pages/settings/network/NetworkTab').then((m) => m.NetworkTab),
  ReportSourcesPanel: () => import('./pages/reports/ReportSourcesPanel').then((m) => m.ReportSourcesPanel),
} satisfies Record<string, Loader | null>;

type PageScreenName = Extract<(typeof ROUTE_TABLE)[number], { load: unknown }>['screen'];
type TableScreenName = PageScreenName | keyof typeof OTHER_SCREENS;

// The names of this table are the names screens are mounted by.
declare module './screensByName' {
  interface ScreenNames extends Record<TableScreenName, true> {}
}

/** Every screen mounted by name, with its loader (null: not part of this build yet). */
export const SCREEN_LOADERS: Record<TableScreenName, Loader | null> = {
  ...(Object.fromEntries(ROUTE_TABLE.flatMap((row) => ('load' in row ? [[row.screen, row.load]] : []))) as Record<
    PageScreenName,
    Loader | null
  >),
  ...OTHER_SCREENS,
};
provideScreenLoaders(SCREEN_LOADERS);

/** Whether the named screen is part of this build. */
export function screenBuilt(name: TableScreenName): boolean {
  return SCREEN_LOADERS[name] !== null;
}

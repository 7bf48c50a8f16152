// Every screen and settings panel that the frame mounts by name, each loaded when first shown.
// A name whose loader is null is not part of this build yet and is drawn as "Not available
// yet"; a new screen joins by replacing its null with a loader here. The names are checked by
// the compiler and screens.test.tsx loads every loader, so a misnamed page fails the build
// instead of silently showing the stand-in.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { Spinner } from './components/Spinner';
import { NotAvailablePage, NotAvailablePanel } from './pages/placeholder/NotAvailablePage';

// Screens take any props; panels receive theirs from the settings page.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyComponent = ComponentType<any>;
type Loader = () => Promise<AnyComponent>;

export const SCREEN_LOADERS = {
  // Pages of the route table.
  DashboardPage: () => import('./pages/dashboard/DashboardPage').then((m) => m.DashboardPage),
  PosPage: () => import('./pages/pos/PosPage').then((m) => m.PosPage),
  SalesHistoryPage: () => import('./pages/salesHistory/SalesHistoryPage').then((m) => m.SalesHistoryPage),
  GrnPage: () => import('./pages/purchases/GrnPage').then((m) => m.GrnPage),
  PurchaseHistoryPage: () => import('./pages/purchases/PurchaseHistoryPage').then((m) => m.PurchaseHistoryPage),
  InventoryPage: () => import('./pages/inventory/InventoryPage').then((m) => m.InventoryPage),
  PharmacyAuditPage: () => import('./pages/audit/ModuleAuditPages').then((m) => m.PharmacyAuditPage),
  ReceptionAuditPage: () => import('./pages/audit/ModuleAuditPages').then((m) => m.ReceptionAuditPage),
  LabAuditPage: () => import('./pages/audit/ModuleAuditPages').then((m) => m.LabAuditPage),
  SupplierOrdersPage: () => import('./pages/supplierOrders/SupplierOrdersPage').then((m) => m.SupplierOrdersPage),
  PatientsPage: () => import('./pages/patients/PatientsPage').then((m) => m.PatientsPage),
  DoctorsPage: () => import('./pages/doctors/DoctorsPage').then((m) => m.DoctorsPage),
  SuppliersPage: () => import('./pages/suppliers/SuppliersPage').then((m) => m.SuppliersPage),
  ProductsPage: () => import('./pages/products/ProductsPage').then((m) => m.ProductsPage),
  SettingsPage: () => import('./pages/settings/SettingsPage').then((m) => m.SettingsPage),
  OpRegistrationPage: () => import('./pages/reception/OpRegistrationPage').then((m) => m.OpRegistrationPage),
  IpAdmissionsPage: () => import('./pages/reception/IpAdmissionsPage').then((m) => m.IpAdmissionsPage),
  DischargeSummaryPage: () => import('./pages/reception/DischargeSummaryPage').then((m) => m.DischargeSummaryPage),
  BillingPage: () => import('./pages/billing/BillingPage').then((m) => m.BillingPage),
  ReceptionReportsPage: () =>
    import('./pages/receptionReports/ReceptionReportsPage').then((m) => m.ReceptionReportsPage),
  Form25cPage: () => import('./pages/form25c/Form25cPage').then((m) => m.Form25cPage),
  LabOrdersPage: () => import('./pages/lab/LabOrdersPage').then((m) => m.LabOrdersPage),
  LabPaymentsPage: () => import('./pages/lab/DiagnosticPaymentsPage').then((m) => m.LabPaymentsPage),
  LabAdminReportsPage: () => import('./pages/lab/LabAdminReportsPage').then((m) => m.LabAdminReportsPage),
  LabReportPage: () => import('./pages/lab/LabReportPage').then((m) => m.LabReportPage),
  XrayOrdersPage: () => import('./pages/lab/ImagingOrdersPage').then((m) => m.XrayOrdersPage),
  XrayPaymentsPage: () => import('./pages/lab/DiagnosticPaymentsPage').then((m) => m.XrayPaymentsPage),
  UsgOrdersPage: () => import('./pages/lab/ImagingOrdersPage').then((m) => m.UsgOrdersPage),
  UsgPaymentsPage: () => import('./pages/lab/DiagnosticPaymentsPage').then((m) => m.UsgPaymentsPage),
  HelpPage: () => import('./pages/help/HelpPage').then((m) => m.HelpPage),
  AboutPage: () => import('./pages/about/AboutPage').then((m) => m.AboutPage),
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

export type ScreenName = keyof typeof SCREEN_LOADERS;

const cache = new Map<ScreenName, LazyExoticComponent<AnyComponent>>();

/** Whether the named screen is part of this build. */
export function screenBuilt(name: ScreenName): boolean {
  return SCREEN_LOADERS[name] !== null;
}

/** The named screen as a lazily loaded component, or null when it is not built yet. */
export function lazyScreen(name: ScreenName): LazyExoticComponent<AnyComponent> | null {
  const loader: Loader | null = SCREEN_LOADERS[name];
  if (!loader) return null;
  let component = cache.get(name);
  if (!component) {
    component = lazy(() => loader().then((c) => ({ default: c })));
    cache.set(name, component);
  }
  return component;
}

function Loading() {
  return (
    <div className="screen-loading">
      <Spinner label="Loading" />
    </div>
  );
}

/** A page of the route table: the screen itself, or the stand-in while it is not built. */
export function Screen({ name, title }: { name: ScreenName; title: string }) {
  const Component = lazyScreen(name);
  if (!Component) return <NotAvailablePage title={title} />;
  return (
    <Suspense fallback={<Loading />}>
      <Component />
    </Suspense>
  );
}

/** A settings panel of another area, or its stand-in. */
export function Panel({ name, title, props }: { name: ScreenName; title: string; props?: Record<string, unknown> }) {
  const Component = lazyScreen(name);
  if (!Component) return <NotAvailablePanel title={title} />;
  return (
    <Suspense fallback={<Loading />}>
      <Component {...props} />
    </Suspense>
  );
}

import { useEffect, useState } from 'react';
import { Navigate, type RouteObject } from 'react-router-dom';
import { AppLayout } from './layout/AppLayout';
import { Screen, type ScreenName } from './screens';
import { STORAGE_KEYS } from './routesHandoff';
import { useSessionStore } from './stores/session';
import type { RoutePath } from './routesAccess';

/** The route table: path, the screen's exported name, and its title for the stand-in. */
export const ROUTE_TABLE: { path: RoutePath; screen: ScreenName | 'ReportsRoute'; title: string }[] = [
  { path: '/dashboard', screen: 'DashboardPage', title: 'Dashboard' },
  { path: '/pos/new', screen: 'PosPage', title: 'POS / Billing' },
  { path: '/pos/history', screen: 'SalesHistoryPage', title: 'Sales History' },
  { path: '/purchases/new', screen: 'GrnPage', title: 'Purchases / GRN' },
  { path: '/purchases/history', screen: 'PurchaseHistoryPage', title: 'Purchase History' },
  { path: '/inventory', screen: 'InventoryPage', title: 'Inventory' },
  { path: '/pharmacy/audit', screen: 'PharmacyAuditPage', title: 'Pharmacy Audit' },
  { path: '/reception/audit', screen: 'ReceptionAuditPage', title: 'Reception Audit' },
  { path: '/lab/audit', screen: 'LabAuditPage', title: 'Lab Audit' },
  { path: '/orders', screen: 'SupplierOrdersPage', title: 'Supplier Orders' },
  { path: '/patients', screen: 'PatientsPage', title: 'Patients' },
  { path: '/doctors', screen: 'DoctorsPage', title: 'Doctors' },
  { path: '/suppliers', screen: 'SuppliersPage', title: 'Suppliers' },
  { path: '/products', screen: 'ProductsPage', title: 'Products' },
  { path: '/reports', screen: 'ReportsRoute', title: 'Reports' },
  { path: '/settings', screen: 'SettingsPage', title: 'Settings' },
  { path: '/op', screen: 'OpRegistrationPage', title: 'OP Registration' },
  { path: '/ip', screen: 'IpAdmissionsPage', title: 'IP Admissions' },
  { path: '/ip/:admissionId/discharge', screen: 'DischargeSummaryPage', title: 'Discharge Summary' },
  { path: '/billing', screen: 'BillingPage', title: 'Billing' },
  { path: '/billing/reports', screen: 'ReceptionReportsPage', title: 'Reception Reports' },
  { path: '/form25c', screen: 'Form25cPage', title: 'Form 25.C' },
  { path: '/lab', screen: 'LabOrdersPage', title: 'Lab Orders & Reports' },
  { path: '/lab/payments', screen: 'LabPaymentsPage', title: 'Lab Payments' },
  { path: '/lab/reports', screen: 'LabAdminReportsPage', title: 'Admin Reports' },
  { path: '/lab/:reportId', screen: 'LabReportPage', title: 'Lab Report' },
  { path: '/xray', screen: 'XrayOrdersPage', title: 'X-Ray Orders' },
  { path: '/xray/payments', screen: 'XrayPaymentsPage', title: 'X-Ray Payments' },
  { path: '/usg', screen: 'UsgOrdersPage', title: 'USG Orders' },
  { path: '/usg/payments', screen: 'UsgPaymentsPage', title: 'USG Payments' },
  { path: '/help', screen: 'HelpPage', title: 'Help' },
  { path: '/about', screen: 'AboutPage', title: 'About' },
];

/** `/reports` is the reports module's mirror view, or the pharmacy's period reports. */
export function ReportsRoute() {
  const module = useSessionStore((s) => s.user?.username);
  return module === 'reports' ? (
    <Screen name="ReportsModulePage" title="Reports" />
  ) : (
    <Screen name="PharmacyReportsPage" title="Reports" />
  );
}

/** The route with no path: the legacy import requested at first-run setup, else the dashboard. */
export function IndexRedirect() {
  // Decided once on mount; the key is consumed in an effect so a repeated
  // effect run cannot turn the decision around.
  const [openImport] = useState(() => {
    try {
      return localStorage.getItem(STORAGE_KEYS.openLegacyImport) === 'true';
    } catch {
      return false;
    }
  });
  useEffect(() => {
    if (!openImport) return;
    try {
      localStorage.removeItem(STORAGE_KEYS.openLegacyImport);
    } catch {
      // Storage unavailable: nothing to consume.
    }
  }, [openImport]);
  return openImport ? (
    <Navigate to="/settings" replace state={{ tab: 'opening_stock' }} />
  ) : (
    <Navigate to="/dashboard" replace />
  );
}

/** Route objects for the router: one layout route around every page. */
export function buildRoutes(): RouteObject[] {
  return [
    {
      element: <AppLayout />,
      children: [
        { index: true, element: <IndexRedirect /> },
        ...ROUTE_TABLE.map(({ path, screen, title }) => {
          const element = screen === 'ReportsRoute' ? <ReportsRoute /> : <Screen name={screen} title={title} />;
          return { path, element };
        }),
        // An unknown path keeps the frame and leaves the content area empty.
        { path: '*', element: null },
      ],
    },
  ];
}

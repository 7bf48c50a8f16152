import { useEffect, useState } from 'react';
import { Navigate, type RouteObject } from 'react-router-dom';
import { AppLayout } from './layout/AppLayout';
import { ROUTE_TABLE } from './screens';
import { Screen } from './screensByName';
import { STORAGE_KEYS } from './routesHandoff';
import { useSessionStore } from './stores/session';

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

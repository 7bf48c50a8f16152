import { useSessionStore } from '../../stores/session';
import { ModuleDashboard } from './moduleDashboard';
import { ReportsDashboard } from './ReportsDashboard';

/** `/dashboard`: the signed-in module's landing page. */
export function DashboardPage() {
  const module = useSessionStore((s) => s.user?.username);
  if (module === 'pharmacy') return <ModuleDashboard key="pharmacy" module="pharmacy" />;
  if (module === 'lab') return <ModuleDashboard key="lab" module="lab" />;
  if (module === 'reports') return <ReportsDashboard />;
  return <ModuleDashboard key="reception" module="reception" />;
}

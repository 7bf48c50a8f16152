import { Suspense } from 'react';
import { lazyScreen, type ScreenName } from '../../screensByName';
import { ModuleDashboardFrame, type DashboardModule } from './moduleDashboardFrames';

const DASHBOARD_SCREENS: Record<DashboardModule, ScreenName> = {
  reception: 'ReceptionDashboard',
  pharmacy: 'PharmacyDashboard',
  lab: 'LabDashboard',
};

/** The module's own dashboard when the build has it, else its frame. */
export function ModuleDashboard({ module }: { module: DashboardModule }) {
  const Own = lazyScreen(DASHBOARD_SCREENS[module]);
  if (!Own) return <ModuleDashboardFrame module={module} />;
  return (
    <Suspense fallback={<ModuleDashboardFrame module={module} />}>
      <Own />
    </Suspense>
  );
}

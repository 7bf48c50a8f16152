import type { ComponentType } from 'react';
import { findExport } from '../../routesRegistry';
import { ModuleDashboardFrame, type DashboardModule } from './moduleDashboardFrames';

const DASHBOARD_EXPORTS: Record<DashboardModule, string> = {
  reception: 'ReceptionDashboard',
  pharmacy: 'PharmacyDashboard',
  lab: 'LabDashboard',
};

/** The module's own dashboard when the build has it, else its frame. */
export function ModuleDashboard({ module }: { module: DashboardModule }) {
  const Own = findExport<ComponentType>(DASHBOARD_EXPORTS[module]);
  if (typeof Own === 'function' || (Own && typeof Own === 'object')) return <Own />;
  return <ModuleDashboardFrame module={module} />;
}

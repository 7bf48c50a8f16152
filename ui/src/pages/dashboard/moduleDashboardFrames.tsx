import { BarChart3, Package } from 'lucide-react';
import { ModuleDashboardLayout, type DashboardQuickLink } from '../../components/reports/ModuleDashboardLayout';

// The frame of a module dashboard (title, clock, thanks and quick links), shown until the
// module's own dashboard with its figures is part of the build.

export type DashboardModule = 'reception' | 'pharmacy' | 'lab';

const MODULE_NAMES: Record<DashboardModule, string> = {
  reception: 'Reception',
  pharmacy: 'Pharmacy',
  lab: 'Lab',
};

/** Each module's quick links, shown on its dashboard and on the frame alike. */
export const MODULE_QUICK_LINKS: Record<DashboardModule, DashboardQuickLink[]> = {
  reception: [
    {
      title: 'Register an OP visit',
      description: 'Search or add a patient and log a new outpatient visit.',
      to: '/op',
    },
    { title: 'Admit a patient', description: 'Record ward, bed, and admitting doctor for an IP stay.', to: '/ip' },
    {
      title: 'Reports',
      description: 'OP/IP visit counts, billing, and payments collected.',
      to: '/billing/reports',
      icon: <BarChart3 size={14} aria-hidden="true" />,
    },
  ],
  pharmacy: [
    { title: 'New Sale', description: 'Bill a counter or prescription sale.', to: '/pos/new' },
    {
      title: 'Record a purchase',
      description: 'Log a supplier GRN and receive stock into inventory.',
      to: '/purchases/new',
    },
    {
      title: 'Check inventory',
      description: 'Review stock levels, expiries, and low-stock items.',
      to: '/inventory',
      icon: <Package size={14} aria-hidden="true" />,
    },
  ],
  lab: [
    { title: 'Order a test', description: 'Search or add a patient and bill a new lab test.', to: '/lab' },
    {
      title: 'Manage tests',
      description: 'Edit reference values or create a custom test.',
      to: '/settings',
      state: { tab: 'manage_lab_tests' },
    },
  ],
};

export function ModuleDashboardFrame({ module }: { module: DashboardModule }) {
  return <ModuleDashboardLayout moduleName={MODULE_NAMES[module]} quickLinks={MODULE_QUICK_LINKS[module]} />;
}

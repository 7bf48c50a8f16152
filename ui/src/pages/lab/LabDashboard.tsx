import { CheckCircle2, ClipboardList, Receipt, Users } from 'lucide-react';
import { ModuleDashboardLayout } from '../../components/reports/ModuleDashboardLayout';
import { useDashboardFigures } from '../../components/reports/useDashboardFigures';
import { listInvoices } from '../../lib/commands/billing';
import { listLabReports } from '../../lib/commands/lab';
import { formatMoney, localTodayIso } from '../../lib/format';
import { MODULE_QUICK_LINKS } from '../dashboard/moduleDashboardFrames';
import { labDashboardFigures, type LabDashboardFigures } from './diagnosticsRules';
import { ZERO } from '../../lib/money';

const NOTHING: LabDashboardFigures = {
  todaysPatients: 0,
  pendingReports: 0,
  finalizedToday: 0,
  outstandingInvoices: 0,
  outstandingAmount: ZERO,
};

/** The lab module's dashboard: today's work and what is still owed. */
export function LabDashboard() {
  const { figures, loading } = useDashboardFigures('lab', NOTHING, () =>
    Promise.all([
      listLabReports(null, 'ordered'),
      listLabReports(null, 'in_progress'),
      listLabReports(null, 'final'),
      listInvoices({ patientId: null, paymentStatus: 'pending', sourceTypes: ['LAB'] }),
      listInvoices({ patientId: null, paymentStatus: 'partial', sourceTypes: ['LAB'] }),
    ]).then(([ordered, inProgress, final, pending, partial]) =>
      labDashboardFigures({ ordered, inProgress, final }, [...pending, ...partial], localTodayIso()),
    ),
  );

  return (
    <ModuleDashboardLayout
      moduleName="Lab"
      loading={loading}
      tiles={[
        { label: "Today's OP Patients", value: figures.todaysPatients, icon: <Users size={18} />, to: '/lab' },
        { label: 'Pending Reports', value: figures.pendingReports, icon: <ClipboardList size={18} />, to: '/lab' },
        { label: 'Finalized Today', value: figures.finalizedToday, icon: <CheckCircle2 size={18} />, to: '/lab' },
        {
          label: 'Outstanding Invoices',
          value: figures.outstandingInvoices,
          icon: <Receipt size={18} />,
          to: '/lab/payments',
        },
      ]}
      highlight={{
        title: 'Outstanding balance',
        subtitle: 'Lab invoices, pending and partially paid',
        value: formatMoney(figures.outstandingAmount),
        tone: 'danger',
      }}
      quickLinks={MODULE_QUICK_LINKS.lab}
    />
  );
}

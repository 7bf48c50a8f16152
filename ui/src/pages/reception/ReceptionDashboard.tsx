import { BedDouble, Receipt, Stethoscope } from 'lucide-react';
import { ModuleDashboardLayout } from '../../components/reports/ModuleDashboardLayout';
import { useDashboardFigures } from '../../components/reports/useDashboardFigures';
import { listInvoices } from '../../lib/commands/billing';
import { listAdmissions } from '../../lib/commands/ip';
import { listOpVisits } from '../../lib/commands/op';
import { formatMoney, localTodayIso } from '../../lib/format';
import { MODULE_QUICK_LINKS } from '../dashboard/moduleDashboardFrames';
import { ZERO_FIGURES, receptionFigures } from './receptionRules';

const RECEPTION_SOURCES = ['OP', 'IP'];

/** The reception module's landing page: today at a glance. */
export function ReceptionDashboard() {
  const { figures, loading } = useDashboardFigures('reception', ZERO_FIGURES, () => {
    const bills = (paymentStatus: string | null) =>
      listInvoices({ patientId: null, paymentStatus, sourceTypes: RECEPTION_SOURCES });
    return Promise.all([
      listOpVisits(null),
      listAdmissions(null, 'admitted'),
      bills(null),
      bills('pending'),
      bills('partial'),
    ]).then(([visits, admitted, invoices, pending, partial]) =>
      receptionFigures(visits, admitted, invoices, pending, partial, localTodayIso()),
    );
  });

  return (
    <ModuleDashboardLayout
      moduleName="Reception"
      loading={loading}
      tiles={[
        { label: 'Open OP Visits', value: figures.openVisits, icon: <Stethoscope size={20} />, to: '/op' },
        { label: 'Active Admissions', value: figures.activeAdmissions, icon: <BedDouble size={20} />, to: '/ip' },
        {
          label: "Today's Total Invoiced",
          value: formatMoney(figures.todayInvoiced),
          hint: 'OP + IP only · excludes Pharmacy and Lab',
          icon: <Receipt size={20} />,
          to: '/billing',
        },
        {
          label: 'Outstanding Invoices',
          value: figures.outstandingInvoices,
          icon: <Receipt size={20} />,
          to: '/billing',
        },
      ]}
      highlight={{
        title: 'Outstanding balance',
        subtitle: 'OP + IP invoices, pending and partially paid',
        value: formatMoney(figures.outstandingAmount),
        tone: 'danger',
      }}
      quickLinks={MODULE_QUICK_LINKS.reception}
    />
  );
}

import { AlertTriangle, ClipboardList, Package, Receipt, Users } from 'lucide-react';
import { ModuleDashboardLayout, type DashboardTile } from '../../components/reports/ModuleDashboardLayout';
import { useDashboardFigures } from '../../components/reports/useDashboardFigures';
import { listSupplierOrders } from '../../lib/commands/pharmacyCatalog';
import { listInventoryProducts } from '../../lib/commands/inventory';
import { listPurchases } from '../../lib/commands/procurement';
import { getPharmacyFinancialsReport } from '../../lib/commands/pharmacyReports';
import { listSales } from '../../lib/commands/pharmacySales';
import { formatMoney, localTodayIso } from '../../lib/format';
import { MODULE_QUICK_LINKS } from '../dashboard/moduleDashboardFrames';
import { grnsPaymentPending, todaysPatients, todaysRevenue } from './dashboardFigures';

interface Figures {
  patients: number;
  sales: number;
  revenue: number;
  lowStock: number;
  ordersOpen: number;
  grnsPending: number;
}

const ZERO: Figures = { patients: 0, sales: 0, revenue: 0, lowStock: 0, ordersOpen: 0, grnsPending: 0 };

/** The pharmacy's first page: today's sales and the work waiting in stock, orders and payments. */
export function PharmacyDashboard() {
  const { figures: f, loading } = useDashboardFigures('pharmacy', ZERO, () => {
    // Today is the installation's own day, the day the sales list and the Financials report
    // place each bill on.
    const today = localTodayIso();
    return Promise.all([
      listSales({ startDate: today, endDate: today, status: null, search: null }),
      getPharmacyFinancialsReport({ startDate: today, endDate: today }),
      listInventoryProducts({ organizationId: null, facilityId: null }, null, 'low'),
      listSupplierOrders({ organizationId: null, facilityId: null, supplierId: null, onlyOpen: true }),
      listPurchases({ organizationId: null, facilityId: null, startDate: null, endDate: null, search: null }),
    ]).then(([bills, day, low, orders, purchases]) => {
      return {
        patients: todaysPatients(bills),
        sales: bills.length,
        revenue: todaysRevenue(day),
        lowStock: low.length,
        ordersOpen: orders.filter((o) => !o.isReceived).length,
        grnsPending: grnsPaymentPending(purchases),
      };
    });
  });

  const tiles: DashboardTile[] = [
    { label: "Today's OP Patients", value: f.patients, icon: <Users size={18} />, to: '/pos/new' },
    { label: "Today's Sales", value: f.sales, icon: <Receipt size={18} />, to: '/pos/history' },
    { label: 'Low Stock Products', value: f.lowStock, icon: <AlertTriangle size={18} />, to: '/inventory' },
    { label: 'Orders Not Supplied', value: f.ordersOpen, icon: <ClipboardList size={18} />, to: '/orders' },
    { label: 'GRNs Payment Pending', value: f.grnsPending, icon: <Package size={18} />, to: '/purchases/history' },
  ];
  return (
    <ModuleDashboardLayout
      moduleName="Pharmacy"
      loading={loading}
      tiles={tiles}
      wideColumns={3}
      highlight={{
        title: "Today's revenue",
        subtitle: "Net amount across today's sales",
        value: formatMoney(f.revenue),
        tone: 'primary',
      }}
      quickLinks={MODULE_QUICK_LINKS.pharmacy}
    />
  );
}

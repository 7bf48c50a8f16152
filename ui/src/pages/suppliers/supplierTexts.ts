// Texts and figures of the suppliers screen.
import type { BadgeVariant } from '../../components/Badge';
import { formatInr } from '../../lib/format';
import type { SupplierDirectoryRow, SupplierRecentGrnRow } from '../../lib/commands/suppliers';
import type { Money } from '../../lib/money';

/** Whole rupees with Indian grouping: 1234.5 shows as ₹1,235. */
export const rupees = (amount: Money) => formatInr(amount, 0);

/** "1 supplier", "3 suppliers". */
export const countLabel = (n: number) => `${n} supplier${n === 1 ? '' : 's'}`;

/** "1 GRN", "4 GRNs". */
export const grnCountText = (n: number) => `${n} GRN${n === 1 ? '' : 's'}`;

/** A recent GRN's badge: "voided" for a voided one (it owes nothing), else its payment status. */
export function grnStatusBadge(g: Pick<SupplierRecentGrnRow, 'isVoid' | 'paymentStatus'>): {
  text: string;
  variant: BadgeVariant;
} {
  if (g.isVoid) return { text: 'voided', variant: 'danger' };
  if (g.paymentStatus === 'paid') return { text: 'paid', variant: 'success' };
  if (g.paymentStatus === 'partial') return { text: 'partial', variant: 'warning' };
  return { text: g.paymentStatus, variant: 'neutral' };
}

/** The badge under a supplier's detail. */
export function supplierStatus(s: Pick<SupplierDirectoryRow, 'pendingInformedOrders' | 'purchaseCount'>): {
  label: string;
  variant: BadgeVariant;
} {
  if (s.pendingInformedOrders > 0) return { label: 'Order Follow-up Pending', variant: 'warning' };
  if (s.purchaseCount > 0) return { label: 'Active', variant: 'success' };
  return { label: 'Unused', variant: 'neutral' };
}

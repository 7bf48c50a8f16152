import { Badge } from '../../components/Badge';
import type { SaleSummary } from '../../lib/commands/pharmacySales';
import { billBadgeVariant, paymentBadge, returnBadge } from './salesHistoryRules';

/**
 * A bill's state as the sales history and the sales register show it: the bill, what is paid
 * (a paid bill with part of it returned still reads "paid") and how much came back.
 */
export function SaleBadges({ sale, className = 'sales-badges' }: { sale: SaleSummary; className?: string }) {
  const payment = paymentBadge(sale);
  const ret = returnBadge(sale);
  return (
    <span className={className}>
      <Badge variant={billBadgeVariant(sale.billStatus)}>{sale.billStatus}</Badge>
      <Badge variant={payment.variant}>{payment.text}</Badge>
      {ret && <Badge variant={ret.variant}>{ret.text}</Badge>}
    </span>
  );
}

// The bill of each OP visit or IP admission on the reception lists.
import { Badge } from '../../components/Badge';
import { listInvoices, type Invoice } from '../../lib/commands/billing';
import { formatMoney, invoiceStatusVariant } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { billsBySource } from './receptionRules';

/** The invoices of one source type by the visit or admission they bill; loaded once per screen. */
export function useSourceBills(sourceType: 'OP' | 'IP', onError: (message: string) => void): Map<string, Invoice> {
  const { value: bills } = useLatestAnswer(
    () => listInvoices({ patientId: null, paymentStatus: null, sourceTypes: [sourceType] }).then(billsBySource),
    [sourceType],
    { initial: new Map<string, Invoice>(), keepOnFailure: true, onError },
  );
  return bills;
}

/** A card's bill: its status and net amount. */
export function BillChip({ bill }: { bill: Invoice }) {
  return (
    <span className="rcp-bill">
      <span className="rcp-bill__chip">Bill</span>
      <Badge variant={invoiceStatusVariant(bill.paymentStatus)} text={bill.paymentStatus} />
      <span className="rcp-bill__amount">{formatMoney(bill.netAmount)}</span>
    </span>
  );
}

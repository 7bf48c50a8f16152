// The bill of each OP visit or IP admission on the reception lists.
import { useEffect, useState } from 'react';
import { Badge } from '../../components/Badge';
import { listInvoices, type Invoice } from '../../lib/commands/billing';
import { formatMoney, invoiceStatusVariant } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { billsBySource } from './receptionRules';

/** The invoices of one source type by the visit or admission they bill; loaded once. */
export function useSourceBills(sourceType: 'OP' | 'IP', onError: (message: string) => void): Map<string, Invoice> {
  const [bills, setBills] = useState<Map<string, Invoice>>(() => new Map());
  useEffect(() => {
    listInvoices({ patientId: null, paymentStatus: null, sourceTypes: [sourceType] })
      .then((invoices) => setBills(billsBySource(invoices)))
      .catch((err) => onError(errorText(err)));
    // Loaded once per screen, like the list it decorates.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sourceType]);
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

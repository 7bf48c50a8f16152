import { SectionLabel } from '../../components/Card';
import type { InvoiceDetail } from '../../lib/commands/billing';
import { formatDateTime, formatMoney } from '../../lib/format';

export interface InvoiceLinesProps {
  detail: Pick<InvoiceDetail, 'items' | 'payments'>;
  /** Class of both lists. */
  rowsClassName: string;
  /** Class of the "No payments recorded yet." line. */
  emptyClassName: string;
}

/** An invoice's line items and its payments, one row each. */
export function InvoiceLines({ detail, rowsClassName, emptyClassName }: InvoiceLinesProps) {
  return (
    <>
      <SectionLabel>Line Items</SectionLabel>
      <ul className={rowsClassName}>
        {detail.items.map((item) => (
          <li key={item.id}>
            <span>
              {item.description} × {item.quantity}
            </span>
            <span>{formatMoney(item.amount)}</span>
          </li>
        ))}
      </ul>
      <SectionLabel>Payments</SectionLabel>
      {detail.payments.length === 0 ? (
        <p className={emptyClassName}>No payments recorded yet.</p>
      ) : (
        <ul className={rowsClassName}>
          {detail.payments.map((p) => (
            <li key={p.id}>
              <span>
                {p.paymentMode} · {formatDateTime(p.paidAt)}
              </span>
              <span>{formatMoney(p.amount)}</span>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}

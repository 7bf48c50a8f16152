import type { InvoiceDetail } from '../../lib/commands/billing';
import { formatMoney } from '../../lib/format';
import { InvoiceLines } from './InvoiceLines';
import { shownBalance } from './lineItems';

/** An invoice opened in the list: its source, figures and lines. */
export function InvoiceDetailView({ detail }: { detail: InvoiceDetail }) {
  const { invoice } = detail;
  return (
    <div className="invoice-detail">
      <p className="invoice-detail__source">
        {invoice.sourceType}
        {invoice.sourceId ? ` · ${invoice.sourceId}` : ''}
      </p>
      <dl className="invoice-detail__figures">
        <div>
          <dt>Gross</dt>
          <dd>{formatMoney(invoice.grossAmount)}</dd>
        </div>
        <div>
          <dt>Discount</dt>
          <dd>-{formatMoney(invoice.discountAmount)}</dd>
        </div>
        <div>
          <dt>Tax</dt>
          <dd>+{formatMoney(invoice.taxAmount)}</dd>
        </div>
        <div>
          <dt>Net</dt>
          <dd>{formatMoney(invoice.netAmount)}</dd>
        </div>
        <div>
          <dt>Paid</dt>
          <dd>{formatMoney(invoice.amountPaid)}</dd>
        </div>
        <div>
          <dt>Balance</dt>
          <dd>{formatMoney(shownBalance(invoice))}</dd>
        </div>
      </dl>
      <InvoiceLines detail={detail} rowsClassName="invoice-detail__rows" emptyClassName="invoice-detail__none" />
    </div>
  );
}

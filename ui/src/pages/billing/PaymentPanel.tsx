import { Printer } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { SlideToConfirm } from '../../components/SlideToConfirm';
import { Spinner } from '../../components/Spinner';
import { formatMoney } from '../../lib/format';
import { outstandingTotal, shownBalance } from './lineItems';
import { RecordPaymentForm } from './RecordPaymentForm';
import type { BillingPageState } from './useBillingPage';

/** Beside the list: the figures, and the open invoice's payment, void, print and OP visit. */
export function PaymentPanel({ page }: { page: BillingPageState }) {
  const {
    invoices,
    visibleDrafts,
    openInvoiceId,
    inv,
    detailLoading,
    setPrinting,
    voidOpen,
    linkVisit,
    paymentRef,
    payment,
    expanded,
  } = page;
  return (
    <aside className="billing-page__summary">
      <SectionLabel>Summary</SectionLabel>
      <div className="billing-tiles">
        <div className="billing-tile">
          <span className="billing-tile__label">Invoices</span>
          <strong className="billing-tile__value">{invoices.length}</strong>
        </div>
        <div className="billing-tile">
          <span className="billing-tile__label">Drafts</span>
          <strong className="billing-tile__value">{visibleDrafts.length}</strong>
        </div>
        <div className="billing-tile billing-tile--wide">
          <span className="billing-tile__label">Outstanding balance</span>
          <strong className="billing-tile__value billing-tile__value--danger">
            {formatMoney(outstandingTotal(invoices))}
          </strong>
        </div>
      </div>
      <hr className="billing-page__rule" />
      {openInvoiceId ? (
        !inv || detailLoading ? (
          <div className="billing-page__empty">
            <Spinner size={14} /> Loading
          </div>
        ) : (
          <div className="payment-panel">
            <div className="payment-panel__head">
              <div>
                <SectionLabel>Payment</SectionLabel>
                <p className="payment-panel__number">{inv.invoiceNumber}</p>
              </div>
              <Button variant="secondary" size="sm" onClick={() => setPrinting(true)}>
                <Printer size={14} aria-hidden="true" />
                Print
              </Button>
            </div>
            {inv.paymentStatus !== 'void' && (
              <SlideToConfirm label="Slide to void bill" onConfirm={() => void voidOpen()} />
            )}
            <dl className="payment-panel__figures">
              <div>
                <dt>Net</dt>
                <dd>{formatMoney(inv.netAmount)}</dd>
              </div>
              <div>
                <dt>Paid</dt>
                <dd>{formatMoney(inv.amountPaid)}</dd>
              </div>
              <div>
                <dt>Balance</dt>
                <dd>{formatMoney(shownBalance(inv))}</dd>
              </div>
            </dl>
            {inv.sourceType === 'OP' && !inv.sourceId && inv.patientId && (
              <Button variant="secondary" fullWidth onClick={() => void linkVisit()}>
                Create OP visit from this invoice
              </Button>
            )}
            {payment.offered ? (
              <RecordPaymentForm ref={paymentRef} {...payment.form} />
            ) : (
              <p className="payment-panel__note">This invoice is {inv.paymentStatus}. No further payments needed.</p>
            )}
          </div>
        )
      ) : expanded?.kind === 'draft' ? (
        <p className="payment-panel__note">Create the invoice from this draft to start recording payments.</p>
      ) : (
        <p className="payment-panel__note">Expand an invoice on the left to record a payment.</p>
      )}
    </aside>
  );
}

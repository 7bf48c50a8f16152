import { RotateCcw } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { TextInput } from '../../components/Field';
import { SlideToConfirm } from '../../components/SlideToConfirm';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import type { PurchaseDetail as PurchaseDetailRecord } from '../../lib/commands/procurement';
import { formatInr, formatShortDate } from '../../lib/format';
import { PAISA, isPositive, times, type Money } from '../../lib/money';
import { statusBadge } from './purchaseHistory';
import { CLOSED_PAYMENT, type PurchaseHistoryState } from './usePurchaseHistoryPage';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';

/** The selected GRN: its figures, return and void, payments and lines. */
export function PurchaseDetail({ page, detail: d }: { page: PurchaseHistoryState; detail: PurchaseDetailRecord }) {
  const {
    can,
    openReturn,
    voidError,
    setVoidError,
    voidBusy,
    voidKey,
    confirmVoid,
    payment,
    payForm,
    openPayment,
    detailLoading,
  } = page;
  const p = d.purchase;
  const badge = p.isVoid ? { text: 'Voided', variant: 'danger' as const } : statusBadge(p);
  return (
    <div className="ph-detail">
      <Card>
        <SectionLabel>GRN Detail</SectionLabel>
        <div className="ph-detail__title">
          <div>
            <h2>{p.grnNumber || p.invoiceNumber}</h2>
            <p className="ph-detail__dates">
              {formatShortDate(p.invoiceDate)}
              {p.receivedDate ? ` · Received ${formatShortDate(p.receivedDate)}` : ''}
            </p>
          </div>
          <Badge variant={badge.variant}>{badge.text}</Badge>
        </div>
        <dl className="ph-facts">
          <div>
            <dt>Supplier</dt>
            <dd>{p.supplierName ?? 'No supplier'}</dd>
          </div>
          <div>
            <dt>Invoice No.</dt>
            <dd>{p.invoiceNumber}</dd>
          </div>
          {isPositive(p.discount) && (
            <div>
              <dt>Discount</dt>
              <dd>{formatInr(p.discount)}</dd>
            </div>
          )}
          {isPositive(p.taxAmount) && (
            <div>
              <dt>GST</dt>
              <dd>{formatInr(p.taxAmount)}</dd>
            </div>
          )}
          <div>
            <dt>Total</dt>
            <dd className="ph-facts__total">{formatInr(p.totalAmount)}</dd>
          </div>
        </dl>
        {p.isVoid && (
          <p className="ph-void-note">
            This GRN has been voided. Its original record is retained, but its stock is unavailable and it is excluded
            from active purchase reporting.
          </p>
        )}
        {!p.isVoid && can('purchases', 'create') && (
          <>
            <Button variant="secondary" size="sm" onClick={openReturn}>
              <RotateCcw size={14} /> Return Items
            </Button>
            <div className="ph-void">
              <strong>Void this GRN and remove its stock?</strong>
              <p>
                This is only allowed when no item has been sold, returned, paid, credited, adjusted, or duplicated on
                another GRN. If correction is needed, create a new GRN note and adjust Inventory.
              </p>
              <p>
                Same product batches can appear on two or three GRNs. Those GRNs cannot be voided because stock cannot
                be safely attributed to one GRN.
              </p>
              {voidError && <p className="ph-error">{voidError}</p>}
              <SlideToConfirm
                key={voidKey}
                label={voidBusy ? 'Voiding…' : 'Slide to void GRN'}
                disabled={voidBusy}
                onConfirm={() => void confirmVoid()}
              />
              <Button variant="ghost" size="sm" onClick={() => setVoidError(null)}>
                Cancel
              </Button>
            </div>
          </>
        )}
      </Card>
      {!p.isVoid && (
        <Card title="Payments">
          {payment && payment.id === p.purchaseId ? (
            <>
              <dl className="ph-facts ph-facts--money">
                <div>
                  <dt>Total</dt>
                  <dd>{formatInr(p.totalAmount)}</dd>
                </div>
                <div>
                  <dt>Paid / Applied</dt>
                  <dd>{formatInr(payment.totalPaid)}</dd>
                </div>
                <div>
                  <dt>Balance</dt>
                  <dd className={cx(isPositive(payment.balanceDue, PAISA) && 'ph-due')}>
                    {formatInr(payment.balanceDue)}
                  </dd>
                </div>
              </dl>
              {payment.payments.length > 0 && (
                <ul className="ph-payments">
                  {payment.payments.map((pay) => (
                    <li key={pay.id}>
                      <span>
                        {pay.paymentMode}
                        {pay.referenceNumber ? ` · ${pay.referenceNumber}` : ''}
                        <span className="ph-row__sub">{formatShortDate(pay.paymentDate)}</span>
                      </span>
                      <strong>{formatInr(pay.amount)}</strong>
                    </li>
                  ))}
                </ul>
              )}
              {payForm.open ? (
                <SupplierPaymentForm page={page} balance={payment.balanceDue} />
              ) : (
                isPositive(payment.balanceDue, PAISA) && (
                  <Button size="sm" onClick={openPayment}>
                    Record Payment
                  </Button>
                )
              )}
            </>
          ) : (
            <div className="k-list-note">
              <Spinner size={14} /> Loading
            </div>
          )}
        </Card>
      )}
      <Card title="Line Items" subtitle={`${d.items.length} item${d.items.length === 1 ? '' : 's'}`}>
        {detailLoading ? (
          <div className="k-list-note">
            <Spinner size={14} /> Loading
          </div>
        ) : (
          <div className="ph-lines">
            {d.items.map((item) => (
              <div key={item.purchaseItemId} className="ph-line">
                <div className="ph-line__head">
                  <div>
                    <strong>{item.productName}</strong>
                    <span className="ph-row__sub">
                      {item.itemType ?? 'Item'} · Batch {item.batchNumber} · Exp {formatShortDate(item.expiryDate)}
                    </span>
                  </div>
                  <strong>{formatInr(times(item.purchasePrice, item.quantity))}</strong>
                </div>
                <div className="ph-line__cells">
                  <span>
                    <SectionLabel>Qty / Free</SectionLabel>
                    {item.quantity}
                    {item.freeQuantity > 0 ? ` +${item.freeQuantity}` : ''}
                  </span>
                  <span>
                    <SectionLabel>Ptr / MRP</SectionLabel>
                    {formatInr(item.purchasePrice)} / {formatInr(item.mrp)}
                  </span>
                  <span>
                    <SectionLabel>Stock now</SectionLabel>
                    <span className={cx(item.currentStock <= 0 && 'ph-due')}>{item.currentStock}</span>
                  </span>
                  {item.supplierDiscountPercentage > 0 && (
                    <span>
                      <SectionLabel>Supp Disc%</SectionLabel>
                      {item.supplierDiscountPercentage}%
                    </span>
                  )}
                  {item.gstPercent > 0 && (
                    <span>
                      <SectionLabel>GST%</SectionLabel>
                      {item.gstPercent}%
                    </span>
                  )}
                </div>
              </div>
            ))}
          </div>
        )}
      </Card>
    </div>
  );
}

/** A payment to the supplier against the GRN's balance. */
function SupplierPaymentForm({ page, balance }: { page: PurchaseHistoryState; balance: Money }) {
  const { payForm, setPayForm, modes, confirmPayment } = page;
  return (
    <div className="ph-form">
      <SectionLabel>Record Payment</SectionLabel>
      {payForm.error && <p className="ph-error">{payForm.error}</p>}
      <label className="ph-form__field">
        <span>Payment Mode</span>
        <Combobox
          ariaLabel="Payment Mode"
          placeholder="Select mode…"
          options={modes}
          value={payForm.modeId}
          onChange={(id) => setPayForm((f) => ({ ...f, modeId: id }))}
        />
      </label>
      <label className="ph-form__field">
        <span>Amount</span>
        <TextInput
          type="number"
          min={0.01}
          step={0.01}
          value={payForm.amount}
          onChange={(e) => setPayForm((f) => ({ ...f, amount: e.target.value }))}
        />
      </label>
      <label className="ph-form__field">
        <span>
          Reference # <span className="k-muted">(optional)</span>
        </span>
        <TextInput
          value={payForm.reference}
          maxLength={NAME_MAX_CHARS}
          placeholder="Cheque / NEFT / IMPS ref"
          onChange={(e) => setPayForm((f) => ({ ...f, reference: e.target.value }))}
        />
      </label>
      <label className="ph-form__field">
        <span>
          Date of Payment <span className="k-muted">(optional)</span>
        </span>
        <TextInput
          type="date"
          value={payForm.date}
          onChange={(e) => setPayForm((f) => ({ ...f, date: e.target.value }))}
        />
      </label>
      <label className="ph-form__field">
        <span>
          Notes <span className="k-muted">(optional)</span>
        </span>
        <TextInput
          value={payForm.notes}
          maxLength={NOTE_MAX_CHARS}
          onChange={(e) => setPayForm((f) => ({ ...f, notes: e.target.value }))}
        />
      </label>
      <div className="ph-form__actions">
        <Button size="sm" disabled={payForm.busy} onClick={() => void confirmPayment()}>
          {payForm.busy && <Spinner size={14} />} Confirm Payment
        </Button>
        <Button size="sm" variant="secondary" onClick={() => setPayForm(CLOSED_PAYMENT)}>
          Cancel
        </Button>
      </div>
      <span className="k-sr-only">Balance {formatInr(balance)}</span>
    </div>
  );
}

import { CheckCircle2, Minus, Plus, X } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { TextArea, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { formatInr, formatShortDate } from '../../lib/format';
import { add, inputText, paiseOrNull } from '../../lib/money';
import { lineCredit, returnableUnits, returnSummary } from './purchaseHistory';
import type { PurchaseReturnState, ReturnPanel } from './usePurchaseReturn';
import { NOTE_MAX_CHARS } from '../../lib/textLimits';

/** A GRN's return: the returnable lines, the credit it makes and that credit applied. */
export function PurchaseReturnPanel({ returns, panel: r }: { returns: PurchaseReturnState; panel: ReturnPanel }) {
  const {
    closeReturn,
    setUnits,
    setRemarks,
    confirmReturn,
    credits,
    creditApplied,
    creditAmount,
    setCreditAmount,
    creditError,
    creditBusy,
    applyReturnCredit,
  } = returns;

  const data = r.data;
  const summary = data ? returnSummary(data.items, r.chosen) : { count: 0, gross: 0, gst: 0, credit: 0 };
  return (
    <div className="ph-detail">
      <Card>
        <div className="ph-detail__title">
          <div>
            <SectionLabel>Purchase Return</SectionLabel>
            <h2>{data?.grnNumber || data?.invoiceNumber || 'Loading'}</h2>
            <p className="ph-detail__dates">
              {data
                ? `${data.supplierName ?? 'No supplier'} · Inv ${data.invoiceNumber}`
                : 'Preparing returnable items'}
            </p>
          </div>
          <Button variant="ghost" size="sm" onClick={closeReturn}>
            <X size={14} /> Close
          </Button>
        </div>
        {r.loading && (
          <div className="k-list-note">
            <Spinner size={14} /> Loading returnable items
          </div>
        )}
        {!r.loading && !data && r.error && <p className="ph-error">{r.error}</p>}
      </Card>
      {data && !r.result && (
        <>
          <Card>
            {data.items.length === 0 && <p className="k-muted">No batch of this GRN holds stock.</p>}
            <div className="ph-return-items">
              {data.items.map((item) => {
                const limit = returnableUnits(item);
                const units = r.chosen[item.purchaseItemId] ?? 0;
                const credit = lineCredit(item, units);
                return (
                  <div key={item.purchaseItemId} className="ph-return-item">
                    <div className="ph-line__head">
                      <div>
                        <strong>{item.productName}</strong>
                        <span className="ph-row__sub">
                          Batch {item.batchNumber} · Exp {formatShortDate(item.expiryDate)} · {formatInr(item.unitCost)}
                          {item.gstPercent > 0 ? ` +${item.gstPercent}% GST` : ''}
                        </span>
                      </div>
                      <strong>{units > 0 ? formatInr(add(credit.gross, credit.gst)) : '—'}</strong>
                    </div>
                    <div className="ph-return-item__foot">
                      <span className="ph-row__sub">
                        In stock {item.quantity}
                        {item.qtyReturned > 0 ? ` · Prior returns ${item.qtyReturned}` : ''} · Returnable {limit}
                      </span>
                      {limit === 0 ? (
                        <span className="ph-done">DONE</span>
                      ) : (
                        <div className="ph-stepper">
                          <button
                            type="button"
                            aria-label={`Fewer ${item.productName}`}
                            disabled={units <= 0}
                            onClick={() => setUnits(item.purchaseItemId, units - 1, limit)}
                          >
                            <Minus size={12} />
                          </button>
                          <input
                            aria-label={`Return quantity ${item.productName} ${item.batchNumber}`}
                            inputMode="numeric"
                            value={units}
                            onChange={(e) => setUnits(item.purchaseItemId, Number(e.target.value), limit)}
                          />
                          <button
                            type="button"
                            aria-label={`More ${item.productName}`}
                            disabled={units >= limit}
                            onClick={() => setUnits(item.purchaseItemId, units + 1, limit)}
                          >
                            <Plus size={12} />
                          </button>
                          <button
                            type="button"
                            className="ph-stepper__max"
                            disabled={units >= limit}
                            onClick={() => setUnits(item.purchaseItemId, limit, limit)}
                          >
                            Max
                          </button>
                        </div>
                      )}
                    </div>
                  </div>
                );
              })}
            </div>
            <label className="ph-form__field">
              <span>Remarks</span>
              <TextArea
                rows={2}
                value={r.remarks}
                maxLength={NOTE_MAX_CHARS}
                placeholder="Reason for return (optional)"
                onChange={(e) => setRemarks(e.target.value)}
              />
            </label>
            <dl className="ph-facts ph-facts--money">
              <div>
                <dt>Items returning</dt>
                <dd>{summary.count}</dd>
              </div>
              <div>
                <dt>Gross</dt>
                <dd>{formatInr(summary.gross)}</dd>
              </div>
              <div>
                <dt>GST</dt>
                <dd>{formatInr(summary.gst)}</dd>
              </div>
              <div>
                <dt>Credit Value</dt>
                <dd className="ph-facts__total">{formatInr(summary.credit)}</dd>
              </div>
            </dl>
            {r.error && <p className="ph-error">{r.error}</p>}
            <Button fullWidth disabled={summary.count === 0 || r.busy} onClick={() => void confirmReturn()}>
              {r.busy && <Spinner size={14} />} Confirm Return · {formatInr(summary.credit)}
            </Button>
          </Card>
          {credits.length > 0 && <SupplierCredits returns={returns} />}
        </>
      )}
      {r.result && (
        <Card>
          <div className="ph-result">
            <CheckCircle2 size={28} className="ph-result__icon" aria-hidden="true" />
            <h3>Return Processed</h3>
            <p className="ph-result__number">{r.result.returnNumber}</p>
            <p>{formatInr(r.result.totalValue)} supplier credit created</p>
          </div>
          {creditApplied ? (
            <div className="ph-applied">
              <strong>Credit Applied</strong>
              <p>{formatInr(paiseOrNull(creditAmount))} deducted from GRN balance.</p>
              <Button size="sm" onClick={closeReturn}>
                Done
              </Button>
            </div>
          ) : (
            <div className="ph-apply">
              <strong>Apply Credit to This GRN</strong>
              <p className="k-muted">
                Apply part or all of the credit against the outstanding balance on this GRN, or skip to keep it for a
                future GRN.
              </p>
              <label className="ph-form__field">
                <span>Amount to apply</span>
                <TextInput
                  type="number"
                  min={0.01}
                  step={0.01}
                  placeholder={inputText(r.result.totalValue)}
                  value={creditAmount}
                  onChange={(e) => setCreditAmount(e.target.value)}
                />
              </label>
              {creditError && <p className="ph-error">{creditError}</p>}
              <div className="ph-form__actions">
                <Button size="sm" disabled={creditBusy} onClick={() => void applyReturnCredit()}>
                  {creditBusy && <Spinner size={14} />} Apply to GRN
                </Button>
                <button type="button" className="k-link" onClick={closeReturn}>
                  Skip — save for later
                </button>
              </div>
            </div>
          )}
        </Card>
      )}
    </div>
  );
}

/** The supplier's open credits; one may be refunded in cash instead. */
function SupplierCredits({ returns }: { returns: PurchaseReturnState }) {
  const { credits, refund, setRefund, refundDone, confirmRefund } = returns;
  return (
    <Card title="Open Supplier Credits">
      <div className="ph-credits">
        {credits.map((c) => (
          <div key={c.id} className="ph-credit">
            <div className="ph-line__head">
              <div>
                <strong>{c.returnNumber ?? 'Manual credit'}</strong>
                <span className="ph-row__sub">
                  {formatInr(c.remainingAmount)} remaining
                  {c.expiresAt ? ` · Expires ${formatShortDate(c.expiresAt)}` : ''}
                </span>
              </div>
              <Badge variant={c.status === 'open' ? 'success' : 'warning'}>{c.status}</Badge>
            </div>
            {refundDone === c.id && <p className="ph-ok">Cash refund recorded.</p>}
            {refund?.creditId === c.id ? (
              <div className="ph-form">
                <TextInput
                  type="number"
                  min={0.01}
                  step={0.01}
                  aria-label="Refund amount"
                  placeholder={`Up to ${inputText(c.remainingAmount)}`}
                  value={refund.amount}
                  onChange={(e) => setRefund((x) => (x ? { ...x, amount: e.target.value } : x))}
                />
                <TextInput
                  placeholder="Notes (optional)"
                  aria-label="Refund notes"
                  value={refund.notes}
                  maxLength={NOTE_MAX_CHARS}
                  onChange={(e) => setRefund((x) => (x ? { ...x, notes: e.target.value } : x))}
                />
                {refund.error && <p className="ph-error">{refund.error}</p>}
                <div className="ph-form__actions">
                  <Button size="sm" disabled={refund.busy} onClick={() => void confirmRefund()}>
                    {refund.busy && <Spinner size={14} />} Record Cash Refund
                  </Button>
                  <Button size="sm" variant="secondary" onClick={() => setRefund(null)}>
                    Cancel
                  </Button>
                </div>
              </div>
            ) : (
              refundDone !== c.id && (
                <button
                  type="button"
                  className="k-link"
                  onClick={() =>
                    setRefund({
                      creditId: c.id,
                      amount: inputText(c.remainingAmount),
                      notes: '',
                      error: null,
                      busy: false,
                    })
                  }
                >
                  Supplier paid cash instead →
                </button>
              )
            )}
          </div>
        ))}
      </div>
    </Card>
  );
}

import { useState } from 'react';
import { CheckCircle2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { applyCreditToPurchase, listSupplierCredits, type SupplierCreditRow } from '../../lib/commands/procurement';
import { formatDate, formatMoney } from '../../lib/format';
import { inputText, isPositive, paiseOrNull, type Money } from '../../lib/money';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import type { IdentityUser } from '../../stores/identity';
import type { SavedGrn } from './useGrnPage';

/** The saved GRN: its number, and the supplier's open credits that may reduce its balance. */
export function GrnSaved({
  saved,
  user,
  identity,
  onStartOver,
}: {
  saved: SavedGrn;
  user: IdentityUser | null;
  identity: { organizationId: string; facilityId: string | null };
  onStartOver: () => void;
}) {
  const { organizationId, facilityId } = identity;
  const credits = useLatestAnswer(() => listSupplierCredits(saved.supplierId, identity), [saved.supplierId], {
    initial: [] as SupplierCreditRow[],
    enabled: saved.supplierId !== '',
    onError: () => undefined,
  });
  const [creditAmount, setCreditAmount] = useState('');
  const [creditError, setCreditError] = useState<string | null>(null);
  const [applyingId, setApplyingId] = useState<string | null>(null);
  const [creditApplied, setCreditApplied] = useState<Money | null>(null);

  const applyCredit = async (credit: SupplierCreditRow) => {
    if (!user || applyingId) return;
    const amount = paiseOrNull(creditAmount);
    if (amount === null || !isPositive(amount)) {
      setCreditError('Enter a valid amount.');
      return;
    }
    setApplyingId(credit.id);
    setCreditError(null);
    try {
      await applyCreditToPurchase({
        creditId: credit.id,
        purchaseId: saved.purchaseId,
        amount,
        organizationId,
        facilityId,
        settledBy: user.id,
      });
      const fresh = await listSupplierCredits(saved.supplierId, identity).catch(() => [] as SupplierCreditRow[]);
      credits.setValue(fresh);
      setCreditApplied(amount);
    } catch (err) {
      setCreditError(errorText(err));
    } finally {
      setApplyingId(null);
    }
  };

  const openCredits = credits.value;
  return (
    <div className="grn-page grn-page--saved">
      <div className="grn-saved">
        <CheckCircle2 size={48} className="grn-saved__icon" aria-hidden="true" />
        <h1>GRN Saved</h1>
        <p>
          GRN Number: <span className="grn-saved__number">{saved.grnNumber}</span>
        </p>
        {creditApplied !== null ? (
          <div className="grn-credits grn-credits--done">
            <strong>Credit Applied</strong>
            <p>{formatMoney(creditApplied)} deducted from GRN balance.</p>
          </div>
        ) : (
          openCredits.length > 0 && (
            <div className="grn-credits">
              <strong>Available Supplier Credits</strong>
              <p className="grn-credits__text">
                This supplier has open credits from previous returns. Apply them to reduce this GRN's balance.
              </p>
              {openCredits.map((c) => (
                <div key={c.id} className="grn-credit">
                  <div className="grn-credit__main">
                    <span className="grn-credit__number">{c.returnNumber ?? 'Manual credit'}</span>
                    <span className="grn-credit__sub">
                      {formatMoney(c.remainingAmount)} available
                      {c.expiresAt ? ` · Expires ${formatDate(c.expiresAt)}` : ''}
                    </span>
                  </div>
                  <span className="grn-credit__amount">{formatMoney(c.remainingAmount)}</span>
                  <TextInput
                    type="number"
                    min={0.01}
                    step={0.01}
                    className="grn-credit__input"
                    aria-label="Credit amount"
                    placeholder={inputText(c.remainingAmount)}
                    value={creditAmount}
                    onChange={(e) => setCreditAmount(e.target.value)}
                  />
                  <Button size="sm" disabled={applyingId !== null} onClick={() => void applyCredit(c)}>
                    {applyingId === c.id && <Spinner size={14} />} Apply
                  </Button>
                </div>
              ))}
              {creditError && <p className="grn-credits__error">{creditError}</p>}
            </div>
          )
        )}
        <Button variant="secondary" onClick={onStartOver}>
          Enter Another GRN
        </Button>
      </div>
    </div>
  );
}

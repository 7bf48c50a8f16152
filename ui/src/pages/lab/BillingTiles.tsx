import { formatMoney } from '../../lib/format';
import type { BillingSummary } from './diagnosticsRules';
import { ZERO, type Money } from '../../lib/money';

/** Outstanding, billed and received over a modality's bills, with received split by mode. */
export function BillingTiles({ summary, loading }: { summary: BillingSummary | null; loading: boolean }) {
  const value = (n: Money | undefined) => (summary ? formatMoney(n) : loading ? 'Loading...' : formatMoney(ZERO));
  return (
    <div className="dx-tiles">
      <div className="dx-tile">
        <span className="dx-tile__label">Outstanding</span>
        <strong className="dx-tile__value dx-tile__value--danger">{value(summary?.outstanding)}</strong>
      </div>
      <div className="dx-tile">
        <span className="dx-tile__label">Total Billed</span>
        <strong className="dx-tile__value">{value(summary?.totalBilled)}</strong>
      </div>
      <div className="dx-tile">
        <span className="dx-tile__label">Total Received</span>
        <strong className="dx-tile__value dx-tile__value--primary">{value(summary?.totalReceived)}</strong>
        {summary && summary.breakdown.length > 0 ? (
          <ul className="dx-tile__modes">
            {summary.breakdown.map((m) => (
              <li key={m.mode}>
                <span>{m.mode}</span>
                <span>{formatMoney(m.total)}</span>
              </li>
            ))}
          </ul>
        ) : (
          !loading && <p className="dx-tile__none">No payments recorded yet.</p>
        )}
      </div>
    </div>
  );
}

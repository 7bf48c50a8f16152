import { Button } from '../../components/Button';
import { ModalFrame } from '../../components/ModalFrame';
import { formatMoney } from '../../lib/format';
import { shortfallQuestion } from './posRules';
import type { PosPageState } from './usePosPage';

/** Save Sale's question when less was received than the bill asks: give the rest as discount? */
export function ShortPaymentDialog({ page }: { page: PosPageState }) {
  const asked = page.shortfallAsked;
  if (!asked) return null;
  return (
    <ModalFrame labelledBy="pos-shortfall-title" describedBy="pos-shortfall-text" onClose={page.goBackFromShortfall}>
      <h2 id="pos-shortfall-title" className="k-modal__title">
        Short payment
      </h2>
      <p id="pos-shortfall-text" className="k-modal__text">
        {shortfallQuestion(asked.shortfallPaise, asked.payablePaise, formatMoney)}
      </p>
      <div className="k-modal__actions">
        <Button variant="secondary" type="button" onClick={page.goBackFromShortfall}>
          Go back
        </Button>
        <Button type="button" onClick={() => void page.confirmShortfall()}>
          Confirm
        </Button>
      </div>
    </ModalFrame>
  );
}

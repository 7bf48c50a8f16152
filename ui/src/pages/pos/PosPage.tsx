import { History, Save } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Spinner } from '../../components/Spinner';
import { formatDate } from '../../lib/format';
import { PharmacyBillView } from './PharmacyBillView';
import { PosBillPanel } from './PosBillPanel';
import { PosCart } from './PosCart';
import { PosSearchBar } from './PosSearchBar';
import { ShortPaymentDialog } from './ShortPaymentDialog';
import { usePosPage } from './usePosPage';
import './pos.css';

export { POS_DRAFT_SESSION_KEY } from './usePosPage';

export function PosPage() {
  const page = usePosPage();
  const { savedBill, cart, error, notice, savingDraft, saveDraft, guard, navigate } = page;

  if (savedBill) {
    return (
      <PharmacyBillView
        detail={savedBill}
        onNewSale={page.newSale}
        onVoid={(r) => void page.voidBill(r)}
        voiding={page.voiding}
        voidError={page.voidError}
      />
    );
  }

  return (
    <div className="k-split pos-page" ref={guard.ref}>
      <section className="k-split__main pos-main">
        <header className="pos-head">
          <div>
            <h1 className="pos-head__title">Prescription Billing</h1>
            <p className="pos-head__sub">New pharmacy bill · In progress</p>
          </div>
          <div className="pos-head__side">
            <div className="pos-head__date">
              <span>Station date</span>
              <strong>{formatDate(new Date().toISOString())}</strong>
            </div>
            <Button
              variant="secondary"
              size="sm"
              onClick={saveDraft}
              disabled={savingDraft || (!cart.length && !guard.keysPending)}
              {...guard.buttonMarks}
            >
              {savingDraft || guard.waiting === 'saveDraft' ? (
                <Spinner size={14} />
              ) : (
                <Save size={14} aria-hidden="true" />
              )}
              Save Draft
            </Button>
            <Button variant="secondary" size="sm" onClick={() => navigate('/pos/history')}>
              <History size={14} aria-hidden="true" />
              Sales History
            </Button>
          </div>
        </header>

        {error ? (
          <AlertStrip className="pos-strip">{error}</AlertStrip>
        ) : notice ? (
          <NoticeStrip className="pos-strip">{notice}</NoticeStrip>
        ) : null}

        <PosSearchBar page={page} />
        <PosCart page={page} />
      </section>
      <PosBillPanel page={page} />
      <ShortPaymentDialog page={page} />
    </div>
  );
}

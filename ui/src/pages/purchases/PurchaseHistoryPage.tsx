import { SectionLabel } from '../../components/Card';
import { ListDetailLayout } from '../../components/ListDetailLayout';
import { Spinner } from '../../components/Spinner';
import { PurchaseDetail } from './PurchaseDetail';
import { PurchaseListAlert, PurchaseListHeader, PurchaseRows } from './PurchaseList';
import { PurchaseReturnPanel } from './PurchaseReturnPanel';
import { usePurchaseHistoryPage } from './usePurchaseHistoryPage';
import './purchaseHistory.css';

/** `/purchases/history`: GRNs with their payments, returns, credits and void. */
export function PurchaseHistoryPage() {
  const page = usePurchaseHistoryPage();
  const { detail, selectedId, detailLoading } = page;
  const ret = page.returns.ret;

  let pane;
  if (ret) {
    pane = <PurchaseReturnPanel returns={page.returns} panel={ret} />;
  } else if (detail && detail.purchase.purchaseId === selectedId) {
    pane = <PurchaseDetail page={page} detail={detail} />;
  } else if (detailLoading) {
    pane = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading
      </div>
    );
  } else {
    pane = (
      <div className="k-list-note k-list-note--large ph-empty--large">
        <p>Select a GRN</p>
      </div>
    );
  }

  return (
    <ListDetailLayout
      header={<PurchaseListHeader page={page} />}
      alert={<PurchaseListAlert page={page} />}
      detail={pane}
      detailWidth={400}
      detailTone="low"
      className="ph-page"
    >
      <div className="ph-table">
        <div className="ph-columns" aria-hidden="true">
          {['GRN', 'Date', 'Supplier / Invoice', 'Amount', 'Due', 'Status'].map((c) => (
            <SectionLabel key={c}>{c}</SectionLabel>
          ))}
        </div>
        <div className="ph-list">
          <PurchaseRows page={page} />
        </div>
      </div>
    </ListDetailLayout>
  );
}

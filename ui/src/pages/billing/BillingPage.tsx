import { BillingList } from './BillingList';
import { InvoicePrintView } from './InvoicePrintView';
import { PaymentPanel } from './PaymentPanel';
import { useBillingPage } from './useBillingPage';
import '../../components/reports/reports.css';
import './billing.css';

export function BillingPage() {
  const page = useBillingPage();
  return (
    <div className="k-split billing-page">
      <BillingList page={page} />
      <PaymentPanel page={page} />
      {page.printing && page.openDetail && (
        <InvoicePrintView
          detail={page.openDetail}
          patientName={page.printName}
          moduleName="Reception"
          onClose={() => page.setPrinting(false)}
        />
      )}
    </div>
  );
}

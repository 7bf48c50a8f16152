import { GrnInvoiceCard } from './GrnInvoiceCard';
import { GrnLinesTable } from './GrnLinesTable';
import { GrnSaved } from './GrnSaved';
import { GrnTotals } from './GrnTotals';
import { ProductLookupPanel } from './ProductLookupPanel';
import { useGrnPage } from './useGrnPage';
import './grn.css';

/** `/purchases/new`: a supplier invoice typed in line by line and saved as a GRN. */
export function GrnPage() {
  const page = useGrnPage();
  if (page.saved) {
    return <GrnSaved saved={page.saved} user={page.user} identity={page.identity} onStartOver={page.startOver} />;
  }
  return (
    <div className="grn-page" ref={page.guard.ref}>
      <h1 className="grn-title">New Purchase / GRN</h1>
      <GrnInvoiceCard page={page} />
      <div className="grn-body">
        <GrnLinesTable page={page} />
        <ProductLookupPanel page={page} />
      </div>
      <GrnTotals page={page} />
    </div>
  );
}

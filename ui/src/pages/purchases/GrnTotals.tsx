import { AlertCircle } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Spinner } from '../../components/Spinner';
import { formatMoney } from '../../lib/format';
import type { GrnPageState } from './useGrnPage';

/** The invoice's totals and its save. */
export function GrnTotals({ page }: { page: GrnPageState }) {
  const { totals, error, saving, save, guard } = page;
  return (
    <div className="grn-totals">
      <div className="grn-totals__figures">
        <div>
          <SectionLabel>Gross</SectionLabel>
          <span>{formatMoney(totals.gross)}</span>
        </div>
        <div>
          <SectionLabel>Supplier Discount</SectionLabel>
          <span>{formatMoney(totals.discount)}</span>
        </div>
        <div>
          <SectionLabel>GST</SectionLabel>
          <span>{formatMoney(totals.gst)}</span>
        </div>
        <div className="grn-totals__net">
          <SectionLabel>Net Total</SectionLabel>
          <span>{formatMoney(totals.net)}</span>
        </div>
      </div>
      <div className="grn-totals__save">
        {error && (
          <p className="grn-error" role="alert">
            <AlertCircle size={16} aria-hidden="true" /> {error}
          </p>
        )}
        <Button size="lg" disabled={saving} onClick={save} {...guard.buttonMarks}>
          {saving || guard.waiting ? (
            <>
              <Spinner size={16} /> Saving…
            </>
          ) : (
            'Save GRN'
          )}
        </Button>
      </div>
    </div>
  );
}

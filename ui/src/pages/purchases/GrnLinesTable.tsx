import { Plus } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { GrnLineRow } from './GrnLineRow';
import type { GrnPageState } from './useGrnPage';

/** The invoice's lines, one row each, and the button for another. */
export function GrnLinesTable({ page }: { page: GrnPageState }) {
  const { lines, addRow } = page;
  return (
    <Card className="grn-lines">
      <p className="grn-lines__note">
        Qty, Free, PTR, MRP, and sale price below are per pack/strip. Stock is automatically received as loose units
        using each product's units per pack.
      </p>
      <div className="grn-table-scroll">
        <table className="grn-table">
          <colgroup>
            <col className="grn-col--product" />
            <col className="grn-col--batch" />
            <col className="grn-col--date" />
            <col className="grn-col--date" />
            <col className="grn-col--count" />
            <col className="grn-col--count" />
            <col className="grn-col--money" />
            <col className="grn-col--money" />
            <col className="grn-col--money" />
            <col className="grn-col--pct" />
            <col className="grn-col--pct" />
            <col className="grn-col--total" />
            <col className="grn-col--remove" />
          </colgroup>
          <thead>
            <tr>
              {[
                'Product',
                'Batch No.',
                'Expiry',
                'Mfg Date',
                'Qty',
                'Free',
                'Ptr',
                'MRP',
                'Sale Price',
                'GST%',
                'Supp Disc%',
                'Total',
              ].map((h) => (
                <th key={h}>{h}</th>
              ))}
              <th aria-label="Remove" />
            </tr>
          </thead>
          <tbody>
            {lines.map((line, index) => (
              <GrnLineRow key={line.key} page={page} line={line} index={index} />
            ))}
          </tbody>
        </table>
      </div>
      <Button variant="secondary" size="sm" onClick={addRow}>
        <Plus size={14} /> Add Row
      </Button>
    </Card>
  );
}

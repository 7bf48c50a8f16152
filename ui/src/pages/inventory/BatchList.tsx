import { useEffect, useState, type ReactNode } from 'react';
import type { InventoryBatchRow } from '../../lib/commands/inventory';
import { useRowsAsScrolled } from '../../lib/useRowsAsScrolled';
import { splitBatches } from './inventoryRules';

interface BatchListProps {
  productId: string;
  batches: readonly InventoryBatchRow[];
  /** The batch whose editor is open: it stays in place even when it holds nothing. */
  editingId: string | null;
  renderBatch: (b: InventoryBatchRow) => ReactNode;
}

/**
 * A product's batches: those holding stock at once, in the detail's order; the emptied ones
 * (a best seller gathers hundreds over the years) only on request, laid out as they are
 * scrolled to.
 */
export function BatchList({ productId, batches, editingId, renderBatch }: BatchListProps) {
  const [showEmpty, setShowEmpty] = useState(false);
  useEffect(() => setShowEmpty(false), [productId]);
  const { shown, empty } = splitBatches(batches, editingId);
  const laidOut = useRowsAsScrolled(showEmpty ? empty : null, empty.length, 50);
  return (
    <>
      {shown.length > 0 && <div className="inv-batches">{shown.map((b) => renderBatch(b))}</div>}
      {empty.length > 0 && (
        <button
          type="button"
          className="k-link inv-batches__toggle"
          aria-expanded={showEmpty}
          onClick={() => setShowEmpty((v) => !v)}
        >
          {showEmpty ? 'Hide' : 'Show'} {empty.length} empty batch{empty.length === 1 ? '' : 'es'}
        </button>
      )}
      {showEmpty && (
        <div className="inv-batches inv-batches--empty">
          {empty.slice(0, laidOut.count).map((b) => renderBatch(b))}
          {laidOut.more && <div ref={laidOut.sentinel} aria-hidden="true" />}
        </div>
      )}
    </>
  );
}

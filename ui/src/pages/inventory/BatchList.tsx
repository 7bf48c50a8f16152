import type { ReactNode } from 'react';
import type { InventoryBatchRow } from '../../lib/commands/inventory';
import { useRowsAsScrolled } from '../../lib/useRowsAsScrolled';
import { splitBatches } from './inventoryRules';

interface BatchListProps {
  batches: readonly InventoryBatchRow[];
  /** How many live batches hold nothing (the detail sends them only when they are shown). */
  emptyCount: number;
  showEmpty: boolean;
  onToggleEmpty: () => void;
  /** The batch whose editor is open: it stays in place even when it holds nothing. */
  editingId: string | null;
  renderBatch: (b: InventoryBatchRow) => ReactNode;
}

/**
 * A product's batches: those holding stock at once, in the detail's order; the emptied ones
 * (a best seller gathers hundreds over the years) only on request, read then and laid out as
 * they are scrolled to.
 */
export function BatchList({ batches, emptyCount, showEmpty, onToggleEmpty, editingId, renderBatch }: BatchListProps) {
  const { shown, empty } = splitBatches(batches, editingId);
  const laidOut = useRowsAsScrolled(showEmpty ? empty : null, empty.length, 50);
  return (
    <>
      {shown.length > 0 && <div className="inv-batches">{shown.map((b) => renderBatch(b))}</div>}
      {emptyCount > 0 && (
        <button type="button" className="k-link inv-batches__toggle" aria-expanded={showEmpty} onClick={onToggleEmpty}>
          {showEmpty ? 'Hide' : 'Show'} {emptyCount} empty batch{emptyCount === 1 ? '' : 'es'}
        </button>
      )}
      {showEmpty && empty.length === 0 && emptyCount > 0 && <p className="k-muted">Loading empty batches</p>}
      {showEmpty && empty.length > 0 && (
        <div className="inv-batches inv-batches--empty">
          {empty.slice(0, laidOut.count).map((b) => renderBatch(b))}
          {laidOut.more && <div ref={laidOut.sentinel} aria-hidden="true" />}
        </div>
      )}
    </>
  );
}

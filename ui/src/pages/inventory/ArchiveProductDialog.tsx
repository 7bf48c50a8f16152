import { useState } from 'react';
import { AlertStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Field, TextInput } from '../../components/Field';
import { ModalFrame } from '../../components/ModalFrame';
import { archiveInventoryProduct, type InventoryProductDetail } from '../../lib/commands/inventory';
import { errorText } from '../../lib/invoke';
import { archiveConfirmed } from './inventoryRules';

/** Archiving a product, confirmed by typing the word. */
export function ArchiveProductDialog({
  product,
  onClose,
  onArchived,
}: {
  product: InventoryProductDetail['product'];
  onClose: () => void;
  onArchived: () => void;
}) {
  const [archiveText, setArchiveText] = useState('');
  const [archiveError, setArchiveError] = useState<string | null>(null);
  const [archiving, setArchiving] = useState(false);

  const archive = async () => {
    if (archiving || !archiveConfirmed(archiveText)) return;
    setArchiving(true);
    setArchiveError(null);
    try {
      await archiveInventoryProduct(product.productId);
      onArchived();
    } catch (err) {
      setArchiveError(errorText(err));
    } finally {
      setArchiving(false);
    }
  };

  return (
    <ModalFrame onClose={onClose} labelledBy="archive-title">
      <h2 id="archive-title" className="k-modal__title">
        Archive product?
      </h2>
      <p className="k-modal__text">
        This hides {product.name} and all {product.batchCount} associated batches from Inventory, POS, and GRN searches.
        Existing sales and purchase history stay intact.
      </p>
      <Field id="archive-confirm" label='Type "archive" to confirm'>
        <TextInput
          id="archive-confirm"
          autoFocus
          value={archiveText}
          onChange={(e) => setArchiveText(e.target.value)}
        />
      </Field>
      {archiveError && <AlertStrip>{archiveError}</AlertStrip>}
      <div className="k-modal__actions">
        <Button variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button variant="danger" disabled={!archiveConfirmed(archiveText) || archiving} onClick={() => void archive()}>
          Archive product
        </Button>
      </div>
    </ModalFrame>
  );
}

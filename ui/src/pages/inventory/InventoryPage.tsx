import { ArchiveProductDialog } from './ArchiveProductDialog';
import { InventoryDetail } from './InventoryDetail';
import { InventoryList } from './InventoryList';
import { NewProductDialog } from './NewProductDialog';
import { PinDialog } from './PinDialog';
import { useInventoryPage } from './useInventoryPage';
import './inventory.css';

/** `/inventory`: stock by product, its batches, and the audited edits of both. */
export function InventoryPage() {
  const page = useInventoryPage();
  const product = page.detail?.product ?? null;
  return (
    <div className="k-split inv-page">
      <InventoryList page={page} />
      <aside className="k-split__panel inv-page__detail">
        <InventoryDetail page={page} />
      </aside>
      {page.archiveOpen && product && (
        <ArchiveProductDialog product={product} onClose={() => page.setArchiveOpen(false)} onArchived={page.archived} />
      )}
      {page.newOpen && <NewProductDialog onClose={() => page.setNewOpen(false)} onCreated={page.created} />}
      {page.pinOpen && (
        <PinDialog
          phone={page.user?.phone ?? ''}
          onClose={() => page.setPinOpen(false)}
          onUnlocked={page.pinUnlocked}
        />
      )}
    </div>
  );
}

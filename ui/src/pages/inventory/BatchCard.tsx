import { useSaveGuard } from '../../lib/saveGuard';
import { History, X } from 'lucide-react';
import { useNavigate } from 'react-router-dom';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import type { InventoryBatchRow } from '../../lib/commands/inventory';
import { formatMoney, formatShortDate } from '../../lib/format';
import { figure } from './catalogForm';
import {
  batchEditForm,
  batchLocationLabel,
  expiryBadge,
  quantityDelta,
  storageOptions,
  MAX_BATCH_UNITS,
  type BatchEditForm,
} from './inventoryRules';
import type { InventoryPageState } from './useInventoryPage';
import { NOTE_MAX_CHARS } from '../../lib/textLimits';

/** One batch of the selected product, with its editor when it is the one being edited. */
export function BatchCard({ page, batch: b }: { page: InventoryPageState; batch: InventoryBatchRow }) {
  const navigate = useNavigate();
  const { editing, editMode, setEditing, openBatchEditor } = page;
  const isEditing = editing?.batchId === b.batchId;
  const badge = expiryBadge(b.daysToExpiry);
  return (
    <div className={cx('inv-batch', b.currentQuantity <= 0 && !isEditing && 'inv-batch--empty')}>
      <div className="inv-batch__head">
        <div>
          <strong>{b.batchNumber}</strong>
          {b.receiptVoided && <Badge variant="danger">Voided GRN</Badge>}
          <span className="inv-sub">{batchLocationLabel(b)}</span>
        </div>
        <div className="inv-batch__expiry">
          <span className="inv-sub">Exp {formatShortDate(b.expiryDate)}</span>
          <Badge variant={badge.variant}>{badge.text}</Badge>
          {editMode &&
            (isEditing ? (
              <Button variant="ghost" size="sm" aria-label="Close batch editor" onClick={() => setEditing(null)}>
                <X size={14} />
              </Button>
            ) : (
              <Button
                variant="secondary"
                size="sm"
                title="Edit batch"
                onClick={() => openBatchEditor(b, batchEditForm(b))}
              >
                Edit
              </Button>
            ))}
        </div>
      </div>
      <div className="inv-batch__cells">
        <span>
          <SectionLabel>Qty</SectionLabel>
          {figure(b.currentQuantity)}
        </span>
        <span>
          <SectionLabel>PTR</SectionLabel>
          {formatMoney(b.purchasePrice)}
        </span>
        <span>
          <SectionLabel>MRP</SectionLabel>
          {formatMoney(b.mrp)}
        </span>
        <span>
          <SectionLabel>Value</SectionLabel>
          {formatMoney(b.stockValue)}
        </span>
      </div>
      <div className="inv-batch__foot">
        <span className="inv-sub">
          {b.supplierName ?? 'No supplier'} · {b.invoiceNumber ? `Inv ${b.invoiceNumber}` : 'No invoice'}
          {b.invoiceDate ? ` · ${formatShortDate(b.invoiceDate)}` : ''}
        </span>
        <button
          type="button"
          className="k-link"
          onClick={() => navigate('/purchases/history', { state: { purchaseId: b.purchaseId } })}
        >
          <History size={12} aria-hidden="true" /> Trace purchase
        </button>
      </div>
      {isEditing && editing && <BatchEditor page={page} batch={b} form={editing.form} />}
    </div>
  );
}

/** The batch editor: quantity, sale price and place; expiry and prices stay the GRN's. */
function BatchEditor({
  page,
  batch: b,
  form: f,
}: {
  page: InventoryPageState;
  batch: InventoryBatchRow;
  form: BatchEditForm;
}) {
  const {
    setBatchForm,
    locations,
    locationsLoading,
    batchError,
    setBatchError,
    expireOpen,
    setExpireOpen,
    expireError,
    batchBusy,
    expireBatch,
    saveBatch,
  } = page;
  const set = setBatchForm;
  const delta = quantityDelta(b, f.quantity);
  // A save asked for while a key of the storage place waits for the places is the batch as the
  // editor held it at the press, with the place the key then chooses, or refused with what the
  // field says.
  const guard = useSaveGuard({
    capture: () => f,
    filled: ['locationId'],
    saves: { save: (form: BatchEditForm) => saveBatch(b, form) },
    names: { save: 'Save' },
    onRefused: setBatchError,
  });
  return (
    <div className="inv-editor" ref={guard.ref}>
      <div className="inv-form-grid">
        <Field id="batch-qty" label="Quantity">
          <TextInput
            id="batch-qty"
            type="number"
            min={0}
            max={MAX_BATCH_UNITS}
            value={f.quantity}
            onChange={(e) => set({ quantity: e.target.value })}
          />
        </Field>
        <Field id="batch-ptr" label="PTR (purchase rate)">
          <TextInput id="batch-ptr" value={formatMoney(b.purchasePrice)} disabled />
        </Field>
        <Field id="batch-mrp" label="MRP">
          <TextInput id="batch-mrp" value={formatMoney(b.mrp)} disabled />
        </Field>
        <Field id="batch-sale" label="Sale Price">
          <TextInput
            id="batch-sale"
            type="number"
            min={0}
            step={0.01}
            placeholder="Optional"
            value={f.salePrice}
            onChange={(e) => set({ salePrice: e.target.value })}
          />
        </Field>
      </div>
      <Field id="batch-location" label="Storage Location">
        <Combobox
          id="batch-location"
          ariaLabel="Storage Location"
          placeholder="Select rack / shelf / bin"
          options={storageOptions(locations)}
          loading={locationsLoading}
          value={f.locationId}
          onChange={(id) => set({ locationId: id })}
        />
      </Field>
      <p className="inv-note">
        Expiry, PTR and MRP are fixed to the GRN this batch was received on. If nothing has been sold from it, void that
        GRN in Purchase History and re-enter it. Otherwise expire this batch and re-receive the stock with a suffix on
        the batch number, e.g. <strong>AX4471-EXP</strong>, so the corrected batch stays recognisable.
      </p>
      {delta && <p className="inv-delta">Qty delta: {delta}</p>}
      <Field id="batch-reason" label="Reason (required if qty changes)">
        <TextInput
          id="batch-reason"
          value={f.reason}
          maxLength={NOTE_MAX_CHARS}
          placeholder="Physical count, correction, damage, etc."
          onChange={(e) => set({ reason: e.target.value })}
        />
      </Field>
      {batchError && <p className="inv-error">{batchError}</p>}
      {expireOpen && (
        <div className="inv-expire">
          <p>
            Expire this entire batch? All {figure(b.currentQuantity)} units will be removed from stock as "Expired".
            This cannot be undone.
          </p>
          {expireError && <p className="inv-error">{expireError}</p>}
          <div className="inv-actions">
            <Button size="sm" variant="secondary" onClick={() => setExpireOpen(false)}>
              Cancel
            </Button>
            <Button size="sm" variant="danger" disabled={batchBusy} onClick={() => void expireBatch(b)}>
              Confirm Expire
            </Button>
          </div>
        </div>
      )}
      <div className="inv-actions">
        {b.currentQuantity > 0 && !expireOpen && (
          <Button size="sm" variant="danger" disabled={batchBusy} onClick={() => setExpireOpen(true)}>
            Expire Batch
          </Button>
        )}
        <Button size="sm" disabled={batchBusy} onClick={() => guard.request('save')} {...guard.buttonMarks}>
          {batchBusy && <Spinner size={14} />} Save
        </Button>
      </div>
    </div>
  );
}

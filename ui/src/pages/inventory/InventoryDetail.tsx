import { Archive, Lock, Pencil, X } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { formatMoney } from '../../lib/format';
import { BatchCard } from './BatchCard';
import { BatchList } from './BatchList';
import { CATALOG_FIELDS, figure } from './catalogForm';
import { sessionBanner } from './editSession';
import { expiredNote, productKind, productStatus } from './inventoryRules';
import type { InventoryPageState } from './useInventoryPage';

/** The inventory's detail pane: the selected product, its catalogue record, stock and batches. */
export function InventoryDetail({ page }: { page: InventoryPageState }) {
  const {
    detail,
    detailLoading,
    mayEdit,
    editMode,
    unlocked,
    session,
    toggleEdit,
    lock,
    setArchiveOpen,
    form,
    setField,
    minText,
    setMinText,
    reorderText,
    setReorderText,
    setProductSaved,
    productReason,
    setProductReason,
    productError,
    productSaved,
    productSaving,
    saveProduct,
    editing,
  } = page;
  const product = detail?.product ?? null;
  let pane;
  if (detailLoading && !detail) {
    pane = (
      <div className="k-list-note">
        <Spinner size={16} /> Loading product
      </div>
    );
  } else if (!product || !detail) {
    pane = (
      <div className="k-list-note k-list-note--large">
        <p>Select a product</p>
        <p className="k-list-note__hint">Open stock and batch details.</p>
      </div>
    );
  } else {
    const st = productStatus(product);
    const expired = expiredNote(product);
    pane = (
      <div className="inv-detail">
        <Card>
          <div className="inv-title">
            <div className="inv-title__name">
              <h2>{product.name}</h2>
              <p className="inv-sub">{productKind(product)}</p>
            </div>
            <span className="inv-title__status">
              <Badge variant={st.variant}>{st.label}</Badge>
              {expired && <span className="inv-expired">{expired}</span>}
            </span>
          </div>
          {mayEdit && (
            <div className="inv-title__actions">
              {
                <>
                  <Button
                    variant="secondary"
                    size="sm"
                    title={editMode ? 'Exit edit mode' : unlocked ? 'Edit inventory' : 'Edit (PIN required)'}
                    onClick={toggleEdit}
                  >
                    <Pencil size={14} /> {editMode ? 'Done' : 'Edit'}
                  </Button>
                  <Button variant="danger" size="sm" onClick={() => setArchiveOpen(true)}>
                    <Archive size={14} /> Archive
                  </Button>
                </>
              }
            </div>
          )}
          {editMode && unlocked && (
            <div className="inv-banner">
              <Lock size={14} aria-hidden="true" />
              <span>{sessionBanner(session)}</span>
              <button type="button" aria-label="Lock" onClick={lock}>
                <X size={14} />
              </button>
            </div>
          )}
        </Card>

        <Card title="Product Details" subtitle="The product name is locked to preserve clear historical records.">
          {editMode ? (
            <div className="inv-form-grid">
              <Field id="inv-name" label="Product Name">
                <TextInput id="inv-name" value={product.name} disabled />
              </Field>
              {CATALOG_FIELDS.map((f) => (
                <Field key={f.key} id={`inv-${f.key}`} label={f.label}>
                  <TextInput
                    id={`inv-${f.key}`}
                    value={form[f.key] as string}
                    onChange={(e) => setField(f.key, e.target.value as never)}
                  />
                </Field>
              ))}
              <Field id="inv-units" label="Units per Pack">
                <TextInput
                  id="inv-units"
                  type="number"
                  min={1}
                  value={form.unitsPerPack}
                  onChange={(e) => setField('unitsPerPack', e.target.value)}
                />
              </Field>
              <Field id="inv-gst" label="GST %">
                <TextInput
                  id="inv-gst"
                  type="number"
                  min={0}
                  step={0.01}
                  value={form.gstPercent}
                  onChange={(e) => setField('gstPercent', e.target.value)}
                />
              </Field>
              <Field id="inv-hsn" label="HSN Code">
                <TextInput id="inv-hsn" value={form.hsnCode} onChange={(e) => setField('hsnCode', e.target.value)} />
              </Field>
              <label className="inv-check">
                <input
                  type="checkbox"
                  checked={form.isNarcotic}
                  onChange={(e) => setField('isNarcotic', e.target.checked)}
                />
                Narcotic product
              </label>
            </div>
          ) : (
            <dl className="inv-facts">
              {CATALOG_FIELDS.map((f) => (
                <div key={f.key}>
                  <dt>{f.label}</dt>
                  <dd>{(form[f.key] as string) || 'Not set'}</dd>
                </div>
              ))}
              <div>
                <dt>Units per Pack</dt>
                <dd>{form.unitsPerPack || 'Not set'}</dd>
              </div>
              <div>
                <dt>GST</dt>
                <dd>{form.gstPercent ? `${form.gstPercent}%` : 'Not set'}</dd>
              </div>
              <div>
                <dt>HSN Code</dt>
                <dd>{form.hsnCode || 'Not set'}</dd>
              </div>
              <div>
                <dt>Narcotic</dt>
                <dd>{form.isNarcotic ? 'Yes' : 'No'}</dd>
              </div>
            </dl>
          )}
        </Card>

        <Card title="Stock Snapshot">
          <dl className="inv-facts inv-facts--four">
            <div>
              <dt>Current Stock</dt>
              <dd>{figure(product.currentStock)}</dd>
            </div>
            <div>
              <dt>Minimum</dt>
              <dd>
                {editMode ? (
                  <TextInput
                    type="number"
                    aria-label="Minimum Stock"
                    value={minText}
                    onChange={(e) => {
                      setMinText(e.target.value);
                      setProductSaved(false);
                    }}
                  />
                ) : (
                  figure(product.minimumStock)
                )}
              </dd>
            </div>
            <div>
              <dt>Reorder Qty</dt>
              <dd>
                {editMode ? (
                  <TextInput
                    type="number"
                    aria-label="Reorder Qty"
                    placeholder="Not set"
                    value={reorderText}
                    onChange={(e) => {
                      setReorderText(e.target.value);
                      setProductSaved(false);
                    }}
                  />
                ) : product.reorderQuantity === null ? (
                  'Not set'
                ) : (
                  figure(product.reorderQuantity)
                )}
              </dd>
            </div>
            <div>
              <dt>Stock Value</dt>
              <dd>{formatMoney(product.stockValue)}</dd>
            </div>
          </dl>
          {editMode && (
            <div className="inv-product-save">
              <Field id="inv-reason" label="Reason (optional)">
                <TextInput
                  id="inv-reason"
                  value={productReason}
                  placeholder="Optional note for this product update"
                  onChange={(e) => setProductReason(e.target.value)}
                />
              </Field>
              {productError && <p className="inv-error">{productError}</p>}
              {productSaved && <p className="inv-ok">Saved</p>}
              <Button size="sm" disabled={productSaving} onClick={() => void saveProduct()}>
                {productSaving && <Spinner size={14} />} Save Product
              </Button>
            </div>
          )}
        </Card>

        <Card
          title="Batches"
          subtitle={`${detail.product.batchCount} active batch${detail.product.batchCount === 1 ? '' : 'es'}`}
        >
          {detail.batches.length === 0 && detail.emptyBatchCount === 0 ? (
            <p className="k-muted">No active stock batches</p>
          ) : (
            <BatchList
              batches={detail.batches}
              emptyCount={detail.emptyBatchCount}
              showEmpty={page.showEmpty}
              onToggleEmpty={page.toggleEmpty}
              editingId={editing?.batchId ?? null}
              renderBatch={(b) => <BatchCard key={b.batchId} page={page} batch={b} />}
            />
          )}
        </Card>
      </div>
    );
  }
  return pane;
}

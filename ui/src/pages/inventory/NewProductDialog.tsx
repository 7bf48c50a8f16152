import { useState } from 'react';
import { X } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Field, TextInput } from '../../components/Field';
import { ModalFrame } from '../../components/ModalFrame';
import { Spinner } from '../../components/Spinner';
import { saveProductCatalog } from '../../lib/commands/pharmacyCatalog';
import { errorText } from '../../lib/invoke';
import { emptyProductForm, type ProductForm } from '../products/productForm';
import { CATALOG_FIELDS, catalogArgs } from './catalogForm';
import { readProductNumbers } from './inventoryRules';
import { NAME_MAX_CHARS } from '../../lib/textLimits';

/** A catalogue record created from the inventory; its stock comes later through a GRN. */
export function NewProductDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (id: string) => void }) {
  const [newForm, setNewForm] = useState<ProductForm>(emptyProductForm);
  const [newError, setNewError] = useState<string | null>(null);
  const [newSaving, setNewSaving] = useState(false);

  const createProduct = async () => {
    if (newSaving) return;
    if (newForm.name.trim() === '') {
      setNewError('Product name is required.');
      return;
    }
    const numbers = readProductNumbers(
      {
        minimumStock: newForm.minimumStock,
        reorderQuantity: newForm.reorderQuantity,
        gstPercent: newForm.gstPercent,
        unitsPerPack: newForm.unitsPerPack,
      },
      'create',
    );
    if (!numbers.ok) {
      setNewError(numbers.error);
      return;
    }
    setNewSaving(true);
    setNewError(null);
    try {
      const saved = await saveProductCatalog(catalogArgs(null, newForm.name.trim(), newForm, numbers.value));
      onCreated(saved.id);
    } catch (err) {
      setNewError(errorText(err));
    } finally {
      setNewSaving(false);
    }
  };

  return (
    <ModalFrame onClose={onClose} labelledBy="new-product-title" width={560}>
      <div className="inv-modal-head">
        <div>
          <h2 id="new-product-title" className="k-modal__title">
            New product
          </h2>
          <p className="k-modal__text">Create the catalogue record now; receive stock later through a GRN.</p>
        </div>
        <Button variant="ghost" size="sm" aria-label="Close" onClick={onClose}>
          <X size={16} />
        </Button>
      </div>
      {newError && <AlertStrip>{newError}</AlertStrip>}
      <div className="inv-form-grid">
        <Field id="new-name" label="Product Name *" className="inv-form-grid__wide">
          <TextInput
            id="new-name"
            autoFocus
            maxLength={NAME_MAX_CHARS}
            value={newForm.name}
            onChange={(e) => setNewForm((f) => ({ ...f, name: e.target.value }))}
          />
        </Field>
        {CATALOG_FIELDS.map((f) => (
          <Field key={f.key} id={`new-${f.key}`} label={f.label}>
            <TextInput
              id={`new-${f.key}`}
              maxLength={NAME_MAX_CHARS}
              value={newForm[f.key] as string}
              onChange={(e) => setNewForm((x) => ({ ...x, [f.key]: e.target.value }))}
            />
          </Field>
        ))}
        <Field id="new-units" label="Units per Pack">
          <TextInput
            id="new-units"
            type="number"
            min={1}
            value={newForm.unitsPerPack}
            onChange={(e) => setNewForm((f) => ({ ...f, unitsPerPack: e.target.value }))}
          />
        </Field>
        <Field id="new-gst" label="GST %">
          <TextInput
            id="new-gst"
            type="number"
            min={0}
            step={0.01}
            value={newForm.gstPercent}
            onChange={(e) => setNewForm((f) => ({ ...f, gstPercent: e.target.value }))}
          />
        </Field>
        <Field id="new-hsn" label="HSN Code">
          <TextInput
            id="new-hsn"
            maxLength={NAME_MAX_CHARS}
            value={newForm.hsnCode}
            onChange={(e) => setNewForm((f) => ({ ...f, hsnCode: e.target.value }))}
          />
        </Field>
        <Field id="new-min" label="Minimum Stock">
          <TextInput
            id="new-min"
            type="number"
            min={0}
            value={newForm.minimumStock}
            onChange={(e) => setNewForm((f) => ({ ...f, minimumStock: e.target.value }))}
          />
        </Field>
        <Field id="new-reorder" label="Reorder Quantity">
          <TextInput
            id="new-reorder"
            type="number"
            min={0}
            value={newForm.reorderQuantity}
            onChange={(e) => setNewForm((f) => ({ ...f, reorderQuantity: e.target.value }))}
          />
        </Field>
        <label className="inv-check">
          <input
            type="checkbox"
            checked={newForm.isNarcotic}
            onChange={(e) => setNewForm((f) => ({ ...f, isNarcotic: e.target.checked }))}
          />
          Narcotic product
        </label>
      </div>
      <div className="k-modal__actions">
        <Button variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button disabled={newSaving} onClick={() => void createProduct()}>
          {newSaving && <Spinner size={14} />} Create Product
        </Button>
      </div>
    </ModalFrame>
  );
}

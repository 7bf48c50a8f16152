import { PackagePlus } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { InputField } from './InputField';
import type { GrnPageState } from './useGrnPage';
import { NAME_MAX_CHARS } from '../../lib/textLimits';

// The lookup panel shows the first matches, as its idle text says; the line's own list has all.
const LOOKUP_MATCHES = 4;

/** Beside the lines: the active line's first matches, or a product created for it. */
export function ProductLookupPanel({ page }: { page: GrnPageState }) {
  const { panelMode, active, searchText, chooseProduct } = page;
  const { form, setForm, quickInput, itemTypes, itemTypesLoading, creating, createError, createProduct } = page.quick;
  const quick = page.quick;
  return (
    <Card className="grn-lookup">
      {panelMode === 'matches' && active ? (
        <>
          <h3 className="grn-lookup__title">Matching products</h3>
          <p className="grn-lookup__text">
            Found {active.results.length} match{active.results.length > 1 ? 'es' : ''} for "{searchText}".
          </p>
          <div className="grn-lookup__list">
            {active.results.slice(0, LOOKUP_MATCHES).map((p) => (
              <button
                key={p.id}
                type="button"
                className="grn-lookup__item"
                onClick={() => chooseProduct(active.key, p)}
              >
                <span className="grn-lookup__name">{p.name}</span>
                <span className="grn-lookup__meta">
                  {[p.itemType, `GST ${p.gstPercent}%`].filter(Boolean).join(' · ')}
                </span>
              </button>
            ))}
          </div>
        </>
      ) : panelMode === 'searching' ? (
        <>
          <h3 className="grn-lookup__title">Product lookup</h3>
          <p className="grn-lookup__text grn-lookup__searching">
            <Spinner size={14} /> Searching the catalogue for "{searchText}"…
          </p>
        </>
      ) : panelMode === 'create' ? (
        <>
          <h3 className="grn-lookup__title">Create new product</h3>
          <p className="grn-lookup__text">
            No product matched "{searchText}". Create it and attach it to this line item.
          </p>
          <div className="grn-lookup__form" ref={quick.guard.ref}>
            <InputField
              id="quick-name"
              label="Product Name"
              maxLength={NAME_MAX_CHARS}
              value={form.name}
              placeholder="e.g. Paracetamol 650"
              onChange={quickInput('name')}
            />
            <Field id="quick-type" label="Item Type">
              <Combobox
                id="quick-type"
                ariaLabel="Item Type"
                placeholder="Select type…"
                options={itemTypes.map((t) => ({ id: String(t.id), name: t.name }))}
                value={form.itemTypeId}
                onChange={(id) => setForm((q) => ({ ...q, itemTypeId: id }))}
                loading={itemTypesLoading}
              />
            </Field>
            <div className="grn-lookup__pair">
              <InputField
                id="quick-gst"
                label="GST %"
                type="number"
                min={0}
                max={28}
                value={form.gstPercent}
                onChange={quickInput('gstPercent')}
              />
              <InputField
                id="quick-units"
                label="Units / Pack"
                type="number"
                min={1}
                value={form.unitsPerPack}
                onChange={quickInput('unitsPerPack')}
              />
            </div>
            <InputField
              id="quick-hsn"
              label="HSN Code"
              maxLength={NAME_MAX_CHARS}
              value={form.hsnCode}
              placeholder="e.g. 30049099"
              onChange={quickInput('hsnCode')}
            />
            {createError && <p className="grn-lookup__error">{createError}</p>}
            <Button
              fullWidth
              disabled={
                creating ||
                form.name.trim() === '' ||
                (form.itemTypeId === '' && !quick.guard.keysPending) ||
                form.hsnCode.trim() === ''
              }
              onClick={createProduct}
              {...quick.guard.buttonMarks}
            >
              {creating || quick.guard.waiting ? (
                <>
                  <Spinner size={14} /> Creating Product…
                </>
              ) : (
                <>
                  <PackagePlus size={14} /> Create Product
                </>
              )}
            </Button>
          </div>
        </>
      ) : (
        <>
          <h3 className="grn-lookup__title">Product lookup</h3>
          <p className="grn-lookup__text">
            Start typing in a product row. We will show up to 4 matches from the product catalog here.
          </p>
        </>
      )}
    </Card>
  );
}

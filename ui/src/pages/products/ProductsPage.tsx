import { useMemo, useRef, useState, type FormEvent } from 'react';
import { PackageSearch, Plus, RefreshCw, Search, X } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { ListDetailLayout } from '../../components/ListDetailLayout';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { listProductsCatalog, saveProductCatalog, type ProductCatalogRow } from '../../lib/commands/pharmacyCatalog';
import { errorText } from '../../lib/invoke';
import { useChangedElsewhere } from '../../lib/useChangedElsewhere';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { PAPER_ROW_LIMIT, ShortPaperNote } from '../../print/paperRows';
import { usePrinting } from '../../print/printingNow';
import {
  catalogSummary,
  emptyProductForm,
  productFormFrom,
  productSaveArgs,
  productSubtitle,
  stockBadge,
  type ProductForm,
} from './productForm';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import './products.css';

// A real catalogue holds tens of thousands of products; drawing them all would stall the
// window, so the list shows the first ones and the search narrows it. The figures count every
// listed product.
const SHOWN_ROWS = 200;

const figure = (n: number) => n.toLocaleString('en-IN');

export function ProductsPage() {
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [form, setForm] = useState<ProductForm>(emptyProductForm);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  // The product to select when the list after a save arrives.
  const selectNext = useRef<string | null | undefined>(undefined);

  // Each keystroke asks again; only the answer to the latest question is shown. The list keeps
  // its selection while the product is in it, else selects the first.
  const {
    value: rows,
    setValue: setRows,
    loading,
    reload,
    reloadAndWait,
  } = useLatestAnswer(() => listProductsCatalog(search.trim() === '' ? null : search.trim(), true), [search], {
    initial: [] as ProductCatalogRow[],
    onAnswer: (answer) => {
      const keep = selectNext.current;
      selectNext.current = undefined;
      setSelectedId((current) => {
        const wanted = keep !== undefined ? keep : current;
        if (wanted && answer.some((r) => r.id === wanted)) return wanted;
        return answer.length ? answer[0].id : null;
      });
    },
    onError: (text) => {
      selectNext.current = undefined;
      setError(text);
      setSelectedId(null);
    },
  });

  // A save refused as changed in another window: the form stays as typed, and the list reads the
  // stored product for when it is opened again.
  const stale = useChangedElsewhere({ reread: reloadAndWait, show: setError });

  const summary = useMemo(() => catalogSummary(rows), [rows]);
  const printing = usePrinting();
  const selected = useMemo(() => rows.find((r) => r.id === selectedId) ?? null, [rows, selectedId]);

  const openNew = () => {
    setForm(emptyProductForm());
    setFormOpen(true);
    setError(null);
    setSuccess(null);
  };
  const openEdit = (p: ProductCatalogRow) => {
    stale.release();
    setForm(productFormFrom(p));
    setFormOpen(true);
    setError(null);
    setSuccess(null);
  };
  const closeForm = () => {
    setFormOpen(false);
    setForm(emptyProductForm());
  };
  const set = <K extends keyof ProductForm>(key: K, value: ProductForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const save = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving) return;
    if (form.name.trim() === '') {
      setError('Product name is required.');
      return;
    }
    setSaving(true);
    setError(null);
    try {
      const saved = await saveProductCatalog(productSaveArgs(form));
      stale.release();
      // The saved record at once, so an Edit before the list is back starts from this save.
      setRows((list) => list.map((r) => (r.id === saved.id ? { ...r, ...saved } : r)));
      setFormOpen(false);
      setForm(emptyProductForm());
      setSuccess('Product saved.');
      selectNext.current = saved.id;
      reload();
    } catch (err) {
      if (!(await stale.refused(form.id, err))) setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const header = (
    <div className="products-head">
      <PageHeader
        title="Products"
        subtitle={`${figure(summary.products)} products · ${figure(summary.units)} units in stock`}
        actions={
          <>
            <Button variant="secondary" size="sm" onClick={reload} disabled={loading}>
              {loading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
            </Button>
            <Button size="sm" onClick={openNew}>
              <Plus size={14} /> New Product
            </Button>
          </>
        }
      />
      <div className="products-tools">
        <label className="products-search">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search product, type, manufacturer"
            aria-label="Search products"
          />
        </label>
        <div className="products-figures">
          {[
            ['Total Products', summary.products],
            ['Scheduled Drugs', summary.scheduled],
            ['Narcotics Flagged', summary.narcotics],
            ['Units In Stock', summary.units],
          ].map(([label, value]) => (
            <div key={label} className="products-figure">
              <span className="products-figure__label">{label}</span>
              <span className="products-figure__value">{figure(value as number)}</span>
            </div>
          ))}
        </div>
        {!formOpen && error && <AlertStrip>{error}</AlertStrip>}
        {success && !error && <NoticeStrip>{success}</NoticeStrip>}
      </div>
    </div>
  );

  // On paper every product the list holds, up to the paper's limit.
  const shownRows = Math.min(rows.length, printing ? PAPER_ROW_LIMIT : SHOWN_ROWS);
  let list;
  if (loading && rows.length === 0) {
    list = (
      <div className="products-empty">
        <Spinner size={16} /> Loading products
      </div>
    );
  } else if (rows.length === 0) {
    list = (
      <div className="products-empty">
        <PackageSearch size={18} aria-hidden="true" /> No products yet
      </div>
    );
  } else {
    list = (
      <div className="products-list">
        <ShortPaperNote whole={shownRows >= rows.length} shown={shownRows} total={rows.length} means="Export CSV" />
        {rows.slice(0, shownRows).map((p) => {
          const badge = stockBadge(p.currentStock, p.minimumStock);
          return (
            <button
              key={p.id}
              type="button"
              className={cx('product-row', p.id === selectedId && 'product-row--selected')}
              onClick={() => setSelectedId(p.id)}
              aria-pressed={p.id === selectedId}
            >
              <span className="product-row__main">
                <span className="product-row__name">{p.name}</span>
                <span className="product-row__sub">{productSubtitle(p)}</span>
              </span>
              <span className="product-row__tags">
                {p.drugSchedule && <Badge variant="info">Schedule {p.drugSchedule}</Badge>}
                {p.isNarcotic && <Badge variant="warning">Narcotic</Badge>}
              </span>
              <span className="product-row__stock">
                <span className="product-row__units">{figure(p.currentStock)}</span>
                <Badge variant={badge.variant}>{badge.label}</Badge>
              </span>
            </button>
          );
        })}
        {rows.length > SHOWN_ROWS && (
          <p className="products-more print-hidden">
            Showing the first {figure(SHOWN_ROWS)} of {figure(rows.length)} products. Type in the search to find the
            rest.
          </p>
        )}
      </div>
    );
  }

  let detail;
  if (formOpen) {
    const editing = form.id !== null;
    detail = (
      <form className="product-form" onSubmit={save}>
        <div className="product-form__head">
          <h2>{editing ? 'Edit Product' : 'New Product'}</h2>
          <button type="button" className="product-form__close" onClick={closeForm} aria-label="Close">
            <X size={16} />
          </button>
        </div>
        {error && <AlertStrip>{error}</AlertStrip>}
        <div className="product-form__grid">
          <Field
            id="product-name"
            label={editing ? 'Name (cannot be changed)' : 'Name *'}
            className="product-form__wide"
          >
            <TextInput
              id="product-name"
              maxLength={NAME_MAX_CHARS}
              value={form.name}
              disabled={editing}
              onChange={(e) => set('name', e.target.value)}
            />
          </Field>
          <Field id="product-item-type" label="Item Type">
            <TextInput
              id="product-item-type"
              maxLength={NAME_MAX_CHARS}
              value={form.itemType}
              onChange={(e) => set('itemType', e.target.value)}
            />
          </Field>
          <Field id="product-manufacturer" label="Manufacturer">
            <TextInput
              id="product-manufacturer"
              maxLength={NAME_MAX_CHARS}
              value={form.manufacturerName}
              onChange={(e) => set('manufacturerName', e.target.value)}
            />
          </Field>
          <Field id="product-gst" label="GST %">
            <TextInput
              id="product-gst"
              type="number"
              min={0}
              step="any"
              value={form.gstPercent}
              onChange={(e) => set('gstPercent', e.target.value)}
            />
          </Field>
          <Field id="product-units" label="Units / Pack">
            <TextInput
              id="product-units"
              type="number"
              min={1}
              step={1}
              value={form.unitsPerPack}
              onChange={(e) => set('unitsPerPack', e.target.value)}
            />
          </Field>
          <Field id="product-hsn" label="HSN Code">
            <TextInput
              id="product-hsn"
              maxLength={NAME_MAX_CHARS}
              value={form.hsnCode}
              onChange={(e) => set('hsnCode', e.target.value)}
            />
          </Field>
          <Field id="product-schedule" label="Drug Schedule">
            <TextInput
              id="product-schedule"
              maxLength={NAME_MAX_CHARS}
              value={form.drugSchedule}
              placeholder="H / H1 / X"
              onChange={(e) => set('drugSchedule', e.target.value.toUpperCase())}
            />
          </Field>
          <Field id="product-minimum" label="Minimum Stock">
            <TextInput
              id="product-minimum"
              type="number"
              min={0}
              step={1}
              value={form.minimumStock}
              onChange={(e) => set('minimumStock', e.target.value)}
            />
          </Field>
          <Field id="product-reorder" label="Reorder Qty">
            <TextInput
              id="product-reorder"
              type="number"
              min={0}
              step={1}
              value={form.reorderQuantity}
              onChange={(e) => set('reorderQuantity', e.target.value)}
            />
          </Field>
          <label className="product-form__check product-form__wide">
            <input type="checkbox" checked={form.isNarcotic} onChange={(e) => set('isNarcotic', e.target.checked)} />
            Mark as narcotic / controlled substance
          </label>
        </div>
        <div className="product-form__actions">
          <Button variant="secondary" onClick={closeForm} disabled={saving}>
            Cancel
          </Button>
          <Button type="submit" disabled={saving}>
            {saving && <Spinner size={14} />} Save Product
          </Button>
        </div>
      </form>
    );
  } else if (selected) {
    detail = (
      <div className="product-detail">
        <div className="product-detail__head">
          <div>
            <h2>{selected.name}</h2>
            <p>{productSubtitle(selected)}</p>
          </div>
          <Button variant="secondary" size="sm" onClick={() => openEdit(selected)}>
            Edit
          </Button>
        </div>
        <Card>
          <dl className="product-facts">
            <div>
              <dt>Current Stock</dt>
              <dd>{figure(selected.currentStock)}</dd>
            </div>
            <div>
              <dt>GST %</dt>
              <dd>{selected.gstPercent}</dd>
            </div>
            <div>
              <dt>Units / Pack</dt>
              <dd>{selected.unitsPerPack}</dd>
            </div>
            <div>
              <dt>HSN</dt>
              <dd>{selected.hsnCode ?? '—'}</dd>
            </div>
            <div>
              <dt>Minimum Stock</dt>
              <dd>{selected.minimumStock}</dd>
            </div>
            <div>
              <dt>Reorder Qty</dt>
              <dd>{selected.reorderQuantity ?? '—'}</dd>
            </div>
          </dl>
        </Card>
        <Card title="Regulatory">
          <div className="product-detail__badges">
            {selected.drugSchedule ? (
              <Badge variant="info">Schedule {selected.drugSchedule}</Badge>
            ) : (
              <Badge variant="neutral">No schedule tag</Badge>
            )}
            {selected.isNarcotic ? (
              <Badge variant="warning">Narcotic flagged</Badge>
            ) : (
              <Badge variant="neutral">Not narcotic</Badge>
            )}
          </div>
        </Card>
      </div>
    );
  } else {
    detail = <p className="product-detail__none">Select a product or create a new one.</p>;
  }

  return (
    <ListDetailLayout className="products-page" header={header} detail={detail} detailWidth={380}>
      {list}
    </ListDetailLayout>
  );
}

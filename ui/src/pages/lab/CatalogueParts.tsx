// The pieces the catalogue editors of Settings → Lab Setup share (lab tests, X-ray and USG
// studies): the frame with its strips, the item lists, the new item's fields and the price.
import type { Dispatch, ReactNode, SetStateAction } from 'react';
import { AlertCircle, type LucideIcon } from 'lucide-react';
import { NoticeStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { NAME_MAX_CHARS } from '../../lib/textLimits';

export interface CatalogueFrameProps {
  icon: LucideIcon;
  title: string;
  hint: ReactNode;
  error: string | null;
  success: string | null;
  /** The lists and the new item's card. */
  left: ReactNode;
  /** The selected item. */
  right: ReactNode;
}

/** The editor's frame: its title and hint, the error or success strip, the two columns. */
export function CatalogueFrame({ icon: Icon, title, hint, error, success, left, right }: CatalogueFrameProps) {
  return (
    <div className="dx-setup">
      <div className="dx-setup__intro">
        <Icon size={18} aria-hidden="true" />
        <div>
          <p className="dx-setup__title">{title}</p>
          <p className="settings-hint">{hint}</p>
        </div>
      </div>
      {error ? (
        <div className="dx-setup__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      ) : (
        success && <NoticeStrip>{success}</NoticeStrip>
      )}
      <div className="dx-setup__grid">
        <div className="dx-setup__left">{left}</div>
        <div className="dx-setup__right">{right}</div>
      </div>
    </div>
  );
}

export interface CatalogueListProps<T extends { id: string; name: string }> {
  items: readonly T[];
  selectedId: string;
  onSelect: (id: string) => void;
  /** Shown after an item's name (a badge). */
  extra?: (item: T) => ReactNode;
}

export function CatalogueList<T extends { id: string; name: string }>({
  items,
  selectedId,
  onSelect,
  extra,
}: CatalogueListProps<T>) {
  return (
    <ul className="dx-catalogue">
      {items.map((item) => (
        <li key={item.id}>
          <button
            type="button"
            className={`dx-catalogue__item${item.id === selectedId ? ' dx-catalogue__item--selected' : ''}`}
            onClick={() => onSelect(item.id)}
          >
            <span>{item.name}</span>
            {extra?.(item)}
          </button>
        </li>
      ))}
    </ul>
  );
}

export interface NewItemForm {
  name: string;
  category: string;
  price: string;
}

export interface NewItemFieldsProps<F extends NewItemForm> {
  /** Start of the three inputs' ids: `${idPrefix}Name`, `…Category`, `…Price`. */
  idPrefix: string;
  /** "Test", "Study". */
  noun: string;
  namePlaceholder: string;
  form: F;
  setForm: Dispatch<SetStateAction<F>>;
}

/** The name, category and default price of a new custom item. */
export function NewItemFields<F extends NewItemForm>({
  idPrefix,
  noun,
  namePlaceholder,
  form,
  setForm,
}: NewItemFieldsProps<F>) {
  return (
    <>
      <Field id={`${idPrefix}Name`} label={`${noun} Name`}>
        <TextInput
          id={`${idPrefix}Name`}
          placeholder={namePlaceholder}
          maxLength={NAME_MAX_CHARS}
          value={form.name}
          onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))}
        />
      </Field>
      <Field id={`${idPrefix}Category`} label="Category">
        <TextInput
          id={`${idPrefix}Category`}
          placeholder="Optional"
          maxLength={NAME_MAX_CHARS}
          value={form.category}
          onChange={(e) => setForm((f) => ({ ...f, category: e.target.value }))}
        />
      </Field>
      <Field id={`${idPrefix}Price`} label="Default Price">
        <TextInput
          id={`${idPrefix}Price`}
          type="number"
          placeholder="0"
          value={form.price}
          onChange={(e) => setForm((f) => ({ ...f, price: e.target.value }))}
        />
      </Field>
    </>
  );
}

export interface CatalogueItemHeadProps {
  name: string;
  category: string | null;
  /** The Built-in badge, or the item's own action. */
  aside: ReactNode;
}

export function CatalogueItemHead({ name, category, aside }: CatalogueItemHeadProps) {
  return (
    <div className="dx-detail__head">
      <div>
        <p className="dx-detail__name">{name}</p>
        <p className="settings-hint">{category || 'Uncategorized'}</p>
      </div>
      {aside}
    </div>
  );
}

export interface PriceEditorProps {
  id: string;
  price: string;
  onPriceChange: (price: string) => void;
  onSave: () => void;
  disabled: boolean;
  /** Shows the spinner while the price is saved. */
  saving?: boolean;
}

/** The selected item's default price with its Save Price button. */
export function PriceEditor({ id, price, onPriceChange, onSave, disabled, saving = false }: PriceEditorProps) {
  return (
    <div className="dx-price">
      <Field id={id} label="Default Price">
        <TextInput
          id={id}
          type="number"
          min={0}
          step={0.01}
          placeholder="0"
          value={price}
          onChange={(e) => onPriceChange(e.target.value)}
        />
      </Field>
      <Button variant="secondary" onClick={onSave} disabled={disabled}>
        {saving && <Spinner size={14} />}
        Save Price
      </Button>
    </div>
  );
}

import { useCallback, useEffect, useState } from 'react';
import { AlertCircle, Radiation, Waves } from 'lucide-react';
import { NoticeStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import {
  createStudyTemplate,
  listStudyTemplates,
  updateStudyTemplatePrice,
  type ImagingKind,
  type StudyTemplate,
} from '../../lib/commands/imaging';
import { errorText } from '../../lib/invoke';
import { checkedPrice, newItemPrice } from './catalogueRules';

const CAPTIONS: Record<ImagingKind, string> = { xray: 'Manage X-Ray Studies', usg: 'Manage USG Studies' };

/** Settings → Lab Setup → Manage X-Ray Tests / Manage USG Tests: study prices and custom studies. */
export function ManageStudies({ kind }: { kind: ImagingKind }) {
  const [studies, setStudies] = useState<StudyTemplate[]>([]);
  const [selectedId, setSelectedId] = useState('');
  const [price, setPrice] = useState('');
  const [form, setForm] = useState({ name: '', category: '', price: '0' });
  const [busy, setBusy] = useState({ saving: false, creating: false });
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const Icon = kind === 'xray' ? Radiation : Waves;

  const loadList = useCallback(async () => {
    try {
      setStudies(await listStudyTemplates(kind));
    } catch (err) {
      setError(errorText(err));
    }
  }, [kind]);
  useEffect(() => {
    void loadList();
  }, [loadList]);

  const selected = studies.find((s) => s.id === selectedId) ?? null;
  // The draft follows the selected study whenever the selection or the list changes.
  useEffect(() => {
    setPrice(selected ? String(selected.defaultPrice) : '');
  }, [selected]);

  const savePrice = async () => {
    if (!selected || busy.saving) return;
    setError(null);
    setSuccess(null);
    const value = checkedPrice(price);
    if (value === null) {
      setError('Enter a valid study price.');
      return;
    }
    setBusy((b) => ({ ...b, saving: true }));
    try {
      await updateStudyTemplatePrice(kind, selected.id, value);
      await loadList();
      setSuccess('Study price updated.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, saving: false }));
    }
  };

  const create = async () => {
    if (busy.creating) return;
    setError(null);
    const name = form.name.trim();
    if (!name) {
      setError('Study name is required.');
      return;
    }
    setBusy((b) => ({ ...b, creating: true }));
    try {
      const created = await createStudyTemplate(kind, {
        name,
        category: form.category.trim() || null,
        defaultPrice: newItemPrice(form.price),
      });
      setForm({ name: '', category: '', price: '0' });
      await loadList();
      setSelectedId(created.id);
      setSuccess('Custom study created.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, creating: false }));
    }
  };

  const builtins = studies.filter((s) => s.isBuiltin);
  const customs = studies.filter((s) => !s.isBuiltin);
  const list = (items: StudyTemplate[]) => (
    <ul className="dx-catalogue">
      {items.map((s) => (
        <li key={s.id}>
          <button
            type="button"
            className={`dx-catalogue__item${s.id === selectedId ? ' dx-catalogue__item--selected' : ''}`}
            onClick={() => setSelectedId(s.id)}
          >
            <span>{s.name}</span>
          </button>
        </li>
      ))}
    </ul>
  );

  return (
    <div className="dx-setup">
      <div className="dx-setup__intro">
        <Icon size={18} aria-hidden="true" />
        <div>
          <p className="dx-setup__title">{CAPTIONS[kind]}</p>
          <p className="settings-hint">
            Edit the price of a built-in study, or add a custom one. There are no reference values or results here -- just the
            order/billing catalog.
          </p>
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
        <div className="dx-setup__left">
          <Card title="Built-in Studies">{list(builtins)}</Card>
          {customs.length > 0 && <Card title="Custom Studies">{list(customs)}</Card>}
          <Card title="New Custom Study">
            <Field id={`new${kind}StudyName`} label="Study Name">
              <TextInput
                id={`new${kind}StudyName`}
                placeholder="e.g. HSG"
                value={form.name}
                onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))}
              />
            </Field>
            <Field id={`new${kind}StudyCategory`} label="Category">
              <TextInput
                id={`new${kind}StudyCategory`}
                placeholder="Optional"
                value={form.category}
                onChange={(e) => setForm((f) => ({ ...f, category: e.target.value }))}
              />
            </Field>
            <Field id={`new${kind}StudyPrice`} label="Default Price">
              <TextInput
                id={`new${kind}StudyPrice`}
                type="number"
                placeholder="0"
                value={form.price}
                onChange={(e) => setForm((f) => ({ ...f, price: e.target.value }))}
              />
            </Field>
            <Button fullWidth onClick={() => void create()} disabled={busy.creating}>
              {busy.creating && <Spinner size={14} />}
              Create Study
            </Button>
          </Card>
        </div>
        <div className="dx-setup__right">
          {!selected ? (
            <Card>
              <p className="dx-setup__placeholder">Select a study to edit its price.</p>
            </Card>
          ) : (
            <Card>
              <div className="dx-detail__head">
                <div>
                  <p className="dx-detail__name">{selected.name}</p>
                  <p className="settings-hint">{selected.category || 'Uncategorized'}</p>
                </div>
                {selected.isBuiltin && <Badge variant="neutral">Built-in</Badge>}
              </div>
              <div className="dx-price">
                <Field id={`${kind}StudyPrice`} label="Default Price">
                  <TextInput
                    id={`${kind}StudyPrice`}
                    type="number"
                    min={0}
                    step={0.01}
                    placeholder="0"
                    value={price}
                    onChange={(e) => setPrice(e.target.value)}
                  />
                </Field>
                <Button
                  variant="secondary"
                  onClick={() => void savePrice()}
                  disabled={Number(price) === selected.defaultPrice || busy.saving}
                >
                  {busy.saving && <Spinner size={14} />}
                  Save Price
                </Button>
              </div>
            </Card>
          )}
        </div>
      </div>
    </div>
  );
}

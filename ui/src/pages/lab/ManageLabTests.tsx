import { useState } from 'react';
import { ArrowDown, ArrowUp, FlaskConical, Plus, Trash2 } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { TextInput, textAreaClass } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import {
  createLabTemplate,
  deleteLabTemplate,
  getLabTemplate,
  listLabTemplates,
  reorderLabTemplateFields,
  updateLabTemplatePrice,
  updateTemplateFieldReference,
  type LabFieldType,
  type LabTemplateDetail,
  type LabTemplateSummary,
} from '../../lib/commands/labTemplates';
import { askConfirm } from '../../lib/confirm';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { CatalogueFrame, CatalogueItemHead, CatalogueList, NewItemFields, PriceEditor } from './CatalogueParts';
import { checkedPrice, newLabTestRequest, type NewTestRow } from './catalogueRules';
import { sameAmount, valueText } from '../../lib/money';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';

const FIELD_TYPES = [
  { id: 'numeric', name: 'Numeric' },
  { id: 'text', name: 'Text' },
];

const emptyRow = (): NewTestRow => ({ name: '', unit: '', range: '', type: 'numeric' });

/** Settings → Lab Setup → Manage Lab Tests: reference values, prices, order and custom tests. */
export function ManageLabTests() {
  const [selectedId, setSelectedId] = useState('');
  const [ranges, setRanges] = useState<Record<string, string>>({});
  const [price, setPrice] = useState('');
  const [form, setForm] = useState({ name: '', category: '', price: '0', rows: [emptyRow()] });
  const [busy, setBusy] = useState({ creating: false, deleting: false, reordering: false });
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);

  const clearStrips = () => {
    setError(null);
    setSuccess(null);
  };

  const catalogue = useLatestAnswer(() => listLabTemplates(), [], {
    initial: [] as LabTemplateSummary[],
    keepOnFailure: true,
    onError: setError,
  });
  const templates = catalogue.value;
  const loadList = catalogue.reloadAndWait;

  // The form's drafts follow the test shown.
  const fill = (d: LabTemplateDetail) => {
    setRanges(Object.fromEntries(d.fields.map((f) => [f.id, f.referenceRange ?? ''])));
    setPrice(valueText(d.template.defaultPrice));
  };

  const detailAnswer = useLatestAnswer(() => getLabTemplate(selectedId), [selectedId], {
    enabled: selectedId !== '',
    keepOnFailure: true,
    onAnswer: fill,
    onError: setError,
  });
  const detail = detailAnswer.value;
  const setDetail = detailAnswer.setValue;
  const detailLoading = detailAnswer.loading;

  const show = (d: LabTemplateDetail) => {
    setDetail(d);
    fill(d);
  };

  const select = (id: string) => {
    setDetail(null);
    // The test shown already is read again.
    if (id === selectedId) detailAnswer.reload();
    else setSelectedId(id);
  };

  const savePrice = async () => {
    if (!detail) return;
    clearStrips();
    const value = checkedPrice(price);
    if (value === null) {
      setError('Enter a valid test price.');
      return;
    }
    try {
      show(await updateLabTemplatePrice(detail.template.id, value));
      await loadList();
      setSuccess('Test price updated.');
    } catch (err) {
      setError(errorText(err));
    }
  };

  const saveRange = async (fieldId: string) => {
    if (!detail) return;
    clearStrips();
    const text = (ranges[fieldId] ?? '').trim();
    try {
      await updateTemplateFieldReference(fieldId, text ? text : null);
      await detailAnswer.reloadAndWait();
      setSuccess('Reference range updated.');
    } catch (err) {
      setError(errorText(err));
    }
  };

  const move = async (index: number, delta: number) => {
    if (!detail || busy.reordering) return;
    const ids = detail.fields.map((f) => f.id);
    const other = index + delta;
    if (other < 0 || other >= ids.length) return;
    [ids[index], ids[other]] = [ids[other], ids[index]];
    clearStrips();
    setBusy((b) => ({ ...b, reordering: true }));
    try {
      show(await reorderLabTemplateFields(detail.template.id, ids));
      setSuccess('Parameter order updated.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, reordering: false }));
    }
  };

  const remove = async () => {
    if (!detail || busy.deleting) return;
    if (!(await askConfirm(`Delete custom test "${detail.template.name}"?`))) return;
    clearStrips();
    setBusy((b) => ({ ...b, deleting: true }));
    try {
      await deleteLabTemplate(detail.template.id);
      setSelectedId('');
      setDetail(null);
      setRanges({});
      setPrice('');
      await loadList();
      setSuccess('Custom test deleted.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, deleting: false }));
    }
  };

  const create = async () => {
    if (busy.creating) return;
    clearStrips();
    const request = newLabTestRequest(form, templates);
    if (typeof request === 'string') {
      setError(request);
      return;
    }
    setBusy((b) => ({ ...b, creating: true }));
    try {
      const created = await createLabTemplate(request);
      setForm({ name: '', category: '', price: '0', rows: [emptyRow()] });
      await loadList();
      setSelectedId(created.template.id);
      show(created);
      setSuccess('Custom test created.');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy((b) => ({ ...b, creating: false }));
    }
  };

  const setRow = (i: number, patch: Partial<NewTestRow>) =>
    setForm((f) => ({ ...f, rows: f.rows.map((r, n) => (n === i ? { ...r, ...patch } : r)) }));

  const builtins = templates.filter((t) => t.isBuiltin);
  const customs = templates.filter((t) => !t.isBuiltin);
  const priceChanged = detail !== null && !sameAmount(price, detail.template.defaultPrice);

  const list = (items: LabTemplateSummary[], badges: boolean) => (
    <CatalogueList
      items={items}
      selectedId={selectedId}
      onSelect={select}
      extra={(t) => badges && t.reportType === 'freetext' && <Badge variant="neutral">Free-text</Badge>}
    />
  );

  return (
    <CatalogueFrame
      icon={FlaskConical}
      title="Manage Lab Tests"
      hint="Edit reference values on the built-in panels, or create a custom test with its own parameters."
      error={error}
      success={success}
      left={
        <>
          <Card title="Built-in Tests">{list(builtins, true)}</Card>
          {customs.length > 0 && <Card title="Custom Tests">{list(customs, false)}</Card>}
          <Card title="New Custom Test">
            <NewItemFields
              idPrefix="newLabTest"
              noun="Test"
              namePlaceholder="e.g. Lipid Profile"
              form={form}
              setForm={setForm}
            />
            <div className="dx-newrows">
              {form.rows.map((row, i) => (
                <div key={i} className="dx-newrow">
                  <div className="dx-newrow__head">
                    <TextInput
                      aria-label="Parameter name"
                      placeholder="Parameter name"
                      maxLength={NAME_MAX_CHARS}
                      value={row.name}
                      onChange={(e) => setRow(i, { name: e.target.value })}
                    />
                    <button
                      type="button"
                      className="dx-icon-button"
                      aria-label="Remove parameter"
                      onClick={() => setForm((f) => ({ ...f, rows: f.rows.filter((_, n) => n !== i) }))}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                    </button>
                  </div>
                  <div className="dx-newrow__grid">
                    <TextInput
                      aria-label="Unit"
                      placeholder="Unit"
                      maxLength={NAME_MAX_CHARS}
                      value={row.unit}
                      onChange={(e) => setRow(i, { unit: e.target.value })}
                    />
                    <TextInput
                      aria-label="Reference range"
                      placeholder="Reference range"
                      maxLength={NOTE_MAX_CHARS}
                      value={row.range}
                      onChange={(e) => setRow(i, { range: e.target.value })}
                    />
                    <Combobox
                      ariaLabel="Type"
                      options={FIELD_TYPES}
                      value={row.type}
                      onChange={(id) => setRow(i, { type: (id === 'text' ? 'text' : 'numeric') as LabFieldType })}
                      size="sm"
                    />
                  </div>
                </div>
              ))}
              <Button
                variant="ghost"
                size="sm"
                onClick={() => setForm((f) => ({ ...f, rows: [...f.rows, emptyRow()] }))}
              >
                <Plus size={14} aria-hidden="true" /> Add parameter
              </Button>
            </div>
            <Button fullWidth onClick={() => void create()} disabled={busy.creating}>
              {busy.creating && <Spinner size={14} />}
              Create Test
            </Button>
          </Card>
        </>
      }
      right={
        !selectedId ? (
          <Card>
            <p className="dx-setup__placeholder">Select a test to view or edit its reference values.</p>
          </Card>
        ) : detailLoading && !detail ? (
          <Card>
            <p className="dx-setup__placeholder">
              <Spinner size={14} /> Loading test
            </p>
          </Card>
        ) : detail ? (
          <Card>
            <CatalogueItemHead
              name={detail.template.name}
              category={detail.template.category}
              aside={
                detail.template.isBuiltin ? (
                  <Badge variant="neutral">Built-in</Badge>
                ) : (
                  <Button variant="secondary" size="sm" onClick={() => void remove()} disabled={busy.deleting}>
                    {busy.deleting ? (
                      <Spinner size={14} />
                    ) : (
                      <Trash2 size={14} aria-hidden="true" className="dx-danger-icon" />
                    )}
                    <span className="dx-danger-text">Delete Test</span>
                  </Button>
                )
              }
            />
            <PriceEditor
              id="labTestPrice"
              price={price}
              onPriceChange={setPrice}
              onSave={() => void savePrice()}
              disabled={!priceChanged}
            />
            {detail.template.reportType === 'freetext' ? (
              <p className="settings-hint">
                This is a free-text report (blank notes field) — it has no structured parameters or reference values.
              </p>
            ) : (
              <table className="dx-params">
                <thead>
                  <tr>
                    <th>Parameter</th>
                    <th>Unit</th>
                    <th>Reference Range</th>
                    <th className="dx-params__order">Order</th>
                  </tr>
                </thead>
                <tbody>
                  {detail.fields.map((f, i) => (
                    <tr key={f.id}>
                      <td>{f.fieldName}</td>
                      <td>{f.unit || '—'}</td>
                      <td>
                        <textarea
                          className={textAreaClass}
                          rows={2}
                          aria-label={`${f.fieldName} reference range`}
                          placeholder="e.g. Adult: 13–17\nChild: age-specific range"
                          maxLength={NOTE_MAX_CHARS}
                          value={ranges[f.id] ?? ''}
                          onChange={(e) => setRanges((r) => ({ ...r, [f.id]: e.target.value }))}
                          onBlur={() => void saveRange(f.id)}
                        />
                        <span className="k-sr-only">Reference range saves on blur</span>
                      </td>
                      <td className="dx-params__order">
                        <button
                          type="button"
                          className="dx-icon-button"
                          aria-label={`Move ${f.fieldName} up`}
                          disabled={i === 0 || busy.reordering}
                          onClick={() => void move(i, -1)}
                        >
                          <ArrowUp size={14} aria-hidden="true" />
                        </button>
                        <button
                          type="button"
                          className="dx-icon-button"
                          aria-label={`Move ${f.fieldName} down`}
                          disabled={i === detail.fields.length - 1 || busy.reordering}
                          onClick={() => void move(i, 1)}
                        >
                          <ArrowDown size={14} aria-hidden="true" />
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </Card>
        ) : null
      }
    />
  );
}

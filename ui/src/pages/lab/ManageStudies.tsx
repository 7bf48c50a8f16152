import { useEffect, useState } from 'react';
import { Radiation, Waves } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Spinner } from '../../components/Spinner';
import {
  createStudyTemplate,
  listStudyTemplates,
  updateStudyTemplatePrice,
  type ImagingKind,
  type StudyTemplate,
} from '../../lib/commands/imaging';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { CatalogueFrame, CatalogueItemHead, CatalogueList, NewItemFields, PriceEditor } from './CatalogueParts';
import { checkedPrice, newItemPrice } from './catalogueRules';
import { sameAmount } from '../../lib/money';

const CAPTIONS: Record<ImagingKind, string> = { xray: 'Manage X-Ray Studies', usg: 'Manage USG Studies' };

/** Settings → Lab Setup → Manage X-Ray Tests / Manage USG Tests: study prices and custom studies. */
export function ManageStudies({ kind }: { kind: ImagingKind }) {
  const [selectedId, setSelectedId] = useState('');
  const [price, setPrice] = useState('');
  const [form, setForm] = useState({ name: '', category: '', price: '0' });
  const [busy, setBusy] = useState({ saving: false, creating: false });
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const Icon = kind === 'xray' ? Radiation : Waves;

  const catalogue = useLatestAnswer(() => listStudyTemplates(kind), [kind], {
    initial: [] as StudyTemplate[],
    keepOnFailure: true,
    onError: setError,
  });
  const studies = catalogue.value;
  const loadList = catalogue.reloadAndWait;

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
    <CatalogueList items={items} selectedId={selectedId} onSelect={setSelectedId} />
  );

  return (
    <CatalogueFrame
      icon={Icon}
      title={CAPTIONS[kind]}
      hint="Edit the price of a built-in study, or add a custom one. There are no reference values or results here -- just the order/billing catalog."
      error={error}
      success={success}
      left={
        <>
          <Card title="Built-in Studies">{list(builtins)}</Card>
          {customs.length > 0 && <Card title="Custom Studies">{list(customs)}</Card>}
          <Card title="New Custom Study">
            <NewItemFields
              idPrefix={`new${kind}Study`}
              noun="Study"
              namePlaceholder="e.g. HSG"
              form={form}
              setForm={setForm}
            />
            <Button fullWidth onClick={() => void create()} disabled={busy.creating}>
              {busy.creating && <Spinner size={14} />}
              Create Study
            </Button>
          </Card>
        </>
      }
      right={
        !selected ? (
          <Card>
            <p className="dx-setup__placeholder">Select a study to edit its price.</p>
          </Card>
        ) : (
          <Card>
            <CatalogueItemHead
              name={selected.name}
              category={selected.category}
              aside={selected.isBuiltin && <Badge variant="neutral">Built-in</Badge>}
            />
            <PriceEditor
              id={`${kind}StudyPrice`}
              price={price}
              onPriceChange={setPrice}
              onSave={() => void savePrice()}
              disabled={sameAmount(price, selected.defaultPrice) || busy.saving}
              saving={busy.saving}
            />
          </Card>
        )
      }
    />
  );
}

import { useEffect, useRef, useState } from 'react';
import {
  AlertCircle,
  Building2,
  Coins,
  MapPin,
  Package,
  Pencil,
  Phone,
  Plus,
  RefreshCw,
  Search,
  Trash2,
  X,
} from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { TextArea, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import {
  deleteSupplier,
  listSupplierRecentGrns,
  listSuppliersDirectory,
  saveSupplier,
  type SupplierDirectoryRow,
  type SupplierRecentGrnRow,
} from '../../lib/commands/suppliers';
import { formatShortDate } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { typedPhoneProblem } from '../../lib/phone';
import { useChangedElsewhere } from '../../lib/useChangedElsewhere';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useIdentityStore } from '../../stores/identity';
import { countLabel, grnCountText, grnStatusBadge, rupees, supplierStatus } from './supplierTexts';
import './suppliers.css';
import { isPositive, type Money } from '../../lib/money';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';

type PanelMode = 'idle' | 'add' | 'edit' | 'confirm_delete';

interface SupplierForm {
  name: string;
  phone: string;
  address: string;
  /** The `updatedAt` of the stored supplier the edit form was filled from; null when adding. */
  updatedAt: string | null;
}

const EMPTY_FORM: SupplierForm = { name: '', phone: '', address: '', updatedAt: null };

const positiveOrDash = (n: number, show: (n: number) => string) => (n > 0 ? show(n) : '—');
const amountOrDash = (amount: Money) => (isPositive(amount) ? rupees(amount) : '—');

export function SuppliersPage() {
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const organizationId = user?.organizationId ?? null;
  const identityReady = Boolean(user && facilityId);

  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<SupplierDirectoryRow | null>(null);
  const [mode, setMode] = useState<PanelMode>('idle');
  const [form, setForm] = useState<SupplierForm>(EMPTY_FORM);
  const [saving, setSaving] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);

  // Each keystroke asks again at once; only the answer to the latest question is shown, so a
  // slow answer to an earlier text never replaces a newer one.
  const directory = useLatestAnswer(
    () => listSuppliersDirectory(organizationId, facilityId, search.trim() === '' ? null : search.trim()),
    [search, organizationId, facilityId],
    {
      initial: [] as SupplierDirectoryRow[],
      enabled: identityReady,
      onAnswer: (rows) => setSelected((current) => (current ? (rows.find((r) => r.id === current.id) ?? null) : null)),
    },
  );
  const { value: suppliers, loading: listLoading, error: pageError } = directory;
  // A save refused as changed in another window: the form stays as typed, and the directory reads
  // the stored supplier for when it is opened again.
  const stale = useChangedElsewhere({ reread: directory.reloadAndWait, show: setFormError });

  // The latest GRNs follow the selection; an answer for an earlier selection is dropped. A
  // failure leaves the list empty and shows nothing.
  const { value: recent, loading: recentLoading } = useLatestAnswer(
    () => listSupplierRecentGrns(selected!.id, organizationId, facilityId),
    [selected, organizationId, facilityId],
    {
      initial: [] as SupplierRecentGrnRow[],
      enabled: Boolean(selected) && identityReady,
      onError: (text) => console.error(text),
    },
  );

  useEffect(() => {
    if (mode !== 'add' && mode !== 'edit') return;
    const timer = window.setTimeout(() => nameRef.current?.focus(), 50);
    return () => window.clearTimeout(timer);
  }, [mode]);

  const openAdd = () => {
    setForm(EMPTY_FORM);
    setFormError(null);
    setMode('add');
  };
  const openEdit = () => {
    if (!selected) return;
    stale.release();
    setForm({
      name: selected.name,
      phone: selected.phone ?? '',
      address: selected.address ?? '',
      updatedAt: selected.updatedAt ?? null,
    });
    setFormError(null);
    setMode('edit');
  };
  const cancelForm = () => {
    setForm(EMPTY_FORM);
    setFormError(null);
    setMode('idle');
  };
  const choose = (row: SupplierDirectoryRow) => {
    setSelected(row);
    if (mode !== 'add') setMode('idle');
  };

  const save = async () => {
    if (saving || !user || !facilityId) return;
    if (form.name.trim() === '') {
      setFormError('Name is required.');
      return;
    }
    const phoneProblem = typedPhoneProblem(form.phone);
    if (phoneProblem) {
      setFormError(phoneProblem);
      return;
    }
    setSaving(true);
    setFormError(null);
    const editing = mode === 'edit';
    try {
      const saved = await saveSupplier({
        id: editing ? (selected?.id ?? null) : null,
        name: form.name.trim(),
        phone: form.phone.trim() === '' ? null : form.phone.trim(),
        address: form.address.trim() === '' ? null : form.address.trim(),
        organizationId,
        facilityId,
        userId: user.id,
        // A save over a change made meanwhile in another window is refused, not written over it.
        updatedAt: editing ? form.updatedAt : null,
      });
      // The saved supplier at once, so an Edit started before the list is back (or when it
      // could not be read) starts from this save.
      stale.release();
      directory.setValue((rows) => rows.map((r) => (r.id === saved.id ? saved : r)));
      setSelected((current) => (current?.id === saved.id ? saved : current));
      await directory.reloadAndWait();
      setMode('idle');
    } catch (err) {
      if (!(await stale.refused(editing ? selected?.id : null, err))) setFormError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (saving || !user || !selected) return;
    setSaving(true);
    setFormError(null);
    try {
      await deleteSupplier(selected.id, user.id);
      setSelected(null);
      setMode('idle');
      await directory.reloadAndWait();
    } catch (err) {
      setFormError(errorText(err));
      setMode('edit');
    } finally {
      setSaving(false);
    }
  };

  let body;
  if (listLoading && suppliers.length === 0) {
    body = (
      <div className="suppliers-empty">
        <Spinner size={16} /> Loading
      </div>
    );
  } else if (suppliers.length === 0) {
    body = (
      <div className="suppliers-empty suppliers-empty--large">
        <Building2 size={28} aria-hidden="true" />
        {search !== '' ? (
          <p>No suppliers match your search</p>
        ) : (
          <>
            <p>No suppliers yet</p>
            <p className="suppliers-empty__hint">Click "Add Supplier" to create the first one.</p>
          </>
        )}
      </div>
    );
  } else {
    body = suppliers.map((s) => (
      <button
        key={s.id}
        type="button"
        className={cx('k-pick-row supplier-row', selected?.id === s.id && 'k-pick-row--selected')}
        onClick={() => choose(s)}
        aria-pressed={selected?.id === s.id}
      >
        <span className="supplier-row__name">
          <strong>{s.name}</strong>
          <span className="supplier-row__sub">Lifetime business {rupees(s.totalBusinessValue)}</span>
        </span>
        <span className="supplier-row__contact">
          {s.phone || s.address ? (
            <>
              {s.phone && (
                <span className="supplier-row__line">
                  <Phone size={12} aria-hidden="true" /> {s.phone}
                </span>
              )}
              {s.address && (
                <span className="supplier-row__line">
                  <MapPin size={12} aria-hidden="true" /> {s.address}
                </span>
              )}
            </>
          ) : (
            '—'
          )}
        </span>
        <span className="supplier-row__num">{rupees(s.totalBusinessValue)}</span>
        <span className={cx('supplier-row__num', isPositive(s.pendingDues) && 'supplier-row__num--due')}>
          {amountOrDash(s.pendingDues)}
        </span>
        <span className="supplier-row__num">{positiveOrDash(s.pendingInformedOrders, String)}</span>
        <span className="supplier-row__num">{positiveOrDash(s.purchaseCount, String)}</span>
        <span className="supplier-row__num">{s.lastPurchaseDate ? formatShortDate(s.lastPurchaseDate) : '—'}</span>
      </button>
    ));
  }

  let panel;
  if (mode === 'add' || mode === 'edit') {
    panel = (
      <div className="supplier-panel">
        <div className="supplier-panel__head">
          <h2>{mode === 'add' ? 'New Supplier' : 'Edit Supplier'}</h2>
          <Button variant="ghost" size="sm" onClick={cancelForm} aria-label="Close">
            <X size={16} />
          </Button>
        </div>
        <Card>
          <form
            className="supplier-form"
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <label className="supplier-form__field">
              <SectionLabel>Name *</SectionLabel>
              <TextInput
                ref={nameRef}
                maxLength={NAME_MAX_CHARS}
                value={form.name}
                placeholder="e.g. Sri Venkateswara Pharma Distributors"
                onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))}
              />
            </label>
            <label className="supplier-form__field">
              <SectionLabel>Phone</SectionLabel>
              <TextInput
                maxLength={NAME_MAX_CHARS}
                value={form.phone}
                placeholder="e.g. 9876543210"
                onChange={(e) => setForm((f) => ({ ...f, phone: e.target.value }))}
              />
            </label>
            <label className="supplier-form__field">
              <SectionLabel>Address</SectionLabel>
              <TextArea
                rows={3}
                className="supplier-form__address"
                maxLength={NOTE_MAX_CHARS}
                value={form.address}
                placeholder="Street, city, pincode"
                onChange={(e) => setForm((f) => ({ ...f, address: e.target.value }))}
              />
            </label>
            {formError && <AlertStrip>{formError}</AlertStrip>}
            <div className="supplier-form__actions">
              <Button type="submit" fullWidth disabled={saving || form.name.trim() === ''}>
                {saving && <Spinner size={14} />} {mode === 'add' ? 'Create' : 'Save'}
              </Button>
              <Button variant="secondary" onClick={cancelForm} disabled={saving}>
                Cancel
              </Button>
            </div>
          </form>
        </Card>
        {mode === 'edit' && selected && (
          <Card title="Danger Zone" className="supplier-danger">
            {selected.purchaseCount > 0 ? (
              <p className="supplier-danger__text">
                This supplier has {grnCountText(selected.purchaseCount)} and cannot be deleted.
              </p>
            ) : (
              <Button variant="danger" size="sm" disabled={saving} onClick={() => setMode('confirm_delete')}>
                <Trash2 size={14} /> Delete Supplier
              </Button>
            )}
          </Card>
        )}
      </div>
    );
  } else if (mode === 'confirm_delete' && selected) {
    panel = (
      <div className="supplier-panel">
        <div className="supplier-panel__head">
          <h2>Confirm Delete</h2>
          <Button variant="ghost" size="sm" onClick={() => setMode('edit')} aria-label="Close">
            <X size={16} />
          </Button>
        </div>
        <Card>
          <p className="supplier-confirm__text">
            Delete <strong>{selected.name}</strong>? This cannot be undone.
          </p>
          {formError && <AlertStrip>{formError}</AlertStrip>}
          <div className="supplier-form__actions">
            <Button variant="danger" fullWidth disabled={saving} onClick={() => void remove()}>
              {saving && <Spinner size={14} />} Yes, Delete
            </Button>
            <Button variant="secondary" onClick={() => setMode('edit')}>
              Cancel
            </Button>
          </div>
        </Card>
      </div>
    );
  } else if (selected) {
    const status = supplierStatus(selected);
    panel = (
      <div className="supplier-panel">
        <div className="supplier-panel__head">
          <div className="supplier-panel__title">
            <SectionLabel>Supplier</SectionLabel>
            <h2 title={selected.name}>{selected.name}</h2>
          </div>
          <Button variant="secondary" size="sm" onClick={openEdit}>
            <Pencil size={14} /> Edit
          </Button>
        </div>
        <Card>
          <div className="supplier-tiles">
            <div className="supplier-tile">
              <Coins size={16} aria-hidden="true" />
              <span className="supplier-tile__label">Business</span>
              <span className="supplier-tile__value">{rupees(selected.totalBusinessValue)}</span>
            </div>
            <div className="supplier-tile">
              <AlertCircle size={16} aria-hidden="true" />
              <span className="supplier-tile__label">Pending Dues</span>
              <span
                className={cx('supplier-tile__value', isPositive(selected.pendingDues) && 'supplier-tile__value--due')}
              >
                {amountOrDash(selected.pendingDues)}
              </span>
            </div>
            <div className="supplier-tile">
              <Package size={16} aria-hidden="true" />
              <span className="supplier-tile__label">Open Orders</span>
              <span className="supplier-tile__value">{positiveOrDash(selected.pendingInformedOrders, String)}</span>
            </div>
          </div>
          <div className="supplier-contact">
            {selected.phone || selected.address ? (
              <>
                {selected.phone && (
                  <p>
                    <Phone size={14} aria-hidden="true" /> {selected.phone}
                  </p>
                )}
                {selected.address && (
                  <p className="supplier-contact__address">
                    <MapPin size={14} aria-hidden="true" /> {selected.address}
                  </p>
                )}
              </>
            ) : (
              <p className="k-muted">No contact details on file.</p>
            )}
          </div>
        </Card>
        <Card>
          <div className="supplier-grn-figures">
            <div>
              <SectionLabel>Total GRNs</SectionLabel>
              <span className="supplier-grn-figures__count">{selected.purchaseCount}</span>
            </div>
            <div>
              <SectionLabel>Last Purchase</SectionLabel>
              {selected.lastPurchaseDate ? (
                <span>{formatShortDate(selected.lastPurchaseDate)}</span>
              ) : (
                <span className="k-muted">Never</span>
              )}
            </div>
          </div>
          {selected.purchaseCount === 0 ? (
            <p className="k-muted supplier-grn-note">No purchases recorded yet.</p>
          ) : (
            <div className="supplier-grns">
              <SectionLabel>Last 5 GRNs</SectionLabel>
              {recentLoading ? (
                <div className="suppliers-empty">
                  <Spinner size={14} /> Loading recent GRNs
                </div>
              ) : recent.length === 0 ? (
                <p className="k-muted">No GRNs found for this supplier yet.</p>
              ) : (
                recent.map((g) => (
                  <div key={g.purchaseId} className="supplier-grn">
                    <div>
                      <strong>{g.grnNumber ?? g.invoiceNumber}</strong>
                      <span className="supplier-grn__sub">
                        Invoice {g.invoiceNumber} · {formatShortDate(g.invoiceDate)}
                      </span>
                    </div>
                    <div className="supplier-grn__right">
                      <Badge variant={grnStatusBadge(g).variant}>{grnStatusBadge(g).text}</Badge>
                      <span>{rupees(g.totalAmount)}</span>
                    </div>
                  </div>
                ))
              )}
            </div>
          )}
        </Card>
        <div>
          <Badge variant={status.variant}>{status.label}</Badge>
        </div>
      </div>
    );
  } else {
    panel = (
      <div className="suppliers-empty suppliers-empty--large">
        <Building2 size={28} aria-hidden="true" />
        <p>Select a supplier</p>
        <p className="suppliers-empty__hint">or add a new one</p>
      </div>
    );
  }

  return (
    <div className="k-split suppliers-page">
      {/* The suppliers are what a print from the browser puts on paper; the panel is left off. */}
      <section className="k-split__main suppliers-page__list print-page">
        <header className="k-split__head">
          <div>
            <h1>Suppliers</h1>
            <p className="suppliers-head__count">{countLabel(suppliers.length)}</p>
          </div>
          <div className="k-split__head-actions">
            <Button variant="secondary" size="sm" onClick={directory.reload} disabled={listLoading}>
              {listLoading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
            </Button>
            <Button size="sm" onClick={openAdd}>
              <Plus size={14} /> Add Supplier
            </Button>
          </div>
        </header>
        <div className="suppliers-search">
          <Search size={16} aria-hidden="true" />
          <TextInput
            value={search}
            placeholder="Search suppliers"
            aria-label="Search suppliers"
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        {pageError && (
          <div className="suppliers-error">
            <AlertStrip>{pageError}</AlertStrip>
          </div>
        )}
        <div className="suppliers-table print-page-body">
          <div className="suppliers-table__inner">
            <div className="suppliers-columns" aria-hidden="true">
              <SectionLabel>Name</SectionLabel>
              <SectionLabel>Phone / Address</SectionLabel>
              <SectionLabel className="suppliers-columns__num">Business</SectionLabel>
              <SectionLabel className="suppliers-columns__num">Pending Dues</SectionLabel>
              <SectionLabel className="suppliers-columns__num">Open Orders</SectionLabel>
              <SectionLabel className="suppliers-columns__num">GRNs</SectionLabel>
              <SectionLabel className="suppliers-columns__num">Last Purchase</SectionLabel>
            </div>
            <div className="suppliers-rows">{body}</div>
          </div>
        </div>
      </section>
      <aside className="k-split__panel suppliers-page__detail">{panel}</aside>
    </div>
  );
}

import { useEffect, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { Check, ClipboardList, RefreshCw } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { DateGroupedList } from '../../components/DateGroupedList';
import { Field, TextArea, TextInput } from '../../components/Field';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { cx } from '../../components/cx';
import { emptyPatientForm, MORE_PATIENTS_MATCH, patientFormError, type PatientForm } from '../../components/patients';
import { askConfirm } from '../../lib/confirm';
import { localTodayIso } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { composing, useTypedList, type ListKey } from '../../lib/useTypedList';
import { useTypedSearch } from '../../lib/useTypedSearch';
import { listPatients, lookupPatientByMrn, type PatientRecord } from '../../lib/commands/patients';
import {
  deleteSupplierOrder,
  listSupplierOrders,
  logSupplierDispatch,
  markOrderAsReceived,
  type SupplierOrderRow,
} from '../../lib/commands/pharmacyCatalog';
import { listSuppliers, type SupplierRow } from '../../lib/commands/suppliers';
import { useIdentityStore } from '../../stores/identity';
import {
  COMMUNICATION_MODES,
  contactInstant,
  displayCode,
  formatDeliveryDate,
  formatInstant,
  ORDER_TYPES,
  SPECIAL_ORDER,
  trimmedOrNull,
} from './supplierOrderTexts';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';
import './supplierOrders.css';
import { useSaveGuard } from '../../lib/saveGuard';

interface DispatchForm {
  orderType: string;
  supplierId: string;
  supplierName: string;
  supplierContactNumber: string;
  communicationMode: string;
  supplierContactPerson: string;
  orderDate: string;
  estimatedDeliveryDate: string;
  patientId: string | null;
  patientMrn: string;
  patientName: string;
  patientPhone: string;
  notes: string;
}

/** The patients the name look-up lists; one more asked tells that more match. */
const SUGGESTED_PATIENTS = 8;

/** Under the patient's name when a click in its suggestions dropped a key waiting for them. */
const NO_PATIENT_CHOSEN = 'No patient chosen: the click came before the suggestions.';

/** The order's refusal of a typed name and phone that several patients on file share. */
const SEVERAL_PATIENTS_MATCH = 'Several patients match this name and phone: choose one from the list.';

/**
 * The patient a special order names by a typed name alone, found on file by that name and phone
 * or registered with the order: held to the patient form's rules (a name and a phone, the
 * phone's digits as typed).
 */
const typedPatient = (form: DispatchForm): PatientForm => ({
  ...emptyPatientForm(form.patientName),
  phone: form.patientPhone,
});

const emptyForm = (supplierId = ''): DispatchForm => ({
  orderType: 'REGULAR_STOCK',
  supplierId,
  supplierName: '',
  supplierContactNumber: '',
  communicationMode: 'PHONE_CALL',
  supplierContactPerson: '',
  orderDate: localTodayIso(),
  estimatedDeliveryDate: '',
  patientId: null,
  patientMrn: '',
  patientName: '',
  patientPhone: '',
  notes: '',
});

type MrnStatus = 'idle' | 'searching' | 'found' | 'notfound';

export function SupplierOrdersPage() {
  const userId = useIdentityStore((s) => s.user?.id ?? '');
  const organizationId = useIdentityStore((s) => s.user?.organizationId ?? '');
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const ready = Boolean(userId && organizationId && facilityId);

  const [onlyOpen, setOnlyOpen] = useState(true);
  const [supplierFilter, setSupplierFilter] = useState('');
  const [saving, setSaving] = useState(false);
  const [markingId, setMarkingId] = useState<string | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [formNotice, setFormNotice] = useState<string | null>(null);
  const [form, setForm] = useState<DispatchForm>(() => emptyForm());
  // The form as the latest render drew it, for a key that acts when its answer comes.
  const formNow = useRef(form);
  formNow.current = form;
  const [mrnStatus, setMrnStatus] = useState<MrnStatus>('idle');
  const [lastMrn, setLastMrn] = useState('');
  const [suggestOpen, setSuggestOpen] = useState(false);
  // Why the order names no patient by the name typed (several on file match it), under the name.
  const [patientNote, setPatientNote] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const patientBoxRef = useRef<HTMLDivElement>(null);
  // The supplier chosen for a regular order, restored when the order type comes back to it.
  const regularSupplier = useRef('');

  const set = <K extends keyof DispatchForm>(key: K, value: DispatchForm[K]) =>
    setForm((f) => ({ ...f, [key]: value }));
  const special = form.orderType === SPECIAL_ORDER;

  // The suppliers of the form and the filter; the first is chosen for a regular order.
  const { value: suppliers, loading: suppliersLoading } = useLatestAnswer(
    () => listSuppliers(organizationId, facilityId),
    [organizationId, facilityId],
    {
      initial: [] as SupplierRow[],
      enabled: ready,
      keepOnFailure: true,
      onAnswer: (rows) => {
        if (rows.length) {
          setForm((f) => (f.supplierId || f.orderType === SPECIAL_ORDER ? f : { ...f, supplierId: rows[0].id }));
        }
      },
      onError: setListError,
    },
  );

  // The list's one strip also shows a failed mark or delete; a list that arrives clears it.
  const {
    value: orders,
    loading,
    reload: loadOrders,
  } = useLatestAnswer(
    () => listSupplierOrders({ organizationId, facilityId, supplierId: supplierFilter || null, onlyOpen }),
    [organizationId, facilityId, supplierFilter, onlyOpen],
    {
      initial: [] as SupplierOrderRow[],
      enabled: ready,
      onAnswer: () => setListError(null),
      onError: setListError,
    },
  );

  useEffect(() => {
    if (form.supplierId) regularSupplier.current = form.supplierId;
  }, [form.supplierId]);

  // Patient suggestions by name, 250 ms after the last change, while no patient is chosen; each
  // answer known by the name it answers, and a key pressed before it waits for it. One more than
  // is shown is kept, to tell that more match.
  const suggestName = special && !form.patientId ? form.patientName : null;
  const suggested = useTypedSearch(
    suggestName,
    (name) => listPatients(name).then((rows) => rows.slice(0, SUGGESTED_PATIENTS + 1)),
    { pauseMs: 250, minChars: 2 },
  );
  const suggestions = suggested.rows.slice(0, SUGGESTED_PATIENTS);
  const moreSuggested = suggested.rows.length > SUGGESTED_PATIENTS;
  const suggestLoading = suggested.searching;
  const suggestList = useTypedList<PatientRecord>({
    source: suggested.source,
    scope: suggested.scope,
    selectable: (rows) => rows.slice(0, SUGGESTED_PATIENTS),
    within: () => [patientBoxRef.current],
    droppedNote: NO_PATIENT_CHOSEN,
    nothingLead: 'No patient chosen',
  });
  const highlight = suggestList.highlight ?? 0;
  const setHighlight = suggestList.setHighlight;

  const supplierOptions = useMemo(() => suppliers.map((s) => ({ id: s.id, name: s.name })), [suppliers]);
  const filterOptions = useMemo(() => [{ id: '', name: 'All Suppliers' }, ...supplierOptions], [supplierOptions]);
  const openCount = orders.filter((o) => !o.isReceived).length;

  const chooseOrderType = (orderType: string) => {
    setForm((f) => ({
      ...f,
      orderType,
      supplierId: orderType === SPECIAL_ORDER ? '' : regularSupplier.current || suppliers[0]?.id || '',
    }));
  };

  const resetPatientLookup = () => {
    setMrnStatus('idle');
    setLastMrn('');
    suggestList.drop(true);
    setSuggestOpen(false);
    setHighlight(0);
    setPatientNote(null);
  };

  // A patient chosen by a key that waited for the suggestions (`since`: the form when it was
  // pressed) fills only the MRN and phone not typed into since: a phone typed after a Tab is the
  // order's, not the one on file.
  const choosePatient = (p: PatientRecord, since?: DispatchForm) => {
    setPatientNote(null);
    suggestList.setNote(null);
    setForm((f) => {
      const typed = (field: 'patientMrn' | 'patientPhone') => since !== undefined && f[field] !== since[field];
      return {
        ...f,
        patientId: p.id,
        patientName: p.name,
        patientMrn: typed('patientMrn') ? f.patientMrn : (p.mrn ?? ''),
        patientPhone: typed('patientPhone') ? f.patientPhone : (p.phone ?? ''),
      };
    });
    setLastMrn(p.mrn ?? '');
    setSuggestOpen(false);
  };

  const lookupMrn = async () => {
    const mrn = form.patientMrn.trim();
    if (mrn === '' || mrn === lastMrn) return;
    setLastMrn(mrn);
    setMrnStatus('searching');
    try {
      const found = await lookupPatientByMrn(mrn, organizationId);
      if (found) {
        setForm((f) => ({
          ...f,
          patientId: found.id,
          patientName: found.name,
          patientMrn: found.mrn ?? mrn,
          patientPhone: found.phone ?? '',
        }));
        setMrnStatus('found');
        setSuggestOpen(false);
      } else {
        setForm((f) => ({ ...f, patientId: null, patientName: '', patientPhone: '' }));
        setMrnStatus('notfound');
      }
    } catch {
      setMrnStatus('idle');
    }
  };

  // The keys of the suggestions take the patient from the answer to the name they were pressed
  // on. Before it, Enter closes the list at once (the keys typed next meet the name as a choice
  // leaves it) and Tab moves on; the patient is chosen when the answer comes, while the name is
  // still the one typed, keeping an MRN and phone typed since. Enter never sends the form from
  // here. A failed search takes nothing and says why under the name.
  const nameKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    if (event.key === 'Escape') {
      suggestList.keyDown(event, { escape: () => setSuggestOpen(false) });
      return;
    }
    if (!suggestOpen || suggestName === null || suggestName.trim().length < 2) return;
    const since = form;
    const take: ListKey<PatientRecord> = (row, _answer, at) => {
      if (!row) return false;
      if (at.waited && formNow.current.patientName !== since.patientName) return false;
      choosePatient(row, at.waited ? since : undefined);
      return true;
    };
    if ((event.key === 'Enter' || event.key === 'Tab') && suggestList.waits()) setSuggestOpen(false);
    suggestList.keyDown(event, { enter: take, tab: take });
  };

  // The order as the form holds it when Save Dispatch Log is pressed.
  const saveNow = async (form: DispatchForm) => {
    if (saving) return false;
    const special = form.orderType === SPECIAL_ORDER;
    if (!special && !form.supplierId) {
      setFormError('Select a supplier.');
      return false;
    }
    if (special && form.supplierName.trim() === '') {
      setFormError('Enter the supplier name for the special order.');
      return false;
    }
    if (special && form.patientName.trim() === '') {
      setFormError('Enter the patient name for the special order.');
      return false;
    }
    // A special order names a registered patient; one typed by name and phone is the patient on
    // file with both, else registered with the order, in the same save.
    const toRegister = special && !form.patientId ? typedPatient(form) : null;
    const patientProblem = toRegister && patientFormError(toRegister);
    if (patientProblem) {
      setFormError(patientProblem);
      return false;
    }
    setSaving(true);
    setFormError(null);
    setFormNotice(null);
    try {
      const patient = { id: form.patientId, name: form.patientName, phone: form.patientPhone };
      const logged = await logSupplierDispatch({
        orderType: form.orderType,
        supplierId: special ? null : form.supplierId,
        supplierName: special ? trimmedOrNull(form.supplierName) : null,
        supplierContactNumber: special ? trimmedOrNull(form.supplierContactNumber) : null,
        communicationMode: form.communicationMode,
        informedByUserId: userId,
        supplierContactPerson: form.supplierContactPerson === '' ? null : form.supplierContactPerson,
        contactedAt: contactInstant(form.orderDate),
        estimatedDeliveryDate: form.estimatedDeliveryDate === '' ? null : form.estimatedDeliveryDate,
        isSpecialItem: special,
        organizationId,
        facilityId,
        patientName: special ? trimmedOrNull(patient.name) : null,
        patientPhone: special ? trimmedOrNull(patient.phone) : null,
        patientId: special ? patient.id : null,
        notes: trimmedOrNull(form.notes),
        registerPatient: toRegister !== null,
      });
      const registered = logged.registeredPatient;
      if (registered) {
        setFormNotice(`${registered.name} is registered as a new patient: ${registered.mrn}.`);
      }
      setForm(emptyForm(suppliers[0]?.id ?? ''));
      resetPatientLookup();
      loadOrders();
      return true;
    } catch (err) {
      const text = errorText(err);
      // The name and phone typed match several patients on file: the order names none of them
      // and asks for one, beside the patient's name, with the list open to choose from.
      if (text === SEVERAL_PATIENTS_MATCH) {
        setPatientNote(text);
        setSuggestOpen(true);
        nameRef.current?.focus();
      } else {
        setFormError(text);
      }
      return false;
    } finally {
      setSaving(false);
    }
  };

  // An order asked for while a key of the patient's suggestions or the supplier waits is the form
  // as it stood at the press, with the patient or supplier the key then takes, or refused with
  // what its field says.
  const guard = useSaveGuard({
    capture: () => form,
    filled: ['supplierId', 'patientId', 'patientName', 'patientMrn', 'patientPhone'],
    saves: { save: saveNow },
    names: { save: 'Save Dispatch Log' },
    onRefused: setFormError,
  });
  const save = (event: FormEvent) => {
    event.preventDefault();
    guard.request('save');
  };

  const markReceived = async (order: SupplierOrderRow) => {
    setMarkingId(order.id);
    try {
      await markOrderAsReceived(order.id, userId);
      loadOrders();
    } catch (err) {
      setListError(errorText(err));
    } finally {
      setMarkingId(null);
    }
  };

  const remove = async (order: SupplierOrderRow) => {
    if (!(await askConfirm(`Delete this order log for ${order.supplierName}? This cannot be undone.`))) return;
    setDeletingId(order.id);
    try {
      await deleteSupplierOrder(order.id);
      loadOrders();
    } catch (err) {
      setListError(errorText(err));
    } finally {
      setDeletingId(null);
    }
  };

  // While a key of the form waits, what it takes is not known yet: the save is asked for, and waits.
  const saveDisabled =
    saving ||
    (!guard.keysPending &&
      ((!special && !form.supplierId) ||
        (special && (form.supplierName.trim() === '' || form.patientName.trim() === ''))));

  let list;
  if (loading && orders.length === 0) {
    list = (
      <div className="orders-empty">
        <Spinner size={16} /> Loading orders
      </div>
    );
  } else if (orders.length === 0) {
    list = (
      <div className="orders-empty">
        <ClipboardList size={18} aria-hidden="true" /> No supplier orders found
      </div>
    );
  } else {
    list = (
      <DateGroupedList
        rows={orders}
        dateOf={(o) => o.contactedAt}
        renderRow={(o) => (
          <article key={o.id} className={cx('order-card', o.isReceived && 'order-card--received')}>
            <div className="order-card__main">
              <div className="order-card__title">
                <span className="order-card__supplier">{o.supplierName}</span>
                {o.isReceived ? <Badge variant="success">Received</Badge> : <Badge variant="warning">Awaiting</Badge>}
                {o.isSpecialItem && <Badge variant="info">Special Item</Badge>}
              </div>
              <p className="order-card__line">
                {displayCode(o.orderType)} via {displayCode(o.communicationMode)}
              </p>
              <p className="order-card__line">
                Informed by {o.informedByName} on {formatInstant(o.contactedAt)}
              </p>
              {o.supplierContactPerson && <p className="order-card__line">Contact person: {o.supplierContactPerson}</p>}
              {o.supplierContactNumber && (
                <p className="order-card__line">Supplier contact: {o.supplierContactNumber}</p>
              )}
              {o.patientName && (
                <p className="order-card__line">
                  Patient: {o.patientName}
                  {o.patientPhone ? ` · ${o.patientPhone}` : ''}
                </p>
              )}
              {o.estimatedDeliveryDate && (
                <p className="order-card__line">EDD: {formatDeliveryDate(o.estimatedDeliveryDate)}</p>
              )}
              {o.notes && <p className="order-card__line">Notes: {o.notes}</p>}
              {o.receivedAt && (
                <p className="order-card__line order-card__received">Received at {formatInstant(o.receivedAt)}</p>
              )}
            </div>
            <div className="order-card__actions">
              {!o.isReceived && (
                <Button size="sm" onClick={() => void markReceived(o)} disabled={markingId === o.id}>
                  {markingId === o.id && <Spinner size={13} />} Mark Received
                </Button>
              )}
              <Button
                size="sm"
                variant="secondary"
                className="order-card__delete"
                onClick={() => void remove(o)}
                disabled={deletingId === o.id}
              >
                {deletingId === o.id && <Spinner size={13} />} Delete
              </Button>
            </div>
          </article>
        )}
      />
    );
  }

  const nameText = form.patientName.trim();
  const showSuggestions = special && suggestOpen && !form.patientId && nameText.length >= 2 && !suggested.failure;

  return (
    <div className="k-split orders-page">
      {/* The orders are what a print from the browser puts on paper; the dispatch form is left off. */}
      <section className="k-split__main orders-page__main print-page">
        <PageHeader
          title="Supplier Orders"
          subtitle="Track informed orders, expected delivery, and receive status"
          actions={
            <Button variant="secondary" size="sm" onClick={loadOrders} disabled={loading}>
              {loading ? <Spinner size={14} /> : <RefreshCw size={14} />} Refresh
            </Button>
          }
        />
        <div className="orders-filters">
          {/* The view's buttons are not on paper: it names the view. */}
          <span className="print-only">{onlyOpen ? 'Open Orders' : 'All Orders'}</span>
          <Button size="sm" variant={onlyOpen ? 'primary' : 'secondary'} onClick={() => setOnlyOpen(true)}>
            Open Orders
          </Button>
          <Button size="sm" variant={onlyOpen ? 'secondary' : 'primary'} onClick={() => setOnlyOpen(false)}>
            All Orders
          </Button>
          <div className="orders-filters__supplier">
            <Combobox
              options={filterOptions}
              value={supplierFilter}
              onChange={setSupplierFilter}
              placeholder="Filter supplier…"
              size="sm"
              ariaLabel="Filter supplier"
              loading={suppliersLoading}
            />
          </div>
          <Badge variant={openCount > 0 ? 'warning' : 'neutral'}>{openCount} open in current view</Badge>
        </div>
        {listError && <p className="orders-error">{listError}</p>}
        <div className="orders-list print-page-body">{list}</div>
      </section>

      <aside className="k-split__panel orders-page__side">
        <Card title="Log Supplier Dispatch">
          <form className="dispatch-form" ref={guard.ref} onSubmit={save}>
            <Field id="dispatch-type" label="Order Type">
              <Combobox
                id="dispatch-type"
                options={ORDER_TYPES}
                value={form.orderType}
                onChange={chooseOrderType}
                ariaLabel="Order Type"
              />
            </Field>
            <Field id="dispatch-date" label="Order Date">
              <TextInput
                id="dispatch-date"
                type="date"
                value={form.orderDate}
                onChange={(e) => set('orderDate', e.target.value)}
              />
            </Field>
            <Field id="dispatch-mode" label="Communication Mode">
              <Combobox
                id="dispatch-mode"
                options={COMMUNICATION_MODES}
                value={form.communicationMode}
                onChange={(v) => set('communicationMode', v)}
                ariaLabel="Communication Mode"
              />
            </Field>
            {special ? (
              <>
                <Field id="dispatch-supplier-name" label="Supplier Name">
                  <TextInput
                    id="dispatch-supplier-name"
                    maxLength={NAME_MAX_CHARS}
                    value={form.supplierName}
                    placeholder="Type supplier name"
                    onChange={(e) => set('supplierName', e.target.value)}
                  />
                </Field>
                <Field id="dispatch-supplier-phone" label="Supplier Contact Number">
                  <TextInput
                    id="dispatch-supplier-phone"
                    maxLength={NAME_MAX_CHARS}
                    value={form.supplierContactNumber}
                    placeholder="Optional phone number"
                    onChange={(e) => set('supplierContactNumber', e.target.value)}
                  />
                </Field>
                <Field id="dispatch-supplier-person" label="Supplier Contact Person">
                  <TextInput
                    id="dispatch-supplier-person"
                    maxLength={NAME_MAX_CHARS}
                    value={form.supplierContactPerson}
                    placeholder="Optional"
                    onChange={(e) => set('supplierContactPerson', e.target.value)}
                  />
                </Field>
                <Field
                  id="dispatch-mrn"
                  label="Patient MRN"
                  hint={
                    mrnStatus === 'notfound' ? 'MRN not found. Enter details below to create a new patient.' : undefined
                  }
                >
                  <div className="dispatch-mrn">
                    <TextInput
                      id="dispatch-mrn"
                      value={form.patientMrn}
                      placeholder="Enter MRN to look up"
                      onChange={(e) => {
                        const mrn = e.target.value;
                        setForm((f) => ({ ...f, patientMrn: mrn, patientId: null, patientName: '', patientPhone: '' }));
                        setSuggestOpen(false);
                        setMrnStatus('idle');
                      }}
                      onBlur={() => void lookupMrn()}
                    />
                    {mrnStatus === 'searching' && <Spinner size={14} className="dispatch-mrn__mark" />}
                    {mrnStatus === 'found' && (
                      <Check
                        size={16}
                        className="dispatch-mrn__mark dispatch-mrn__mark--found"
                        aria-label="Patient found"
                      />
                    )}
                  </div>
                </Field>
                <Field id="dispatch-patient" label="Patient Name">
                  <div className="dispatch-patient" ref={patientBoxRef}>
                    <TextInput
                      ref={nameRef}
                      id="dispatch-patient"
                      maxLength={NAME_MAX_CHARS}
                      value={form.patientName}
                      placeholder="Search by name / MRN / phone"
                      aria-busy={suggestList.pending || undefined}
                      className={cx(suggestList.pending && 'k-input--waiting')}
                      autoComplete="off"
                      onChange={(e) => {
                        const name = e.target.value;
                        // A name typed over a chosen patient no longer names them: their id, MRN
                        // and phone go with the choice.
                        if (form.patientId) {
                          setMrnStatus('idle');
                          setLastMrn('');
                        }
                        setForm((f) =>
                          f.patientId
                            ? { ...f, patientName: name, patientId: null, patientMrn: '', patientPhone: '' }
                            : { ...f, patientName: name },
                        );
                        setPatientNote(null);
                        suggestList.setNote(null);
                        setHighlight(0);
                        setSuggestOpen(name.trim().length >= 2);
                      }}
                      onFocus={() => {
                        if (!form.patientId && form.patientName.trim().length >= 2) setSuggestOpen(true);
                      }}
                      onBlur={() => window.setTimeout(() => setSuggestOpen(false), 120)}
                      onKeyDown={nameKeyDown}
                    />
                    {showSuggestions && (
                      <div className="dispatch-suggest" role="listbox">
                        {suggestLoading ? (
                          <p className="dispatch-suggest__note">Searching patients…</p>
                        ) : suggestions.length ? (
                          suggestions.map((p, i) => (
                            <button
                              key={p.id}
                              type="button"
                              role="option"
                              aria-selected={i === highlight}
                              className={cx(
                                'dispatch-suggest__row',
                                i === highlight && 'dispatch-suggest__row--active',
                              )}
                              onMouseDown={(e) => e.preventDefault()}
                              onClick={() => choosePatient(p)}
                            >
                              <span className="dispatch-suggest__name">{p.name}</span>
                              <span className="dispatch-suggest__meta">
                                {p.mrn ? `MRN ${p.mrn}` : 'No MRN'}
                                {p.phone ? ` · ${p.phone}` : ''}
                              </span>
                              <span className="dispatch-suggest__tag">Select</span>
                            </button>
                          ))
                        ) : (
                          <p className="dispatch-suggest__note">
                            No existing patient found. Continue typing to create a new one.
                          </p>
                        )}
                        {!suggestLoading && moreSuggested && (
                          <p className="dispatch-suggest__note dispatch-suggest__more">{MORE_PATIENTS_MATCH}</p>
                        )}
                      </div>
                    )}
                    {(suggested.failure ?? patientNote ?? suggestList.note) && (
                      <p className="dispatch-patient__note" role="alert">
                        {suggested.failure ?? patientNote ?? suggestList.note}
                      </p>
                    )}
                  </div>
                </Field>
                <Field id="dispatch-patient-phone" label="Patient Phone">
                  <TextInput
                    id="dispatch-patient-phone"
                    maxLength={NAME_MAX_CHARS}
                    value={form.patientPhone}
                    placeholder="Optional phone number"
                    onChange={(e) => {
                      setPatientNote(null);
                      set('patientPhone', e.target.value);
                    }}
                  />
                </Field>
              </>
            ) : (
              <>
                <Field id="dispatch-supplier" label="Supplier">
                  <Combobox
                    id="dispatch-supplier"
                    options={supplierOptions}
                    value={form.supplierId}
                    onChange={(v) => set('supplierId', v)}
                    placeholder="Select supplier…"
                    ariaLabel="Supplier"
                    loading={suppliersLoading}
                  />
                </Field>
                <Field id="dispatch-person" label="Contact Person">
                  <TextInput
                    id="dispatch-person"
                    maxLength={NAME_MAX_CHARS}
                    value={form.supplierContactPerson}
                    placeholder="Optional"
                    onChange={(e) => set('supplierContactPerson', e.target.value)}
                  />
                </Field>
              </>
            )}
            <Field id="dispatch-edd" label="Estimated Delivery Date">
              <TextInput
                id="dispatch-edd"
                type="date"
                value={form.estimatedDeliveryDate}
                onChange={(e) => set('estimatedDeliveryDate', e.target.value)}
              />
            </Field>
            <Field
              id="dispatch-notes"
              label={
                <>
                  Notes <span className="dispatch-form__optional">(optional)</span>
                </>
              }
            >
              <TextArea
                id="dispatch-notes"
                rows={2}
                maxLength={NOTE_MAX_CHARS}
                value={form.notes}
                placeholder="What was ordered…"
                onChange={(e) => set('notes', e.target.value)}
              />
            </Field>
            {formError && <p className="orders-error">{formError}</p>}
            {formNotice && (
              <p className="orders-notice" role="status">
                {formNotice}
              </p>
            )}
            <Button type="submit" fullWidth disabled={saveDisabled} {...guard.buttonMarks}>
              {(saving || guard.waiting) && <Spinner size={14} />} Save Dispatch Log
            </Button>
          </form>
        </Card>
      </aside>
    </div>
  );
}

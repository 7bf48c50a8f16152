import { Fragment, useState, type KeyboardEvent } from 'react';
import { useLocation } from 'react-router-dom';
import { Plus, RefreshCw, Stethoscope, UserRound, X } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { cx } from '../../components/cx';
import { EmptyState } from '../../components/EmptyState';
import { Field, TextInput } from '../../components/Field';
import { ListDetailLayout } from '../../components/ListDetailLayout';
import { PageHeader } from '../../components/PageHeader';
import { SearchBand } from '../../components/SearchBand';
import { Spinner } from '../../components/Spinner';
import { doctorTitle } from '../../components/doctors/doctorOptions';
import {
  listDoctorLookup,
  listDoctors,
  saveDoctor,
  saveDoctorLookup,
  type DoctorListItem,
  type DoctorLookupItem,
  type DoctorRecord,
  type DoctorLookupKind,
} from '../../lib/commands/doctors';
import { formatMoney, trimmedOrNull } from '../../lib/format';
import { useChangedElsewhere } from '../../lib/useChangedElsewhere';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useSaveOnce } from '../../lib/useSaveOnce';
import { readHandoff, type DoctorsHandoff } from '../../routesHandoff';
import { useIdentityStore } from '../../stores/identity';
import {
  doctorCountText,
  doctorFormError,
  doctorFormFrom,
  emptyDoctorForm,
  lastBillText,
  matchingLookupId,
  resolveLookupId,
  type DoctorForm,
} from './doctorForm';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import './doctors.css';

interface LookupNameInputProps {
  id: string;
  value: string;
  options: readonly DoctorLookupItem[];
  placeholder: string;
  onChange: (name: string, id: string) => void;
}

/** A text input that suggests the names of a lookup list and reports the id of an exact match. */
function LookupNameInput({ id, value, options, placeholder, onChange }: LookupNameInputProps) {
  return (
    <>
      <TextInput
        id={id}
        list={`${id}Options`}
        placeholder={placeholder}
        autoComplete="off"
        maxLength={NAME_MAX_CHARS}
        value={value}
        onChange={(e) => onChange(e.target.value, matchingLookupId(e.target.value, options))}
      />
      <datalist id={`${id}Options`}>
        {options.map((o) => (
          <option key={o.id} value={o.name} />
        ))}
      </datalist>
    </>
  );
}

interface Lookups {
  speciality: DoctorLookupItem[];
  designation: DoctorLookupItem[];
  medicalCouncil: DoctorLookupItem[];
}

const NO_LOOKUPS: Lookups = { speciality: [], designation: [], medicalCouncil: [] };

/** `/doctors`: the doctor directory with its speciality, designation and council names. */
export function DoctorsPage() {
  const location = useLocation();
  const user = useIdentityStore((s) => s.user);
  const facilityId = useIdentityStore((s) => s.activeFacilityId);
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(
    () => readHandoff<DoctorsHandoff>(location.state).selectedId ?? null,
  );
  const [editingId, setEditingId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<DoctorForm>(emptyDoctorForm);
  const [error, setError] = useState('');
  const saving = useSaveOnce(setError);
  const [notice, setNotice] = useState('');
  const organizationId = user?.organizationId ?? null;

  // Every keystroke loads at once; only the latest answer is shown.
  const list = useLatestAnswer(
    () => {
      setError('');
      const text = search.trim();
      return listDoctors({ organizationId, facilityId, search: text ? text : null });
    },
    [search, user, organizationId, facilityId],
    {
      initial: [] as DoctorListItem[],
      enabled: Boolean(user && facilityId),
      onAnswer: (answer) =>
        setSelectedId((sel) => (sel && answer.some((d) => d.id === sel) ? sel : (answer[0]?.id ?? null))),
      onError: (text) => {
        setError(text);
        setSelectedId(null);
      },
    },
  );
  const doctors = list.value;
  const loading = list.loading;
  // A save refused as changed in another window: the form stays as typed, and the list reads the
  // stored doctor for when it is opened again.
  const stale = useChangedElsewhere({ reread: list.reloadAndWait, show: setError });

  const lookupAnswer = useLatestAnswer(
    async () => {
      const kinds: DoctorLookupKind[] = ['speciality', 'designation', 'medicalCouncil'];
      const [speciality, designation, medicalCouncil] = await Promise.all(
        kinds.map((kind) => listDoctorLookup(kind, organizationId)),
      );
      return { speciality, designation, medicalCouncil };
    },
    [user, organizationId],
    { initial: NO_LOOKUPS, enabled: Boolean(user), keepOnFailure: true, onError: setError },
  );
  const lookups = lookupAnswer.value;
  const loadLookups = lookupAnswer.reloadAndWait;

  const startNew = () => {
    setCreating(true);
    setEditingId(null);
    setForm(emptyDoctorForm());
    setNotice('');
    setError('');
  };

  const startEdit = (d: DoctorListItem) => {
    stale.release();
    setEditingId(d.id);
    setCreating(false);
    setForm(doctorFormFrom(d));
    setNotice('');
    setError('');
  };

  const cancel = () => {
    setCreating(false);
    setEditingId(null);
    setForm(emptyDoctorForm());
    setError('');
  };

  const save = async () => {
    if (!user || !facilityId || saving.running()) return;
    const problem = doctorFormError(form);
    if (problem) {
      setError(problem);
      return;
    }
    await saving.run(async () => {
      setNotice('');
      const lookupSave = (kind: DoctorLookupKind) => (name: string) =>
        saveDoctorLookup(kind, name, organizationId, user.id);
      // One after the other: each may create an entry of its own list.
      const specialityId = await resolveLookupId(
        form.specialityId,
        form.specialityName,
        lookups.speciality,
        lookupSave('speciality'),
      );
      const designationId = await resolveLookupId(
        form.designationId,
        form.designationName,
        lookups.designation,
        lookupSave('designation'),
      );
      const medicalCouncilId = await resolveLookupId(
        form.medicalCouncilId,
        form.medicalCouncilName,
        lookups.medicalCouncil,
        lookupSave('medicalCouncil'),
      );
      let saved: DoctorRecord;
      try {
        saved = await saveDoctor({
          id: form.id,
          name: form.name.trim(),
          registrationNumber: form.registrationNumber.trim(),
          phone: trimmedOrNull(form.phone),
          degree: trimmedOrNull(form.degree),
          specialityId,
          designationId,
          medicalCouncilId,
          organizationId,
          facilityId,
          createdBy: user.id,
          // A save over a change made meanwhile in another window is refused, not written over it.
          updatedAt: form.id ? form.updatedAt : null,
        });
      } catch (err) {
        if (await stale.refused(form.id, err)) return;
        throw err;
      }
      stale.release();
      // The saved record at once, so an Edit before the list is back starts from this save.
      list.setValue((rows) => rows.map((d) => (d.id === saved.id ? { ...d, ...saved } : d)));
      setCreating(false);
      setEditingId(null);
      setSelectedId(saved.id);
      setNotice('Doctor saved.');
      await loadLookups();
      list.reload();
    });
  };

  const formOpen = creating || editingId !== null;
  const set = (patch: Partial<DoctorForm>) => setForm((f) => ({ ...f, ...patch }));
  const formView = (
    <form
      className="doctor-form"
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      <Field id="doctor-name" label="Name *" className="doctor-form__wide">
        <TextInput
          id="doctor-name"
          autoFocus
          placeholder="Doctor name"
          maxLength={NAME_MAX_CHARS}
          value={form.name}
          onChange={(e) => set({ name: e.target.value })}
        />
      </Field>
      <Field id="doctor-reg" label="Registration Number *">
        <TextInput
          id="doctor-reg"
          required
          placeholder="Medical council reg. no."
          maxLength={NAME_MAX_CHARS}
          value={form.registrationNumber}
          onChange={(e) => set({ registrationNumber: e.target.value })}
        />
      </Field>
      <Field id="doctor-council" label="Medical Council *">
        <LookupNameInput
          id="doctor-council"
          placeholder="Medical council"
          options={lookups.medicalCouncil}
          value={form.medicalCouncilName}
          onChange={(medicalCouncilName, medicalCouncilId) => set({ medicalCouncilName, medicalCouncilId })}
        />
      </Field>
      <Field id="doctor-phone" label="Phone">
        <TextInput
          id="doctor-phone"
          placeholder="Contact number"
          maxLength={NAME_MAX_CHARS}
          value={form.phone}
          onChange={(e) => set({ phone: e.target.value })}
        />
      </Field>
      <Field id="doctor-degree" label="Degree">
        <TextInput
          id="doctor-degree"
          placeholder="e.g. MBBS, MD"
          maxLength={NAME_MAX_CHARS}
          value={form.degree}
          onChange={(e) => set({ degree: e.target.value })}
        />
      </Field>
      <Field id="doctor-speciality" label="Speciality">
        <LookupNameInput
          id="doctor-speciality"
          placeholder="Speciality"
          options={lookups.speciality}
          value={form.specialityName}
          onChange={(specialityName, specialityId) => set({ specialityName, specialityId })}
        />
      </Field>
      <Field id="doctor-designation" label="Designation" className="doctor-form__wide">
        <LookupNameInput
          id="doctor-designation"
          placeholder="Designation"
          options={lookups.designation}
          value={form.designationName}
          onChange={(designationName, designationId) => set({ designationName, designationId })}
        />
      </Field>
      {error && <AlertStrip className="doctor-form__wide doctor-form__error">{error}</AlertStrip>}
      <div className="doctor-form__wide doctor-form__actions">
        <Button variant="secondary" disabled={saving.busy} onClick={cancel}>
          <X size={16} aria-hidden="true" />
          Cancel
        </Button>
        <Button type="submit" disabled={saving.busy}>
          {saving.busy && <Spinner size={16} />}
          Save Doctor
        </Button>
      </div>
    </form>
  );

  const snapshotDoctor = doctors.find((d) => d.id === selectedId) ?? doctors[0] ?? null;
  const onPillKey = (event: KeyboardEvent<HTMLSpanElement>, d: DoctorListItem) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      startEdit(d);
    }
  };

  const doctorCard = (d: (typeof doctors)[number]) => (
    <button
      key={d.id}
      type="button"
      className={cx('doctor-card', d.id === selectedId && 'doctor-card--selected')}
      onClick={() => setSelectedId(d.id)}
    >
      <span className="doctor-card__head">
        <span className="doctor-card__name">
          {doctorTitle(d.name)}
          {d.degree && <span className="doctor-card__degree">, {d.degree}</span>}
        </span>
        <span
          role="button"
          tabIndex={0}
          className="doctor-card__edit print-hidden"
          onClick={(event) => {
            event.stopPropagation();
            startEdit(d);
          }}
          onKeyDown={(event) => onPillKey(event, d)}
        >
          Edit
        </span>
      </span>
      <span className="doctor-card__facts">
        {(
          [
            ['Reg. No.', d.registrationNumber],
            ['Council', d.medicalCouncilName],
            ['Speciality', d.specialityName],
            ['Designation', d.designationName],
            ['Phone', d.phone],
            ['Last Bill', lastBillText(d.lastBillDate)],
          ] as const
        ).map(([label, value]) => (
          <span key={label} className="doctor-card__fact">
            <span className="doctor-card__label">{label}</span>
            <span>{value ?? '—'}</span>
          </span>
        ))}
      </span>
    </button>
  );

  return (
    <ListDetailLayout
      className="doctors-page"
      detailWidth={320}
      header={
        <div className="doctors-page__band">
          <PageHeader
            title="Doctors"
            subtitle={doctorCountText(doctors.length)}
            actions={
              <>
                <Button variant="secondary" size="sm" disabled={loading} onClick={() => list.reload()}>
                  {loading ? <Spinner size={14} /> : <RefreshCw size={14} aria-hidden="true" />}
                  Refresh
                </Button>
                <Button size="sm" disabled={creating} onClick={startNew}>
                  <Plus size={14} aria-hidden="true" />
                  New Doctor
                </Button>
              </>
            }
          />
          <SearchBand
            label="Search doctors"
            placeholder="Search doctor name, registration number, council, phone"
            value={search}
            onChange={setSearch}
          />
        </div>
      }
      alert={
        error && !formOpen ? (
          <AlertStrip page>{error}</AlertStrip>
        ) : notice ? (
          <NoticeStrip page>{notice}</NoticeStrip>
        ) : null
      }
      detail={
        snapshotDoctor ? (
          <Card title="Practice Snapshot" subtitle={doctorTitle(snapshotDoctor.name)}>
            <div className="doctor-snapshot">
              <div>
                <SectionLabel>Total Bills</SectionLabel>
                <p className="doctor-snapshot__value">{snapshotDoctor.totalBills}</p>
              </div>
              <div>
                <SectionLabel>Total Sales</SectionLabel>
                <p className="doctor-snapshot__value">{formatMoney(snapshotDoctor.totalSales)}</p>
              </div>
              <div>
                <SectionLabel>Last Bill</SectionLabel>
                <p className="doctor-snapshot__value">{lastBillText(snapshotDoctor.lastBillDate)}</p>
              </div>
              <div>
                <SectionLabel>Last Bill No.</SectionLabel>
                <p className="doctor-snapshot__value">{snapshotDoctor.lastBillNumber ?? '—'}</p>
              </div>
            </div>
          </Card>
        ) : (
          <EmptyState
            icon={<UserRound size={28} aria-hidden="true" />}
            title="No doctor selected"
            text="Select a doctor card to view their practice snapshot."
          />
        )
      }
    >
      <div className="doctors-list">
        {creating && (
          <Card
            title="New Doctor"
            subtitle="Create a doctor record for billing and search."
            className="doctor-card--form print-hidden"
          >
            {formView}
          </Card>
        )}
        {loading && doctors.length === 0 ? (
          <EmptyState icon={<Spinner size={18} />} text="Loading doctors" />
        ) : doctors.length === 0 && !formOpen ? (
          <EmptyState
            icon={<Stethoscope size={28} aria-hidden="true" />}
            title="No doctors found"
            text={search.trim() ? 'Try a broader search.' : 'Create the first doctor record from here or from billing.'}
          />
        ) : (
          doctors.map((d) =>
            d.id === editingId ? (
              <Fragment key={d.id}>
                <Card
                  title={doctorTitle(d.name)}
                  subtitle="Edit doctor profile."
                  className="doctor-card--form print-hidden"
                >
                  {formView}
                </Card>
                {/* On paper the doctor's row as stored, not the form. */}
                <div className="print-only">{doctorCard(d)}</div>
              </Fragment>
            ) : (
              doctorCard(d)
            ),
          )
        )}
      </div>
    </ListDetailLayout>
  );
}

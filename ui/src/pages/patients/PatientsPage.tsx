import { useEffect, useState } from 'react';
import { Plus, RefreshCw, Upload, Users } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { cx } from '../../components/cx';
import { EmptyState } from '../../components/EmptyState';
import { PageHeader } from '../../components/PageHeader';
import { SearchBand } from '../../components/SearchBand';
import { Spinner } from '../../components/Spinner';
import { PatientFields, type PatientFieldName } from '../../components/patients/PatientFields';
import {
  asNewPatient,
  editingHeading,
  emptyPatientForm,
  patientFormError,
  patientFormFrom,
  renamesSavedPatient,
  savePatientArgs,
  type PatientForm,
} from '../../components/patients/patientForm';
import { PATIENT_LIST_LIMIT, listPatients, savePatient, type PatientRecord } from '../../lib/commands/patients';
import { useChangedElsewhere } from '../../lib/useChangedElsewhere';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useSaveOnce } from '../../lib/useSaveOnce';
import { ShortPaperNote, holdsWholeRegister } from '../../print/paperRows';
import { NewPatientQuestion } from './NewPatientQuestion';
import { PatientCsvImportDialog } from './PatientCsvImportDialog';
import { plural } from './patientCsv';
import '../../components/patients/patients.css';
import './patientsPage.css';

// Each field's span on the row form's twelve-column grid.
const PAGE_FIELD_CLASSES: Record<PatientFieldName, string> = {
  name: 'patient-form__c4',
  legal: 'patient-form__c5',
  mrn: 'patient-form__c3',
  phone: 'patient-form__c3',
  age: 'patient-form__c2',
  sex: 'patient-form__c3',
  abha: 'patient-form__c4',
  address: 'patient-form__c9',
};

/** `/patients`: register, find, correct and import patients. */
export function PatientsPage() {
  const [search, setSearch] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [form, setForm] = useState<PatientForm>(() => emptyPatientForm());
  const [creating, setCreating] = useState(false);
  const [importOpen, setImportOpen] = useState(false);
  const [error, setError] = useState('');
  const saving = useSaveOnce(setError);
  const [notice, setNotice] = useState('');
  // The form as it was saved, while the page asks whether its new name is another person.
  const [asking, setAsking] = useState<PatientForm | null>(null);
  // A patient just registered from a row form: their form takes the cursor once it is shown.
  const [focusNameOf, setFocusNameOf] = useState<string | null>(null);

  // Every keystroke loads at once; only the answer to the latest one is shown.
  const list = useLatestAnswer(
    () => {
      setError('');
      const text = search.trim();
      return listPatients(text ? text : null);
    },
    [search, creating],
    {
      initial: [] as PatientRecord[],
      onAnswer: (answer) =>
        setSelectedId((selected) =>
          creating || (selected && answer.some((p) => p.id === selected)) ? selected : null,
        ),
      onError: setError,
    },
  );
  const patients = list.value;
  const loading = list.loading;
  const reload = list.reload;
  // A save refused as changed in another window: the list is read again, but the patient's form
  // keeps what was typed until it is opened again.
  const stale = useChangedElsewhere({ reread: list.reloadAndWait, show: setError });

  // The open form shows the stored record: a reload discards unsaved edits, except those a
  // refused save keeps.
  useEffect(() => {
    if (creating) return;
    const selected = patients.find((p) => p.id === selectedId);
    if (selected && !stale.keeps(selected.id)) setForm(patientFormFrom(selected));
  }, [patients, selectedId, creating, stale]);

  const startNew = () => {
    setCreating(true);
    setSelectedId(null);
    setForm(emptyPatientForm());
    setNotice('');
    setError('');
    setFocusNameOf(null);
    stale.release();
  };

  const toggle = (id: string) => {
    // Opened again after a refused save: the form shows the stored patient, and the refusal
    // has said what it had to.
    if (stale.release()) setError('');
    setCreating(false);
    setSelectedId((selected) => (selected === id ? null : id));
    setNotice('');
    setFocusNameOf(null);
  };

  const persist = async (toSave: PatientForm) => {
    await saving.run(async () => {
      let saved: PatientRecord;
      try {
        saved = await savePatient(savePatientArgs(toSave, toSave.id));
      } catch (err) {
        if (await stale.refused(toSave.id, err)) return;
        throw err;
      }
      stale.release();
      setCreating(false);
      setSelectedId(saved.id);
      // The stored record at once: the list's reload would otherwise show the new card for a
      // moment with the form as typed, without its MRN.
      setForm(patientFormFrom(saved));
      setNotice(toSave.id ? 'Patient updated.' : `Patient saved as ${saved.mrn}.`);
      // The form typed in is replaced by the new patient's: keep the keyboard in it.
      if (!toSave.id) setFocusNameOf(saved.id);
      reload();
    });
  };

  const save = async () => {
    if (saving.running()) return;
    const problem = patientFormError(form);
    if (problem) {
      setError(problem);
      return;
    }
    // A saved patient stays selected after the save, so the next person, often of the same
    // family and phone, may be typed over their form: a new name is asked about first.
    if (renamesSavedPatient(form)) {
      setAsking(form);
      return;
    }
    await persist(form);
  };

  const answer = (choice: 'new' | 'update' | 'cancel') => {
    const asked = asking;
    setAsking(null);
    if (!asked || choice === 'cancel') return;
    void persist(choice === 'new' ? asNewPatient(asked) : asked);
  };

  const formView = (prefix: 'new' | 'edit', editing?: PatientRecord) => (
    <form
      className="patient-form"
      aria-label={editing ? editingHeading(editing) : 'New patient'}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      {editing && <p className="patient-form__heading">{editingHeading(editing)}</p>}
      <PatientFields
        form={form}
        setForm={setForm}
        idOf={(field) => `${prefix}-${field}`}
        classOf={(field) => PAGE_FIELD_CLASSES[field]}
        showMrn
        autoFocus={prefix === 'new' || (editing !== undefined && editing.id === focusNameOf)}
        namePlaceholder="Patient name"
        abhaPlaceholder="Optional national health ID"
      />
      <div className="patient-form__c3 patient-form__save">
        <Button type="submit" disabled={saving.busy}>
          {saving.busy && <Spinner size={16} />}
          Save Patient
        </Button>
      </div>
    </form>
  );

  const searching = search.trim() !== '';
  return (
    // The patients are what a print from the browser puts on paper, run on over sheets; the forms
    // opened in the list are left off.
    <div className="patients-page print-page">
      <PageHeader
        title="Patients"
        subtitle={plural(patients.length, 'patient')}
        actions={
          <>
            <Button variant="secondary" size="sm" onClick={reload} disabled={loading}>
              {loading ? <Spinner size={14} /> : <RefreshCw size={14} aria-hidden="true" />}
              Refresh
            </Button>
            <Button variant="secondary" size="sm" onClick={() => setImportOpen(true)}>
              <Upload size={14} aria-hidden="true" />
              Import CSV
            </Button>
            <Button size="sm" onClick={startNew}>
              <Plus size={14} aria-hidden="true" />
              New Patient
            </Button>
          </>
        }
      />
      <SearchBand
        className="patients-page__search"
        label="Search patients"
        placeholder="Search patient name, legal name, MRN, phone, national health ID"
        value={search}
        onChange={setSearch}
      />
      {error ? <AlertStrip page>{error}</AlertStrip> : notice ? <NoticeStrip page>{notice}</NoticeStrip> : null}
      <div className="patients-page__scroll print-page-body">
        <ShortPaperNote
          whole={holdsWholeRegister(patients.length, PATIENT_LIST_LIMIT)}
          shown={patients.length}
          total={null}
          means="Export CSV"
        />
        <div className="patient-row patient-row--captions" aria-hidden="true">
          <span>Patient Details</span>
          <span>MRN</span>
          <span>Phone</span>
          <span>Age</span>
          <span>Sex</span>
        </div>
        {loading && patients.length === 0 && !creating ? (
          <EmptyState icon={<Spinner size={18} />} text="Loading patients" />
        ) : patients.length === 0 && !creating ? (
          <EmptyState
            icon={<Users size={28} aria-hidden="true" />}
            title="No patients found"
            text={searching ? 'Try a broader search.' : 'Create the first patient record from here.'}
          />
        ) : (
          <>
            {creating && (
              <section className="patient-card patient-card--new print-hidden" aria-label="New Patient">
                <p className="patient-card__new-title">New Patient</p>
                <p className="patient-card__new-hint">Fill the row and save. MRN is generated automatically.</p>
                {formView('new')}
              </section>
            )}
            {patients.map((p) => {
              const selected = !creating && p.id === selectedId;
              return (
                <section key={p.id} className={cx('patient-card', selected && 'patient-card--selected')}>
                  <button type="button" className="patient-row" aria-expanded={selected} onClick={() => toggle(p.id)}>
                    <span className="patient-row__details">
                      <span className="patient-row__name">{p.name}</span>
                      {p.legalName && p.legalName !== p.name && (
                        <span className="patient-row__sub">Legal: {p.legalName}</span>
                      )}
                      {p.abhaId && <span className="patient-row__sub">National Health ID: {p.abhaId}</span>}
                    </span>
                    <span className="patient-row__mono">{p.mrn ?? '—'}</span>
                    <span className="patient-row__mono">{p.phone}</span>
                    <span>{p.age ?? '—'}</span>
                    <span>{p.sex ?? '—'}</span>
                  </button>
                  {selected && <div className="patient-card__form print-hidden">{formView('edit', p)}</div>}
                </section>
              );
            })}
          </>
        )}
      </div>
      {importOpen && <PatientCsvImportDialog onClose={() => setImportOpen(false)} onImported={reload} />}
      {asking?.saved && (
        <NewPatientQuestion
          stored={asking.saved}
          name={asking.name.trim()}
          onRegisterNew={() => answer('new')}
          onUpdate={() => answer('update')}
          onCancel={() => answer('cancel')}
        />
      )}
    </div>
  );
}

import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { BedDouble } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox, type ComboboxOption } from '../../components/Combobox';
import { DateGroupedList } from '../../components/DateGroupedList';
import { EmptyState } from '../../components/EmptyState';
import { Field, TextInput } from '../../components/Field';
import { ListDetailLayout } from '../../components/ListDetailLayout';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { DoctorNamePicker, doctorTitle, useDoctorDirectory } from '../../components/doctors';
import { PatientPicker, usePatientSearch } from '../../components/patients';
import { ADMISSION_LIST_LIMIT, admitPatient, listAdmissions, type IpAdmission } from '../../lib/commands/ip';
import { formatDateTime, trimmedOrNull } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useSaveOnce } from '../../lib/useSaveOnce';
import type { BillingHandoff } from '../../routesHandoff';
import { admissionStatusVariant, recordCountText } from './receptionRules';
import { BillChip, useSourceBills } from './SourceBills';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';
import { holdsWholeRegister } from '../../print/paperRows';
import './reception.css';
import { useSaveGuard } from '../../lib/saveGuard';

const STATUS_FILTERS: readonly ComboboxOption[] = [
  { id: '', name: 'All' },
  { id: 'admitted', name: 'Currently admitted' },
  { id: 'discharged', name: 'Discharged' },
];

/** What Admit Patient sends. */
interface AdmissionForm {
  patientId: string | null;
  ward: string;
  bed: string;
  doctorName: string | null;
  reason: string;
}

/** Admit Patient without a patient (a key that chose nobody, a form cleared meanwhile). */
const CHOOSE_PATIENT = 'Choose the patient to admit.';

/** `/ip`: admissions with their bills, and the form that admits a patient. */
export function IpAdmissionsPage() {
  const navigate = useNavigate();
  const patients = usePatientSearch();
  const doctors = useDoctorDirectory();
  const [patientId, setPatientId] = useState<string | null>(null);
  const [ward, setWard] = useState('');
  const [bed, setBed] = useState('');
  const [doctorName, setDoctorName] = useState<string | null>(null);
  const [reason, setReason] = useState('');
  const [error, setError] = useState('');
  const admitting = useSaveOnce(setError);
  const [status, setStatus] = useState('');
  // A failed load shows in the page's strip and keeps the admissions on screen.
  const {
    value: admissions,
    loading,
    reloadAndWait: reload,
  } = useLatestAnswer(() => listAdmissions(null, status ? status : null), [status], {
    initial: [] as IpAdmission[],
    keepOnFailure: true,
    onError: setError,
  });

  const bills = useSourceBills('IP', setError);

  // The admission as the form holds it when Admit Patient is pressed.
  const admit = async (form: AdmissionForm) => {
    if (!form.patientId) {
      setError(CHOOSE_PATIENT);
      return false;
    }
    const patientId = form.patientId;
    return admitting.run(async () => {
      await admitPatient({
        patientId,
        ward: trimmedOrNull(form.ward),
        bedNumber: trimmedOrNull(form.bed),
        admittingDoctor: trimmedOrNull(form.doctorName),
        reason: trimmedOrNull(form.reason),
      });
      setPatientId(null);
      setWard('');
      setBed('');
      setDoctorName(null);
      setReason('');
      await reload();
    });
  };

  // An admission asked for while a key of the patient or the doctor waits is the form as it stood
  // at the press, with the patient or doctor the key then takes.
  const guard = useSaveGuard({
    capture: (): AdmissionForm => ({ patientId, ward, bed, doctorName, reason }),
    filled: ['patientId', 'doctorName'],
    saves: { admit },
    names: { admit: 'Admit Patient' },
    onRefused: setError,
  });

  const billTo = (a: IpAdmission) => {
    const state: BillingHandoff = { sourceType: 'IP', sourceId: a.id, patientId: a.patientId };
    navigate('/billing', { state });
  };

  const renderAdmission = (a: IpAdmission) => {
    const bill = bills.get(a.id);
    return (
      <article key={a.id} className="rcp-card" aria-label={`Admission ${a.admissionNumber}`}>
        <div className="rcp-card__grid rcp-card__grid--ip">
          <div className="rcp-card__main">
            <p className="rcp-card__title">{a.patientName ?? 'Unknown patient'}</p>
            <p className="rcp-card__sub">
              {a.admissionNumber}
              {a.ward ? ` · Ward ${a.ward}` : ''}
              {a.bedNumber ? ` · Bed ${a.bedNumber}` : ''}
            </p>
            <p className="rcp-card__sub">
              Admitted {formatDateTime(a.admittedAt)}
              {a.admittingDoctor ? ` · ${doctorTitle(a.admittingDoctor)}` : ''}
            </p>
            {a.reason && <p className="rcp-card__reason">{a.reason}</p>}
            {a.status === 'discharged' && a.dischargedAt && (
              <p className="rcp-card__sub">Discharged {formatDateTime(a.dischargedAt)}</p>
            )}
          </div>
          <span>
            <Badge variant={admissionStatusVariant(a.status)} text={a.status} />
          </span>
        </div>
        <div className="rcp-card__actions">
          {bill ? (
            <BillChip bill={bill} />
          ) : (
            <Button variant="secondary" size="sm" onClick={() => billTo(a)}>
              Bill this admission
            </Button>
          )}
          <span className="rcp-card__buttons">
            <Button variant="muted" size="sm" onClick={() => navigate(`/ip/${a.id}/discharge`)}>
              {a.status === 'admitted' ? 'Discharge' : 'View Discharge Summary'}
            </Button>
          </span>
        </div>
      </article>
    );
  };

  return (
    <ListDetailLayout
      className="rcp-page"
      detailWidth={380}
      header={
        <PageHeader
          title="IP Admissions"
          subtitle={recordCountText(admissions.length)}
          actions={
            <div className="rcp-filter">
              <Combobox
                ariaLabel="Status filter"
                options={STATUS_FILTERS}
                value={status}
                placeholder="All"
                size="sm"
                onChange={setStatus}
              />
            </div>
          }
        />
      }
      alert={error ? <AlertStrip page>{error}</AlertStrip> : null}
      detail={
        <form
          ref={guard.ref}
          className="rcp-form"
          aria-label="Admit Patient"
          onSubmit={(event) => {
            event.preventDefault();
            guard.request('admit');
          }}
        >
          <SectionLabel className="rcp-form__label">Admit Patient</SectionLabel>
          <Field id="ip-patient" label="Patient">
            <PatientPicker
              id="ip-patient"
              ariaLabel="Patient"
              variant="admission"
              search={patients}
              value={patientId}
              onChange={setPatientId}
            />
          </Field>
          <div className="rcp-form__pair">
            <Field id="ip-ward" label="Ward">
              <TextInput
                id="ip-ward"
                placeholder="e.g. General"
                maxLength={NAME_MAX_CHARS}
                value={ward}
                onChange={(e) => setWard(e.target.value)}
              />
            </Field>
            <Field id="ip-bed" label="Bed">
              <TextInput
                id="ip-bed"
                placeholder="e.g. 12A"
                maxLength={NAME_MAX_CHARS}
                value={bed}
                onChange={(e) => setBed(e.target.value)}
              />
            </Field>
          </div>
          <Field id="ip-doctor" label="Admitting Doctor">
            <DoctorNamePicker
              id="ip-doctor"
              variant="ip"
              ariaLabel="Admitting Doctor"
              options={doctors.options}
              loading={!doctors.loaded}
              value={doctorName}
              onChange={setDoctorName}
            />
          </Field>
          <Field id="ip-reason" label="Reason">
            <TextInput
              id="ip-reason"
              placeholder="Reason for admission"
              maxLength={NOTE_MAX_CHARS}
              value={reason}
              onChange={(e) => setReason(e.target.value)}
            />
          </Field>
          <Button
            type="submit"
            fullWidth
            disabled={(!patientId && !guard.keysPending) || admitting.busy}
            {...guard.buttonMarks}
          >
            {(admitting.busy || guard.waiting) && <Spinner size={16} />}
            Admit Patient
          </Button>
        </form>
      }
    >
      <div className="rcp-list">
        {loading && admissions.length === 0 ? (
          <EmptyState icon={<Spinner size={18} />} text="Loading admissions" />
        ) : admissions.length === 0 ? (
          <EmptyState icon={<BedDouble size={28} aria-hidden="true" />} title="No admissions found" />
        ) : (
          <DateGroupedList
            rows={admissions}
            dateOf={(a) => a.admittedAt}
            renderRow={renderAdmission}
            newestOnly={!holdsWholeRegister(admissions.length, ADMISSION_LIST_LIMIT)}
          />
        )}
      </div>
    </ListDetailLayout>
  );
}

import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Stethoscope } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { DateGroupedList } from '../../components/DateGroupedList';
import { EmptyState } from '../../components/EmptyState';
import { Field, TextInput } from '../../components/Field';
import { ListDetailLayout } from '../../components/ListDetailLayout';
import { ModalFrame } from '../../components/ModalFrame';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { DoctorNamePicker, useDoctorDirectory } from '../../components/doctors';
import { PatientPicker, usePatientSearch } from '../../components/patients';
import {
  OP_VISIT_LIST_LIMIT,
  cancelOpVisit,
  closeOpVisit,
  listOpVisits,
  registerOpVisit,
  type OpVisit,
} from '../../lib/commands/op';
import { formatDateTime, formatMoney, trimmedOrNull } from '../../lib/format';
import { errorText } from '../../lib/invoke';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useSaveOnce } from '../../lib/useSaveOnce';
import type { BillingHandoff } from '../../routesHandoff';
import { departmentAfterDoctorChange, visitCountText, visitStatusVariant } from './receptionRules';
import { BillChip, useSourceBills } from './SourceBills';
import './reception.css';
import { ZERO, isPositive } from '../../lib/money';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS } from '../../lib/textLimits';
import { holdsWholeRegister } from '../../print/paperRows';
import { useSaveGuard } from '../../lib/saveGuard';

/** What Register Visit sends. */
interface VisitForm {
  patientId: string | null;
  doctorName: string | null;
  department: string;
  notes: string;
}

/** Register Visit without a patient (a key that chose nobody, a form cleared meanwhile). */
const CHOOSE_PATIENT = 'Choose the patient to register the visit for.';

/** `/op`: recent OP visits with their bills, and the form that registers a visit. */
export function OpRegistrationPage() {
  const navigate = useNavigate();
  const patients = usePatientSearch();
  const doctors = useDoctorDirectory();
  const [patientId, setPatientId] = useState<string | null>(null);
  const [doctorName, setDoctorName] = useState<string | null>(null);
  const [department, setDepartment] = useState('');
  const [notes, setNotes] = useState('');
  const [error, setError] = useState('');
  const registering = useSaveOnce(setError);
  const [cancelling, setCancelling] = useState<OpVisit | null>(null);
  const [reason, setReason] = useState('');
  const [cancelBusy, setCancelBusy] = useState(false);

  // A failed load shows in the page's strip and keeps the visits on screen.
  const {
    value: visits,
    loading: loadingVisits,
    reloadAndWait: loadVisits,
  } = useLatestAnswer(() => listOpVisits(null), [], {
    initial: [] as OpVisit[],
    keepOnFailure: true,
    onError: setError,
  });
  const bills = useSourceBills('OP', setError);

  // A clinic with one doctor has it chosen at once, its speciality as the department.
  const soleDoctorApplied = useRef(false);
  useEffect(() => {
    if (soleDoctorApplied.current || !doctors.loaded) return;
    soleDoctorApplied.current = true;
    if (doctors.doctors.length !== 1) return;
    const only = doctors.doctors[0].name;
    setDoctorName(only);
    setDepartment((d) => (d.trim() ? d : (doctors.specialityByName.get(only) ?? '')));
  }, [doctors]);

  const chooseDoctor = (name: string) => {
    const previous = doctorName ? (doctors.specialityByName.get(doctorName) ?? '') : '';
    const next = doctors.specialityByName.get(name) ?? '';
    setDoctorName(name);
    setDepartment((d) => departmentAfterDoctorChange(d, previous, next));
  };

  // The visit as the form holds it when Register Visit is pressed.
  const register = async (form: VisitForm) => {
    if (!form.patientId) {
      setError(CHOOSE_PATIENT);
      return false;
    }
    const patientId = form.patientId;
    return registering.run(async () => {
      await registerOpVisit({
        patientId,
        doctorName: trimmedOrNull(form.doctorName),
        department: trimmedOrNull(form.department),
        serviceDescription: null,
        notes: trimmedOrNull(form.notes),
      });
      setPatientId(null);
      setDoctorName(null);
      setDepartment('');
      setNotes('');
      await loadVisits();
    });
  };

  // A visit asked for while a key of the patient or the doctor waits is the form as it stood at
  // the press, with the patient or doctor (and the department that follows it) the key then takes.
  const guard = useSaveGuard({
    capture: (): VisitForm => ({ patientId, doctorName, department, notes }),
    filled: ['patientId', 'doctorName', 'department'],
    saves: { register },
    names: { register: 'Register Visit' },
    onRefused: setError,
  });

  const close = async (visit: OpVisit) => {
    setError('');
    try {
      await closeOpVisit(visit.id);
      await loadVisits();
    } catch (err) {
      setError(errorText(err));
    }
  };

  const confirmCancel = async () => {
    if (!cancelling || !reason.trim() || cancelBusy) return;
    setCancelBusy(true);
    setError('');
    try {
      await cancelOpVisit(cancelling.id, reason.trim());
      setCancelling(null);
      await loadVisits();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setCancelBusy(false);
    }
  };

  const billTo = (visit: OpVisit) => {
    const state: BillingHandoff = { sourceType: 'OP', sourceId: visit.id, patientId: visit.patientId };
    navigate('/billing', { state });
  };

  const renderVisit = (visit: OpVisit) => {
    const bill = bills.get(visit.id);
    const collected = bill ? bill.amountPaid : ZERO;
    return (
      <article key={visit.id} className="rcp-card" aria-label={`Visit ${visit.visitNumber}`}>
        <div className="rcp-card__grid rcp-card__grid--op">
          <div className="rcp-card__main">
            <p className="rcp-card__title">{visit.patientName ?? 'Unknown patient'}</p>
            <p className="rcp-card__sub">
              {visit.visitNumber}
              {visit.department ? ` · ${visit.department}` : ''}
            </p>
            {visit.serviceDescription && <p className="rcp-card__sub">{visit.serviceDescription}</p>}
          </div>
          <span className="rcp-card__cell">{visit.doctorName ?? '—'}</span>
          <span className="rcp-card__cell rcp-card__date">{formatDateTime(visit.visitDate)}</span>
          <span>
            <Badge variant={visitStatusVariant(visit.status)} text={visit.status} />
          </span>
        </div>
        {/* Notes that became the service description are not shown twice. */}
        {visit.notes && visit.notes.trim() !== visit.serviceDescription && (
          <p className="rcp-card__notes">{visit.notes}</p>
        )}
        {visit.status === 'cancelled' && visit.cancelReason && (
          <p className="rcp-card__cancelled">Cancelled — {visit.cancelReason}</p>
        )}
        <div className="rcp-card__actions">
          {bill ? (
            <BillChip bill={bill} />
          ) : visit.status === 'cancelled' ? (
            <span className="rcp-card__hint">Not billable — visit cancelled</span>
          ) : visit.status === 'open' ? (
            <span className="rcp-card__hint">Close the visit to bill it</span>
          ) : (
            <Button variant="secondary" size="sm" onClick={() => billTo(visit)}>
              Bill this visit
            </Button>
          )}
          {visit.status === 'open' && (
            <span className="rcp-card__buttons">
              <Button variant="muted" size="sm" onClick={() => void close(visit)}>
                Close visit
              </Button>
              <Button
                variant="muted"
                size="sm"
                disabled={isPositive(collected)}
                title={
                  isPositive(collected)
                    ? `${formatMoney(collected)} has been collected on this visit's bill. Void the bill first, then cancel the visit.`
                    : 'Mark this visit as a no-show'
                }
                onClick={() => {
                  setReason('No show');
                  setCancelling(visit);
                }}
              >
                Cancel visit
              </Button>
            </span>
          )}
        </div>
      </article>
    );
  };

  return (
    <ListDetailLayout
      className="rcp-page"
      detailWidth={380}
      header={<PageHeader title="OP Registration" subtitle={visitCountText(visits.length)} />}
      alert={error ? <AlertStrip page>{error}</AlertStrip> : null}
      detail={
        <form
          ref={guard.ref}
          className="rcp-form"
          aria-label="Register OP Visit"
          onSubmit={(event) => {
            event.preventDefault();
            guard.request('register');
          }}
        >
          <SectionLabel className="rcp-form__label">Register OP Visit</SectionLabel>
          <Field id="op-patient" label="Patient">
            <PatientPicker
              id="op-patient"
              ariaLabel="Patient"
              variant="registration"
              search={patients}
              value={patientId}
              onChange={setPatientId}
            />
          </Field>
          <Field id="op-doctor" label="Doctor">
            <DoctorNamePicker
              id="op-doctor"
              variant="op"
              ariaLabel="Doctor"
              options={doctors.options}
              loading={!doctors.loaded}
              value={doctorName}
              onChange={chooseDoctor}
            />
          </Field>
          <Field id="op-department" label="Department">
            <TextInput
              id="op-department"
              placeholder="e.g. General Medicine"
              maxLength={NAME_MAX_CHARS}
              value={department}
              onChange={(e) => setDepartment(e.target.value)}
            />
          </Field>
          <Field id="op-notes" label="Notes">
            <TextInput
              id="op-notes"
              placeholder="Optional"
              maxLength={NOTE_MAX_CHARS}
              value={notes}
              onChange={(e) => setNotes(e.target.value)}
            />
          </Field>
          <Button
            type="submit"
            fullWidth
            disabled={(!patientId && !guard.keysPending) || registering.busy}
            {...guard.buttonMarks}
          >
            {(registering.busy || guard.waiting) && <Spinner size={16} />}
            Register Visit
          </Button>
          <p className="rcp-form__hint">
            Can&apos;t find a patient? Type their name in the Patient field above and choose &quot;New patient&quot; to
            register them without leaving this page.
          </p>
        </form>
      }
    >
      <div className="rcp-list">
        <div className="rcp-captions rcp-card__grid--op" aria-hidden="true">
          <span>Patient / Visit</span>
          <span>Doctor</span>
          <span>Date</span>
          <span>Status</span>
        </div>
        {loadingVisits && visits.length === 0 ? (
          <EmptyState icon={<Spinner size={18} />} text="Loading visits" />
        ) : visits.length === 0 ? (
          <EmptyState
            icon={<Stethoscope size={28} aria-hidden="true" />}
            title="No OP visits yet"
            text="Register a visit using the form."
          />
        ) : (
          <DateGroupedList
            rows={visits}
            dateOf={(v) => v.visitDate}
            renderRow={renderVisit}
            newestOnly={!holdsWholeRegister(visits.length, OP_VISIT_LIST_LIMIT)}
          />
        )}
      </div>
      {cancelling && (
        <ModalFrame labelledBy="cancel-visit-title" onClose={() => !cancelBusy && setCancelling(null)}>
          <h2 id="cancel-visit-title" className="k-modal__title">
            Cancel visit?
          </h2>
          <p className="k-modal__text">
            {cancelling.visitNumber} for {cancelling.patientName ?? 'this patient'} will be marked cancelled. It stops
            counting as a visit in reports, and the cancellation is recorded in the audit trail. The registration itself
            is kept.
          </p>
          <Field id="cancel-reason" label="Reason" className="rcp-cancel__field">
            <TextInput
              id="cancel-reason"
              autoFocus
              placeholder="e.g. No show"
              maxLength={NOTE_MAX_CHARS}
              value={reason}
              onChange={(e) => setReason(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void confirmCancel();
                }
              }}
            />
          </Field>
          <div className="k-modal__actions">
            <Button variant="secondary" disabled={cancelBusy} onClick={() => setCancelling(null)}>
              Keep visit
            </Button>
            <Button variant="danger" disabled={!reason.trim() || cancelBusy} onClick={() => void confirmCancel()}>
              {cancelBusy && <Spinner size={16} />}
              Cancel visit
            </Button>
          </div>
        </ModalFrame>
      )}
    </ListDetailLayout>
  );
}

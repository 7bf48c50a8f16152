import { useState } from 'react';
import { Link, useParams } from 'react-router-dom';
import { ArrowLeft, Printer } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field, TextArea, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { doctorTitle } from '../../components/doctors/doctorOptions';
import {
  finalizeDischargeSummary,
  getDischargeSummary,
  saveDischargeSummary,
  type DischargeSummary,
} from '../../lib/commands/discharge';
import { getAdmission } from '../../lib/commands/ip';
import { getPatient } from '../../lib/commands/patients';
import { formatDateTime } from '../../lib/format';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { useSaveOnce } from '../../lib/useSaveOnce';
import {
  CONDITION_OPTIONS,
  DISCHARGE_TYPE_OPTIONS,
  capitalise,
  dischargeFormFrom,
  dischargePayload,
  finaliseError,
  type DischargeForm,
} from './dischargeForm';
import { DischargeSummaryPrintView } from './DischargeSummaryPrintView';
import { NAME_MAX_CHARS, NOTE_MAX_CHARS, NARRATIVE_MAX_CHARS } from '../../lib/textLimits';
import './discharge.css';

/** `/ip/:admissionId/discharge`: draft, finalise, edit and print one admission's summary. */
export function DischargeSummaryPage() {
  const { admissionId } = useParams();
  const [summary, setSummary] = useState<DischargeSummary | null>(null);
  const [form, setForm] = useState<DischargeForm>(() => dischargeFormFrom(null, null));
  const [editing, setEditing] = useState(false);
  const [printing, setPrinting] = useState(false);
  const [error, setError] = useState('');
  const saving = useSaveOnce(setError);
  const finalising = useSaveOnce(setError);
  const [notice, setNotice] = useState('');

  // The admission, its patient and its summary; the form starts from the summary. A failure shows
  // in the page's strip and keeps what was loaded.
  const record = useLatestAnswer(
    async () => {
      const id = admissionId!;
      const admission = await getAdmission(id);
      const [patient, summary] = await Promise.all([getPatient(admission.patientId), getDischargeSummary(id)]);
      return { admission, patient, summary };
    },
    [admissionId],
    {
      enabled: Boolean(admissionId),
      keepOnFailure: true,
      onAnswer: ({ admission, summary }) => {
        setSummary(summary);
        setForm(dischargeFormFrom(summary, admission.reason));
        setEditing(false);
      },
      onError: setError,
    },
  );
  const admission = record.value?.admission ?? null;
  const patient = record.value?.patient ?? null;
  const loading = record.loading;

  const isFinal = summary?.status === 'final';
  const readOnly = isFinal && !editing;
  const set = (patch: Partial<DischargeForm>) => setForm((f) => ({ ...f, ...patch }));

  const save = async () => {
    if (!admissionId || saving.running()) return;
    await saving.run(async () => {
      setNotice('');
      const wasFinal = isFinal;
      const saved = await saveDischargeSummary(dischargePayload(admissionId, form));
      setSummary(saved);
      setEditing(false);
      setNotice(wasFinal ? 'Discharge summary updated.' : 'Draft saved.');
    });
  };

  const finalise = async () => {
    if (!admissionId || finalising.running()) return;
    const problem = finaliseError(form);
    if (problem) {
      setError(problem);
      return;
    }
    await finalising.run(async () => {
      setNotice('');
      await finalizeDischargeSummary(dischargePayload(admissionId, form));
      await record.reloadAndWait();
    });
  };

  if (loading && !admission) {
    return (
      <div className="ds-page ds-page--center">
        <Spinner size={18} />
        <p>Loading discharge summary</p>
      </div>
    );
  }
  if (!admission || !patient) {
    return (
      <div className="ds-page">
        <AlertStrip>{error || 'Admission not found.'}</AlertStrip>
      </div>
    );
  }

  const writing = saving.busy || finalising.busy;
  return (
    <div className="ds-page">
      <div className="ds-page__column">
        <Link to="/ip" className="ds-back">
          <ArrowLeft size={16} aria-hidden="true" />
          Back to IP Admissions
        </Link>
        <div className="ds-head">
          <div>
            <h1 className="k-page-header__title">Discharge Summary</h1>
            <p className="k-page-header__subtitle">{admission.admissionNumber}</p>
          </div>
          <div className="ds-head__actions">
            {isFinal && (
              <Button variant="secondary" size="sm" onClick={() => setPrinting(true)}>
                <Printer size={14} aria-hidden="true" />
                Print
              </Button>
            )}
            {summary && <Badge variant={isFinal ? 'success' : 'warning'} text={isFinal ? 'Final' : 'Draft'} />}
          </div>
        </div>
        {error ? <AlertStrip>{error}</AlertStrip> : notice ? <NoticeStrip>{notice}</NoticeStrip> : null}

        <section className="ds-info" aria-label="Admission">
          <div>
            <SectionLabel>Patient</SectionLabel>
            <p className="ds-info__value">{patient.legalName}</p>
            <p className="ds-info__sub">
              {[patient.mrn ?? '—', `${patient.age ?? '—'}y`, patient.sex ?? '—'].join(' · ')}
            </p>
          </div>
          <div>
            <SectionLabel>Ward / Bed</SectionLabel>
            <p className="ds-info__value">
              {admission.ward ?? '—'}
              {admission.bedNumber ? ` / ${admission.bedNumber}` : ''}
            </p>
          </div>
          <div>
            <SectionLabel>Admitted</SectionLabel>
            <p className="ds-info__value">{formatDateTime(admission.admittedAt)}</p>
            <p className="ds-info__sub">{admission.admittingDoctor ? doctorTitle(admission.admittingDoctor) : '—'}</p>
          </div>
          <div>
            <SectionLabel>Status</SectionLabel>
            <p className="ds-info__value">{capitalise(admission.status)}</p>
            {admission.dischargedAt && <p className="ds-info__sub">{formatDateTime(admission.dischargedAt)}</p>}
          </div>
        </section>

        <form
          className="ds-form"
          onSubmit={(event) => {
            event.preventDefault();
          }}
        >
          {readOnly && (
            <div className="ds-form__final">
              <span>Finalized {formatDateTime(summary?.finalizedAt)} — read-only</span>
              <Button variant="secondary" size="sm" onClick={() => setEditing(true)}>
                Edit
              </Button>
            </div>
          )}
          <SectionLabel className="ds-form__section">Diagnosis</SectionLabel>
          <Field id="ds-diagnosis" label="Diagnosis *">
            <TextInput
              id="ds-diagnosis"
              placeholder="Final / discharge diagnosis"
              disabled={readOnly}
              maxLength={NOTE_MAX_CHARS}
              value={form.diagnosis}
              onChange={(e) => set({ diagnosis: e.target.value })}
            />
          </Field>
          <SectionLabel className="ds-form__section">Clinical Course</SectionLabel>
          <Field>
            <TextArea
              aria-label="Clinical Course"
              rows={4}
              placeholder="Treatment given, procedures, hospital course"
              disabled={readOnly}
              maxLength={NARRATIVE_MAX_CHARS}
              value={form.clinicalCourse}
              onChange={(e) => set({ clinicalCourse: e.target.value })}
            />
          </Field>
          <div className="ds-form__row">
            <Field id="ds-condition" label="Condition at Discharge">
              <Combobox
                id="ds-condition"
                ariaLabel="Condition at Discharge"
                options={CONDITION_OPTIONS}
                value={form.conditionAtDischarge}
                placeholder="Select condition"
                disabled={readOnly}
                onChange={(conditionAtDischarge) => set({ conditionAtDischarge })}
              />
            </Field>
            <Field id="ds-condition-note" label="Condition Note">
              <TextInput
                id="ds-condition-note"
                placeholder="Optional"
                disabled={readOnly}
                maxLength={NOTE_MAX_CHARS}
                value={form.conditionNote}
                onChange={(e) => set({ conditionNote: e.target.value })}
              />
            </Field>
          </div>
          <SectionLabel className="ds-form__section">Medications on Discharge</SectionLabel>
          <Field>
            <TextArea
              aria-label="Medications on Discharge"
              rows={4}
              placeholder="Drug, dose, frequency, duration"
              disabled={readOnly}
              maxLength={NARRATIVE_MAX_CHARS}
              value={form.medications}
              onChange={(e) => set({ medications: e.target.value })}
            />
          </Field>
          <SectionLabel className="ds-form__section">Follow-up</SectionLabel>
          <div className="ds-form__row ds-form__row--follow">
            <Field id="ds-follow" label="Instructions">
              <TextInput
                id="ds-follow"
                placeholder="Advice on discharge"
                disabled={readOnly}
                maxLength={NARRATIVE_MAX_CHARS}
                value={form.followUpInstructions}
                onChange={(e) => set({ followUpInstructions: e.target.value })}
              />
            </Field>
            <Field id="ds-follow-date" label="Follow-up Date">
              <TextInput
                id="ds-follow-date"
                type="date"
                disabled={readOnly}
                value={form.followUpDate}
                onChange={(e) => set({ followUpDate: e.target.value })}
              />
            </Field>
          </div>
          <SectionLabel className="ds-form__section">Sign-off</SectionLabel>
          <div className="ds-form__row">
            <Field id="ds-doctor" label="Discharging Doctor *">
              <TextInput
                id="ds-doctor"
                placeholder="Doctor name"
                disabled={readOnly}
                maxLength={NAME_MAX_CHARS}
                value={form.dischargingDoctor}
                onChange={(e) => set({ dischargingDoctor: e.target.value })}
              />
            </Field>
            <Field id="ds-type" label="Discharge Type *">
              <Combobox
                id="ds-type"
                ariaLabel="Discharge Type"
                options={DISCHARGE_TYPE_OPTIONS}
                value={form.dischargeType}
                placeholder="Select type"
                disabled={readOnly}
                onChange={(dischargeType) => set({ dischargeType })}
              />
            </Field>
          </div>
          {!readOnly && (
            <div className="ds-form__actions">
              <Button variant="secondary" disabled={writing} onClick={() => void save()}>
                {saving.busy && <Spinner size={16} />}
                {isFinal ? 'Save Changes' : 'Save Draft'}
              </Button>
              {admission.status === 'admitted' && (
                <Button disabled={writing} onClick={() => void finalise()}>
                  {finalising.busy && <Spinner size={16} />}
                  Finalize &amp; Discharge
                </Button>
              )}
            </div>
          )}
        </form>
      </div>
      {printing && summary && (
        <DischargeSummaryPrintView
          admission={admission}
          patient={patient}
          summary={summary}
          onClose={() => setPrinting(false)}
        />
      )}
    </div>
  );
}

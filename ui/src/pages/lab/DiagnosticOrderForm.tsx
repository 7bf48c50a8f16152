import { useMemo, useState } from 'react';
import { X } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field } from '../../components/Field';
import { MrnOverrideField } from '../../components/MrnOverrideField';
import { Spinner } from '../../components/Spinner';
import { DOCTOR_PICKER_VARIANTS, DoctorNamePicker, useDoctorDirectory } from '../../components/doctors';
import { PatientPicker, usePatientSearch } from '../../components/patients';
import { localTodayIso } from '../../lib/format';
import { useReceptionIsRemote } from '../../lib/useReceptionIsRemote';
import { inputText, type Money } from '../../lib/money';
import { useSaveGuard } from '../../lib/saveGuard';

export interface CatalogueItem {
  id: string;
  name: string;
  category: string | null;
  defaultPrice: Money;
}

export interface DiagnosticOrderRequest {
  patientId: string;
  templateIds: string[];
  doctorName: string | null;
  printMrn: string | null;
  orderDate: string;
}

/** The words and ids that differ between the lab, X-ray and USG forms. */
export interface OrderFormTexts {
  caption: string;
  /** Prefix of the field ids: "lab", "xray" or "usg". */
  idPrefix: string;
  itemsLabel: string;
  pickPlaceholder: string;
  allAdded: string;
  emptyHint: string;
  doctorVariant: 'lab' | 'imaging';
  /** The button's text for this many chosen items. */
  submitLabel: (count: number) => string;
}

export interface DiagnosticOrderFormProps {
  texts: OrderFormTexts;
  catalogue: readonly CatalogueItem[];
  /** The catalogue is still being read: its picker's keys wait for it. */
  catalogueLoading?: boolean;
  /** Orders the chosen items for display (the lab lists them in panel order). */
  arrange?: (items: CatalogueItem[]) => CatalogueItem[];
  /** Places the order; a rejection keeps the form as it was. */
  onSubmit: (request: DiagnosticOrderRequest) => Promise<void>;
}

/** The order pane of the lab and imaging screens: patient, items, doctor, date, order & bill. */
export function DiagnosticOrderForm({
  texts,
  catalogue,
  catalogueLoading = false,
  arrange,
  onSubmit,
}: DiagnosticOrderFormProps) {
  const patients = usePatientSearch();
  const doctors = useDoctorDirectory();
  const remote = useReceptionIsRemote();
  const [patientId, setPatientId] = useState('');
  const [printMrn, setPrintMrn] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);
  const [doctor, setDoctor] = useState('');
  const [orderDate, setOrderDate] = useState(() => localTodayIso());
  const [sending, setSending] = useState(false);
  const [pickerKey, setPickerKey] = useState(0);
  const [patientWaits, setPatientWaits] = useState(false);

  const byId = useMemo(() => new Map(catalogue.map((c) => [c.id, c])), [catalogue]);
  const chosenItems = chosen.map((id) => byId.get(id)).filter((c): c is CatalogueItem => Boolean(c));
  const shown = arrange ? arrange(chosenItems) : chosenItems;
  const remaining = catalogue
    .filter((c) => !chosen.includes(c.id))
    .map((c) => ({ id: c.id, name: c.category ? `${c.name} (${c.category})` : c.name }));
  const patient = patientId ? patients.byId.get(patientId) : undefined;
  const id = (name: string) => `${texts.idPrefix}${name}`;

  // The order as the form holds it when Order & Bill is pressed.
  const submit = async (form: DiagnosticOrderRequest) => {
    if (sending) return false;
    if (!form.patientId) {
      setRefused('Choose the patient to order for.');
      return false;
    }
    if (form.templateIds.length === 0) {
      setRefused(`Choose at least one of the ${texts.itemsLabel.toLowerCase()} to order.`);
      return false;
    }
    setSending(true);
    try {
      await onSubmit({ ...form, doctorName: form.doctorName?.trim() || null, printMrn: form.printMrn?.trim() || null });
      setPatientId('');
      setPrintMrn('');
      setChosen([]);
      setDoctor('');
      setOrderDate(localTodayIso());
      setPickerKey((k) => k + 1);
      return true;
    } catch {
      // The screen shows the error; the form stays as it was.
      return false;
    } finally {
      setSending(false);
    }
  };

  // An order asked for while a key of the patient, the tests or the doctor waits is the form as
  // it stood at the press, with what the key then takes. The screen shows a refusal.
  const [refused, setRefused] = useState<string | null>(null);
  const guard = useSaveGuard({
    capture: (): DiagnosticOrderRequest => ({
      patientId,
      templateIds: chosen,
      doctorName: doctor,
      printMrn,
      orderDate,
    }),
    filled: ['patientId', 'templateIds', 'doctorName'],
    saves: { submit },
    names: { submit: texts.submitLabel(chosen.length) },
    onRefused: setRefused,
  });

  return (
    <div className="dx-order" ref={guard.ref}>
      <SectionLabel>{texts.caption}</SectionLabel>
      <Field id={id('Patient')} label="Patient">
        <PatientPicker
          id={id('Patient')}
          ariaLabel="Patient"
          variant="registration"
          search={patients}
          value={patientId}
          onChange={setPatientId}
          onWaiting={setPatientWaits}
        />
      </Field>
      {/* Drawn while a key of the patient waits too: the keys after it meet the same fields. */}
      {(patientId || patientWaits) && remote === true && (
        <MrnOverrideField id={id('PrintMrn')} patientMrn={patient?.mrn} value={printMrn} onChange={setPrintMrn} />
      )}
      <Field id={id('Template')} label={texts.itemsLabel} hint={chosen.length === 0 ? texts.emptyHint : undefined}>
        {shown.length > 0 && (
          <ul className="dx-order__items">
            {shown.map((item) => (
              <li key={item.id} className="dx-order__item">
                <div>
                  <p className="dx-order__item-name">{item.name}</p>
                  <p className="dx-order__item-sub">
                    {item.category || 'Custom'} · Rs {inputText(item.defaultPrice)}
                  </p>
                </div>
                <button
                  type="button"
                  className="dx-icon-button"
                  aria-label={`Remove ${item.name}`}
                  title={`Remove ${item.name}`}
                  onClick={() => setChosen((list) => list.filter((x) => x !== item.id))}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
        <Combobox
          key={pickerKey}
          id={id('Template')}
          ariaLabel={texts.itemsLabel}
          options={remaining}
          value=""
          onChange={(picked) => picked && setChosen((list) => (list.includes(picked) ? list : [...list, picked]))}
          placeholder={remaining.length === 0 && !catalogueLoading ? texts.allAdded : texts.pickPlaceholder}
          disabled={remaining.length === 0 && !catalogueLoading}
          loading={catalogueLoading}
        />
      </Field>
      <Field id={id('Doctor')} label="Referring Doctor" hint={DOCTOR_PICKER_VARIANTS[texts.doctorVariant].hint}>
        <DoctorNamePicker
          id={id('Doctor')}
          variant={texts.doctorVariant}
          options={doctors.options}
          loading={!doctors.loaded}
          value={doctor}
          onChange={setDoctor}
          ariaLabel="Referring Doctor"
        />
      </Field>
      <Field id={id('OrderDate')} label="Order Date">
        <input
          id={id('OrderDate')}
          className="k-input"
          type="date"
          max={localTodayIso()}
          value={orderDate}
          onChange={(e) => setOrderDate(e.target.value)}
        />
      </Field>
      {refused && (
        <p className="dx-order__refused" role="alert">
          {refused}
        </p>
      )}
      <Button
        fullWidth
        onClick={() => {
          setRefused(null);
          guard.request('submit');
        }}
        disabled={((!patientId || chosen.length === 0) && !guard.keysPending) || sending}
        {...guard.buttonMarks}
      >
        {(sending || guard.waiting) && <Spinner size={16} />}
        {texts.submitLabel(chosen.length)}
      </Button>
    </div>
  );
}

import { useState } from 'react';
import { Copy, Save } from 'lucide-react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox, type ComboboxOption } from '../../components/Combobox';
import { MrnOverrideField } from '../../components/MrnOverrideField';
import { Spinner } from '../../components/Spinner';
import { PatientPicker } from '../../components/patients';
import { formatMoney } from '../../lib/format';
import { fromPaise, inputText } from '../../lib/money';
import { PAYMENT_MODES } from '../billing/paymentModes';
import { overMessage } from './posRules';
import type { PosPageState } from './usePosPage';
import { NAME_MAX_CHARS } from '../../lib/textLimits';

const MODE_OPTIONS: ComboboxOption[] = PAYMENT_MODES.map((m) => ({ id: m.id, name: m.name }));

/** Beside the cart: the patient, the doctor, the bill's totals, the payment and the save. */
export function PosBillPanel({ page }: { page: PosPageState }) {
  const {
    patients,
    patientId,
    setPatientId,
    receptionRemote,
    patientMrn,
    mrnOverride,
    setMrnOverride,
    doctor,
    cart,
    totals,
    discountText,
    setDiscountText,
    payable,
    paymentModeId,
    setPaymentModeId,
    amountText,
    setAmountText,
    cashMode,
    referenceText,
    setReferenceText,
    saveBill,
    savingSale,
  } = page;
  const [patientWaits, setPatientWaits] = useState(false);
  return (
    <aside className="pos-panel" aria-label="Bill">
      <SectionLabel>Patient</SectionLabel>
      <div className="pos-card">
        <p className="pos-card__caption">Patient identification</p>
        <PatientPicker
          variant="pos"
          search={patients}
          value={patientId}
          onChange={setPatientId}
          onWaiting={setPatientWaits}
          ariaLabel="Patient"
        />
        {/* Drawn while a key of the patient waits too: the keys after it meet the same fields. */}
        {(patientId || patientWaits) && receptionRemote === true && (
          <MrnOverrideField id="posMrn" patientMrn={patientMrn} value={mrnOverride} onChange={setMrnOverride} />
        )}
      </div>
      <SectionLabel>Doctor</SectionLabel>
      <div className="pos-card">
        <p className="pos-card__caption">Doctor</p>
        <Combobox
          ariaLabel="Doctor"
          options={doctor.options}
          value={doctor.value}
          onChange={doctor.chooseDoctor}
          placeholder="Search a doctor or type a name"
          maxLength={NAME_MAX_CHARS}
          createLabel="Use"
          onCreate={doctor.takeTypedDoctor}
          createTakesText
          loading={doctor.loading}
        />
      </div>

      <div className="pos-totals">
        <p>
          <span>
            Gross · {cart.length} item{cart.length === 1 ? '' : 's'}
          </span>
          <span>{formatMoney(fromPaise(totals.grossPaise))}</span>
        </p>
        <p>
          <span>GST</span>
          <span>{formatMoney(fromPaise(totals.gstPaise))}</span>
        </p>
        <p>
          <span>Discount</span>
          <span className="pos-totals__discount">
            −
            <input
              type="number"
              min={0}
              aria-label="Discount"
              value={discountText}
              onChange={(e) => setDiscountText(e.target.value)}
            />
          </span>
        </p>
        {totals.roundOffPaise > 0 && (
          <p>
            <span>Cash round-off</span>
            <span>-{formatMoney(fromPaise(totals.roundOffPaise))}</span>
          </p>
        )}
        {totals.shortfallPaise > 0 && (
          <p>
            <span>Short payment (auto-discount)</span>
            <span>-{formatMoney(fromPaise(totals.shortfallPaise))}</span>
          </p>
        )}
        <p className="pos-totals__net">
          <span>Net Amount</span>
          <span>{formatMoney(fromPaise(totals.netSentPaise))}</span>
        </p>
      </div>

      <div className="pos-payment">
        <div className="pos-payment__head">
          <SectionLabel>Payment</SectionLabel>
          <button type="button" className="pos-link" onClick={() => setAmountText(inputText(payable))}>
            Use full amount
          </button>
        </div>
        <Combobox ariaLabel="Payment mode" options={MODE_OPTIONS} value={paymentModeId} onChange={setPaymentModeId} />
        <div className={totals.over || totals.negative ? 'pos-amount pos-amount--over' : 'pos-amount'}>
          <input
            id="paymentAmount"
            inputMode="decimal"
            placeholder="Amount received"
            aria-label="Amount received"
            maxLength={NAME_MAX_CHARS}
            value={amountText}
            onChange={(e) => setAmountText(e.target.value)}
          />
          <button
            type="button"
            title={cashMode ? 'Copy rounded cash amount' : 'Copy net amount'}
            aria-label="Copy net amount into payment"
            onClick={() => setAmountText(inputText(payable))}
          >
            <Copy size={14} aria-hidden="true" />
          </button>
        </div>
        {totals.over && <p className="pos-payment__error">{overMessage(totals.payablePaise, formatMoney)}</p>}
        {totals.negative && <p className="pos-payment__error">Amount received can't be negative.</p>}
        {totals.changePaise > 0 && (
          <p className="pos-payment__change">
            Change to return: <strong>{formatMoney(fromPaise(totals.changePaise))}</strong>
          </p>
        )}
        {totals.credit && cart.length > 0 && (
          <p className="pos-payment__note">
            Nothing received: the bill is saved as a credit sale, owing {formatMoney(payable)}.
          </p>
        )}
        {totals.shortfallPaise > 0 && (
          <p className="pos-payment__note">
            The {formatMoney(fromPaise(totals.shortfallPaise))} shortfall will be recorded as a discount -- partial
            payments aren't allowed.
          </p>
        )}
        <input
          id="paymentReference"
          className="pos-reference"
          placeholder="Reference number"
          aria-label="Reference number"
          value={referenceText}
          maxLength={NAME_MAX_CHARS}
          onChange={(e) => setReferenceText(e.target.value)}
        />
      </div>

      <Button
        fullWidth
        size="lg"
        onClick={saveBill}
        {...page.guard.buttonMarks}
        disabled={
          savingSale ||
          // While a key of the counter waits, what the bill will hold is not known yet: the sale
          // is asked for, and waits for it.
          (!page.guard.keysPending && (!cart.length || totals.received === null || totals.over || totals.negative))
        }
      >
        {savingSale || page.guard.waiting === 'saveBill' ? (
          <Spinner size={16} />
        ) : (
          <Save size={16} aria-hidden="true" />
        )}
        Save Sale
      </Button>
    </aside>
  );
}

import { forwardRef, useImperativeHandle, useRef, useState } from 'react';
import { Button } from '../../components/Button';
import { SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field } from '../../components/Field';
import { ModalFrame, MODAL_LAYER } from '../../components/ModalFrame';
import { Spinner } from '../../components/Spinner';
import type { ShortfallAction } from '../../lib/commands/billing';
import { formatInr } from '../../lib/format';
import { PAYMENT_ABOVE_BALANCE, paymentCheck } from './invoicePayment';
import { ZERO, exceeds, inputText, moneyOrNull, sub, valueText, type Money } from '../../lib/money';
import { PAYMENT_MODES, paymentModeName, REFERENCE_MODES } from './paymentModes';
import { NAME_MAX_CHARS } from '../../lib/textLimits';
import { focusField } from '../../lib/focusField';
import './paymentForm.css';

export interface RecordPaymentFormProps {
  amount: string;
  modeId: string;
  reference: string;
  /** What is still due; without it the form neither caps nor warns. */
  outstandingAmount?: Money;
  submitting?: boolean;
  submitLabel?: string;
  onAmountChange: (value: string) => void;
  onModeChange: (id: string) => void;
  onReferenceChange: (value: string) => void;
  onSubmit: () => void;
  onShortPayment?: (amount: Money, action: ShortfallAction) => void;
}

export interface RecordPaymentFormHandle {
  focusAmount: () => void;
}

const modeOptions = PAYMENT_MODES.map((m) => ({ id: m.id, name: m.name }));

/** The payment entry: amount capped at the balance, mode, reference, and the shortfall question. */
export const RecordPaymentForm = forwardRef<RecordPaymentFormHandle, RecordPaymentFormProps>(function RecordPaymentForm(
  {
    amount,
    modeId,
    reference,
    outstandingAmount,
    submitting = false,
    submitLabel = 'Record Payment',
    onAmountChange,
    onModeChange,
    onReferenceChange,
    onSubmit,
    onShortPayment,
  },
  ref,
) {
  const amountRef = useRef<HTMLInputElement>(null);
  const [shortfallOpen, setShortfallOpen] = useState(false);
  useImperativeHandle(ref, () => ({
    focusAmount: () => {
      amountRef.current?.scrollIntoView({ behavior: 'smooth', block: 'center' });
      // The balance it holds is selected: an amount typed replaces it.
      focusField(amountRef.current);
    },
  }));
  const modeName = paymentModeName(modeId);
  const referenceExpected = REFERENCE_MODES.has(modeName);
  const { amount: value, over, short } = paymentCheck(amount, outstandingAmount);
  const shortBy = outstandingAmount !== undefined && value !== null ? sub(outstandingAmount, value) : ZERO;

  const typeAmount = (text: string) => {
    const n = moneyOrNull(text);
    if (outstandingAmount !== undefined && n !== null && exceeds(n, outstandingAmount)) {
      onAmountChange(valueText(outstandingAmount));
      return;
    }
    onAmountChange(text);
  };

  const submit = () => {
    if (submitting || over) return;
    if (short && onShortPayment) {
      setShortfallOpen(true);
      return;
    }
    onSubmit();
  };

  const choose = (action: ShortfallAction) => {
    setShortfallOpen(false);
    if (value !== null) onShortPayment?.(value, action);
  };

  return (
    <form
      className="payment-form"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <SectionLabel>Record Payment</SectionLabel>
      <Field
        id="payment-amount"
        label="Amount"
        hint={outstandingAmount !== undefined ? `Balance due: ${inputText(outstandingAmount)}` : undefined}
      >
        <input
          ref={amountRef}
          id="payment-amount"
          className="k-input"
          type="number"
          min={0}
          max={outstandingAmount !== undefined ? valueText(outstandingAmount) : undefined}
          step="any"
          value={amount}
          onChange={(e) => typeAmount(e.target.value)}
        />
      </Field>
      <Field id="payment-mode" label="Mode">
        <Combobox id="payment-mode" options={modeOptions} value={modeId} onChange={onModeChange} ariaLabel="Mode" />
      </Field>
      <Field id="payment-reference" label={referenceExpected ? 'Reference' : 'Reference (optional)'}>
        <input
          id="payment-reference"
          className="k-input"
          value={reference}
          maxLength={NAME_MAX_CHARS}
          placeholder={referenceExpected ? `${modeName} reference` : 'Receipt or transaction reference'}
          onChange={(e) => onReferenceChange(e.target.value)}
        />
      </Field>
      {over && <p className="payment-form__message payment-form__message--danger">{PAYMENT_ABOVE_BALANCE}</p>}
      {!over && short && onShortPayment && (
        <p className="payment-form__message">
          Short of the balance due — you'll be asked whether to keep the rest collectable or discount it.
        </p>
      )}
      <Button type="submit" fullWidth disabled={submitting || over}>
        {submitting && <Spinner size={16} />}
        {submitLabel}
      </Button>
      {shortfallOpen && (
        <ModalFrame
          ariaLabel="How should the shortfall be treated?"
          layer={MODAL_LAYER.dialogOverDialog}
          width={440}
          onClose={() => setShortfallOpen(false)}
        >
          <h2 className="k-modal__title">How should the shortfall be treated?</h2>
          <p className="k-modal__text">
            This payment is {formatInr(shortBy)} less than the balance due of {formatInr(outstandingAmount)}.
          </p>
          <div className="shortfall-choices">
            <button type="button" className="shortfall-choice" onClick={() => choose('part_payment')}>
              <strong>Accept part payment</strong>
              <span>{formatInr(shortBy)} stays outstanding on the bill and can be collected later.</span>
            </button>
            <button type="button" className="shortfall-choice" onClick={() => choose('discount')}>
              <strong>Discount the shortfall</strong>
              <span>{formatInr(shortBy)} is written off. The bill closes as fully paid.</span>
            </button>
          </div>
          <div className="k-modal__actions">
            <Button variant="secondary" type="button" onClick={() => setShortfallOpen(false)}>
              Cancel
            </Button>
          </div>
        </ModalFrame>
      )}
    </form>
  );
});

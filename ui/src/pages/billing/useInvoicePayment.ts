// The payment on the open patient bill, one flow for every screen that takes one (reception
// billing; the lab, X-ray and USG payments): the form's fields, the checks made before anything
// is sent (`invoicePayment.ts`), the settlement with the shortfall choice, and what follows it.
// Each screen keeps its own layout and says what to do once a payment is recorded.
import { useLayoutEffect, useRef, useState } from 'react';
import { settleInvoicePayment, type Invoice, type ShortfallAction } from '../../lib/commands/billing';
import { errorText } from '../../lib/invoke';
import type { Money } from '../../lib/money';
import { balanceDue } from './lineItems';
import { paymentToSend, takesPayment } from './invoicePayment';
import { DEFAULT_PAYMENT_MODE, paymentModeName } from './paymentModes';
import type { RecordPaymentFormProps } from './RecordPaymentForm';

export interface InvoicePaymentOptions {
  /** The screen's one error strip: a refusal or a failure, or null when a payment starts. */
  onError: (text: string | null) => void;
  /** Runs once a payment is recorded (reload the bill and the list; print). */
  onPaid: () => Promise<void> | void;
}

/** `invoice`: the bill shown, or null while none is. */
export function useInvoicePayment(invoice: Invoice | null, { onError, onPaid }: InvoicePaymentOptions) {
  const [amount, setAmount] = useState('');
  const [modeId, setModeId] = useState(DEFAULT_PAYMENT_MODE.id);
  const [reference, setReference] = useState('');
  const [paying, setPaying] = useState(false);
  // A second click before the first has re-rendered the button sends nothing.
  const sending = useRef(false);
  const shownId = useRef<string | null>(null);
  useLayoutEffect(() => {
    shownId.current = invoice?.id ?? null;
  });

  const pay = async (action: ShortfallAction | null, given?: Money) => {
    if (!invoice || sending.current) return;
    const checked = paymentToSend(amount, given, invoice);
    if (!checked.ok) {
      onError(checked.error);
      if (checked.amountText !== undefined) setAmount(checked.amountText);
      return;
    }
    const id = invoice.id;
    sending.current = true;
    setPaying(true);
    onError(null);
    try {
      await settleInvoicePayment({
        invoiceId: id,
        amount: checked.amount,
        paymentMode: paymentModeName(modeId),
        referenceNumber: reference.trim() || null,
        shortfallAction: action,
      });
      // The mode stays for a further payment on the same bill. Once another bill is shown,
      // what the cashier has typed for it stays too.
      if (shownId.current === id) {
        setAmount('');
        setReference('');
      }
      await onPaid();
    } catch (err) {
      onError(errorText(err));
    } finally {
      sending.current = false;
      setPaying(false);
    }
  };

  /** Another bill's payment starts at the default mode with no reference. */
  const startAnother = () => {
    setModeId(DEFAULT_PAYMENT_MODE.id);
    setReference('');
  };

  const form: RecordPaymentFormProps = {
    amount,
    modeId,
    reference,
    outstandingAmount: invoice ? balanceDue(invoice) : undefined,
    submitting: paying,
    onAmountChange: setAmount,
    onModeChange: setModeId,
    onReferenceChange: setReference,
    onSubmit: () => void pay(null),
    onShortPayment: (value, action) => void pay(action, value),
  };

  return {
    /** The bill shown still takes a payment (neither paid nor void). */
    offered: invoice !== null && takesPayment(invoice),
    amount,
    setAmount,
    paying,
    pay,
    startAnother,
    /** The props of `RecordPaymentForm` for the bill shown. */
    form,
  };
}

export type InvoicePayment = ReturnType<typeof useInvoicePayment>;

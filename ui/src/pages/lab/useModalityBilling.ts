import { useRef, useState } from 'react';
import { listInvoicePayments, listInvoices, type Invoice } from '../../lib/commands/billing';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { billingSummary, paidInvoiceIds, type BillingSummary } from './diagnosticsRules';

export interface ModalityBilling {
  invoices: Invoice[];
  summary: BillingSummary | null;
  /** True until the first summary has arrived. */
  loading: boolean;
  /** Loads the invoices and the summary again; resolves when both are in. */
  reload: () => Promise<void>;
}

/**
 * The invoices of one diagnostic source type and the tiles over them: the list, then the payment
 * rows of every invoice with something paid, in one call, for the breakdown by payment mode. Only the latest
 * load's answer is kept; a failure goes to `onError`.
 */
export function useModalityBilling(
  sourceType: 'LAB' | 'XRAY' | 'USG',
  onError: (text: string) => void,
): ModalityBilling {
  const [invoices, setInvoices] = useState<Invoice[]>([]);
  // Loading means "no summary yet": a later reload leaves the tiles as they are.
  const settled = useRef(false);
  const answer = useLatestAnswer(
    async (isLatest) => {
      const list = await listInvoices({ patientId: null, paymentStatus: null, sourceTypes: [sourceType] });
      if (isLatest()) setInvoices(list);
      const paid = paidInvoiceIds(list);
      const payments = paid.length ? await listInvoicePayments(paid) : [];
      return billingSummary(list, payments);
    },
    [sourceType],
    {
      keepOnFailure: true,
      onAnswer: () => {
        settled.current = true;
      },
      onError: (text) => {
        settled.current = true;
        onError(text);
      },
    },
  );
  const summary = answer.value;
  const loading = !settled.current;
  const reload = answer.reloadAndWait;

  return { invoices, summary, loading, reload };
}

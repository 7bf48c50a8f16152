import { useRef, useState } from 'react';
import { listInvoices, listListedInvoicePayments, type Invoice } from '../../lib/commands/billing';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { billingSummary, type BillingSummary } from './diagnosticsRules';

export interface ModalityBilling {
  invoices: Invoice[];
  summary: BillingSummary | null;
  /** True until the first summary has arrived. */
  loading: boolean;
  /** Loads the invoices and the summary again; resolves when both are in. */
  reload: () => Promise<void>;
}

/**
 * The invoices of one diagnostic source type and the tiles over them: the list and the payment
 * rows of its bills with something paid (for the breakdown by payment mode) are asked for at
 * once, and the list is shown as soon as it comes. Only the latest load's answer is kept; a
 * failure goes to `onError`.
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
      const args = { patientId: null, paymentStatus: null, sourceTypes: [sourceType] };
      const payments = listListedInvoicePayments(args);
      // Settled here too, so a failure of the list leaves no unhandled rejection behind.
      payments.catch(() => undefined);
      const list = await listInvoices(args);
      if (isLatest()) setInvoices(list);
      return billingSummary(list, await payments);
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

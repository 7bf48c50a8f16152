import { useCallback, useEffect, useRef, useState } from 'react';
import { listInvoices, listListedInvoicePayments, type Invoice } from '../../lib/commands/billing';
import { errorText } from '../../lib/invoke';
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
 * once, and the list is shown as soon as it comes. Only the latest load's answers are kept; a
 * failure goes to `onError`.
 */
export function useModalityBilling(
  sourceType: 'LAB' | 'XRAY' | 'USG',
  onError: (text: string) => void,
): ModalityBilling {
  const [invoices, setInvoices] = useState<Invoice[]>([]);
  const [summary, setSummary] = useState<BillingSummary | null>(null);
  const [loading, setLoading] = useState(true);
  const seq = useRef(0);
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const reload = useCallback(async () => {
    const ticket = ++seq.current;
    try {
      const args = { patientId: null, paymentStatus: null, sourceTypes: [sourceType] };
      const payments = listListedInvoicePayments(args);
      // Settled here too, so a failure of the list leaves no unhandled rejection behind.
      payments.catch(() => undefined);
      const list = await listInvoices(args);
      if (ticket !== seq.current) return;
      setInvoices(list);
      const rows = await payments;
      if (ticket !== seq.current) return;
      setSummary(billingSummary(list, rows));
    } catch (err) {
      if (ticket === seq.current) errorRef.current(errorText(err));
    } finally {
      if (ticket === seq.current) setLoading(false);
    }
  }, [sourceType]);

  useEffect(() => {
    void reload();
  }, [reload]);

  return { invoices, summary, loading, reload };
}

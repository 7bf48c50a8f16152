import { useCallback, useEffect, useRef, useState } from 'react';
import { listInvoicePayments, listInvoices, type Invoice } from '../../lib/commands/billing';
import { errorText } from '../../lib/invoke';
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
  const [summary, setSummary] = useState<BillingSummary | null>(null);
  const [loading, setLoading] = useState(true);
  const seq = useRef(0);
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const reload = useCallback(async () => {
    const ticket = ++seq.current;
    try {
      const list = await listInvoices({ patientId: null, paymentStatus: null, sourceTypes: [sourceType] });
      if (ticket !== seq.current) return;
      setInvoices(list);
      const paid = paidInvoiceIds(list);
      const payments = paid.length ? await listInvoicePayments(paid) : [];
      if (ticket !== seq.current) return;
      setSummary(billingSummary(list, payments));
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

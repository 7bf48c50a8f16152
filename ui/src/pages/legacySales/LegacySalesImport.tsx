import { useRef, useState } from 'react';
import { CheckCircle2, FileSpreadsheet, Loader2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { WorkProgress, progressed, type Work } from '../../components/WorkProgress';
import { importLegacySalesHistory } from '../../lib/commands/pharmacyLegacySales';
import { errorText } from '../../lib/invoke';
import { loadInstallationProfile } from '../../stores/profile';
import { readSalesRows } from '../../lib/oldData/oldDataReader';
import { LegacyFileError } from '../../lib/oldData/salesSheet';
import { NO_INVOICES_ERROR, importSummary, invoicesFromRows, skipReasons } from './legacySalesFile';
import './legacySales.css';

/** Settings → Import Old Data → the previous system's sales history. */
export function LegacySalesImport() {
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reasons, setReasons] = useState<string[]>([]);
  // Reading a large report and sending its invoices take a while: how far it has got.
  const [work, setWork] = useState<Work | null>(null);
  const report = (label: string) => (fraction: number | null) => setWork((w) => progressed(w, label, fraction));
  const input = useRef<HTMLInputElement>(null);

  const importFile = async (file: File) => {
    if (busy) return;
    setBusy(true);
    setSuccess(null);
    setError(null);
    setReasons([]);
    const reading = report(`Reading ${file.name}`);
    reading(null);
    try {
      const { invoices, skipped } = invoicesFromRows(await readSalesRows(file, reading));
      if (invoices.length === 0) {
        setReasons(skipReasons(skipped, []));
        throw new LegacyFileError(NO_INVOICES_ERROR);
      }
      const sending = report('Sending the invoices to import');
      const result = await importLegacySalesHistory(invoices, loadInstallationProfile().dateFormat, (f) =>
        sending(f < 1 ? f : null),
      );
      // The invoices the page could not send count as skipped too: the two numbers shown add
      // up to the invoices of the file.
      setSuccess(importSummary({ ...result, skippedInvoices: result.skippedInvoices + skipped.length }));
      setReasons(skipReasons(skipped, result.errors));
    } catch (err) {
      setError(err instanceof Error ? `Error: ${err.message}` : errorText(err));
    } finally {
      setBusy(false);
      setWork(null);
      if (input.current) input.current.value = '';
    }
  };

  return (
    <Card
      title="Import Legacy Sales History"
      subtitle="Imports the supplied Sales Detail Report format so old invoices can be found and returned in Sales History."
    >
      <div className="legacy-sales">
        <p className="legacy-sales__note">
          This is history-only: current stock is not reduced. Missing historic batches are created at zero stock and
          receive quantity only if a customer later returns an item.
        </p>
        <div className="legacy-sales__pick">
          <Button variant="secondary" disabled={busy} onClick={() => input.current?.click()}>
            {busy ? (
              <Loader2 size={16} className="legacy-sales__spin" aria-hidden="true" />
            ) : (
              <FileSpreadsheet size={16} aria-hidden="true" />
            )}
            {busy ? 'Importing…' : 'Choose Sales Detail Report'}
          </Button>
          <span className="legacy-sales__hint">.xlsx or .xls</span>
          <input
            ref={input}
            type="file"
            accept=".xlsx,.xls"
            hidden
            aria-label="Sales Detail Report file"
            onChange={(e) => {
              const file = e.target.files?.[0];
              if (file) void importFile(file);
            }}
          />
        </div>
        {work && <WorkProgress work={work} />}
        {success && (
          <p className="legacy-sales__success">
            <CheckCircle2 size={16} aria-hidden="true" /> {success}
          </p>
        )}
        {error && (
          <p className="legacy-sales__error" role="alert">
            {error}
          </p>
        )}
        {reasons.length > 0 && (
          <ul className="legacy-sales__skipped" aria-label="Skipped invoices">
            {reasons.map((reason, i) => (
              <li key={i}>{reason}</li>
            ))}
          </ul>
        )}
      </div>
    </Card>
  );
}

import { useId, useRef, useState } from 'react';
import { FileUp } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { ModalFrame, MODAL_LAYER } from '../../components/ModalFrame';
import { Spinner } from '../../components/Spinner';
import { PatientDialogHead } from '../../components/patients/PatientDialogHead';
import { importPatientsCsv, type PatientImportResult, type PatientImportRow } from '../../lib/commands/patients';
import { errorText } from '../../lib/invoke';
import { useLeaveQuestion } from '../../lib/useLeaveQuestion';
import { NO_ROWS_TEXT, PatientFileError, patientRowsFromFile, plural } from './patientCsv';

export interface PatientCsvImportDialogProps {
  onClose: () => void;
  /** Runs once an import has ended, also one that stopped part way; the patients page reloads. */
  onImported: () => void | Promise<void>;
}

/** Imports a patient register from a CSV file, reporting what happened to every row. */
export function PatientCsvImportDialog({ onClose, onImported }: PatientCsvImportDialogProps) {
  const uid = useId();
  const fileRef = useRef<HTMLInputElement>(null);
  const [fileName, setFileName] = useState<string | null>(null);
  const [rows, setRows] = useState<PatientImportRow[]>([]);
  const [missing, setMissing] = useState(0);
  const [importing, setImporting] = useState(false);
  const [result, setResult] = useState<PatientImportResult | null>(null);
  const [error, setError] = useState('');
  // The import runs on in the program when the page goes; a page opened again would offer the
  // same file again with nothing to say that it is still being imported.
  const leaving = useLeaveQuestion(importing);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setError('');
    setResult(null);
    try {
      const parsed = patientRowsFromFile(new Uint8Array(await file.arrayBuffer()));
      if (!parsed) throw new PatientFileError(NO_ROWS_TEXT);
      setFileName(file.name);
      setRows(parsed.rows);
      setMissing(parsed.missing);
    } catch (err) {
      // The dialog forgets the earlier file: its rows are not what the user chose now.
      setFileName(null);
      setRows([]);
      setMissing(0);
      setError(err instanceof PatientFileError ? err.message : errorText(err));
    }
  };

  const runImport = async () => {
    if (importing || rows.length === 0) return;
    setImporting(true);
    setError('');
    let failure: unknown = null;
    try {
      setResult(await importPatientsCsv(rows));
    } catch (err) {
      failure = err;
    }
    // An import that stopped part way keeps the patients of the rows before the stop: the page
    // behind shows them as well.
    try {
      await onImported();
    } catch (err) {
      failure ??= err;
    }
    if (failure !== null) setError(errorText(failure));
    setImporting(false);
  };

  const usable = rows.length - missing;
  const skippedRows = result?.rows.filter((r) => !r.imported) ?? [];
  // A running import goes on to its last row whatever the dialog does, so the dialog cannot be
  // closed (no Cancel, no close button, no Escape) until it has finished and says what it did.
  const close = importing ? undefined : onClose;
  return (
    <ModalFrame layer={MODAL_LAYER.dialogOverDialog} width={512} labelledBy={`${uid}-title`} onClose={close}>
      <PatientDialogHead caption="CSV Only" title="Import patients" titleId={`${uid}-title`} onClose={close} />
      <p className="patient-dialog__text">
        Only Name and Phone are required. If a row has its own MRN it&apos;s kept as long as it isn&apos;t already in
        use; otherwise one is generated automatically.
      </p>
      {error && <AlertStrip className="patient-dialog__error">{error}</AlertStrip>}
      {result ? (
        <div className="csv-import__result">
          <p className="csv-import__summary">
            Imported {result.imported} of {result.imported + result.skipped} rows.
          </p>
          {skippedRows.length > 0 && (
            <ul className="csv-import__skipped" aria-label="Skipped rows">
              {skippedRows.map((r) => (
                <li key={r.rowNumber}>
                  Row {r.rowNumber}: {r.reason}
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <>
          <input
            ref={fileRef}
            type="file"
            accept=".csv,text/csv"
            className="k-sr-only"
            aria-label="CSV file"
            tabIndex={-1}
            onChange={(e) => {
              void choose(e.target.files?.[0]);
              e.target.value = '';
            }}
          />
          <button
            type="button"
            className="csv-import__drop"
            autoFocus
            disabled={importing}
            onClick={() => fileRef.current?.click()}
          >
            <FileUp size={22} aria-hidden="true" />
            {fileName ? (
              <>
                <span className="csv-import__drop-title">{fileName}</span>
                <span className="csv-import__drop-hint">Click to choose a different file</span>
              </>
            ) : (
              <>
                <span className="csv-import__drop-title">Choose a CSV file</span>
                <span className="csv-import__drop-hint">Patient name, phone, and any other columns you have</span>
              </>
            )}
          </button>
          {rows.length > 0 && (
            <p className="csv-import__counts">
              {plural(rows.length, 'row')} found.
              {missing > 0 && (
                <span className="csv-import__missing">
                  {' '}
                  {plural(missing, 'row')} missing name or phone -- will be skipped.
                </span>
              )}
            </p>
          )}
          {importing && (
            <p className="csv-import__running" role="status">
              The import runs on to the last row of the file; this dialog can be closed once it has finished.
            </p>
          )}
        </>
      )}
      <div className="k-modal__actions">
        {close && (
          <Button variant="secondary" onClick={close}>
            {result ? 'Close' : 'Cancel'}
          </Button>
        )}
        {!result && (
          <Button onClick={() => void runImport()} disabled={rows.length === 0 || importing}>
            {importing && <Spinner size={16} />}
            {rows.length === 0 ? 'Import ' : `Import ${plural(usable, 'patient')}`}
          </Button>
        )}
      </div>
      {leaving.asking && (
        <ModalFrame
          layer={MODAL_LAYER.questionOverDialog}
          width={448}
          labelledBy={`${uid}-leave`}
          describedBy={`${uid}-leave-text`}
          onClose={leaving.stay}
        >
          <h2 className="k-modal__title" id={`${uid}-leave`}>
            Leave while the import runs?
          </h2>
          <p className="k-modal__text" id={`${uid}-leave-text`}>
            The import goes on to the last row of the file whatever you do, but this page will no longer show what it
            did. Once it has finished, look at the register before importing this file again.
          </p>
          <div className="k-modal__actions">
            <Button variant="secondary" autoFocus onClick={leaving.stay}>
              Stay on This Page
            </Button>
            <Button variant="danger" onClick={leaving.leave}>
              Leave
            </Button>
          </div>
        </ModalFrame>
      )}
    </ModalFrame>
  );
}

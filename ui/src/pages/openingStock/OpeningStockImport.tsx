import { useRef, useState, type ChangeEvent } from 'react';
import { CheckCircle2, Loader2, Upload } from 'lucide-react';
import { AlertStrip } from '../../components/AlertStrip';
import { Button } from '../../components/Button';
import { Card, SectionLabel } from '../../components/Card';
import { Combobox } from '../../components/Combobox';
import { Field } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { WorkProgress, progressed, type Work } from '../../components/WorkProgress';
import {
  importOpeningStockCsv,
  previewOpeningStockCsv,
  type OpeningStockCsvRow,
  type OpeningStockImportPreview,
  type OpeningStockImportResult,
} from '../../lib/commands/pharmacyOpeningStock';
import { errorText } from '../../lib/invoke';
import { runInSlices } from '../../lib/slices';
import { readStockFile } from '../../lib/oldData/oldDataReader';
import {
  columnLabel,
  findHeaderRow,
  importResultSentence,
  mappingProblem,
  OPENING_STOCK_FIELDS,
  proposeMapping,
  rejectedSummary,
  sheetRowNumber,
  shownCell,
  stockRowSteps,
  type FieldMapping,
  type OpeningStockFieldKey,
} from './openingStockFile';

const NONE = '__none';
const ACCEPT =
  '.csv,text/csv,.xlsx,.xls,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,application/vnd.ms-excel';

interface LoadedFile {
  name: string;
  rows: string[][];
  /** The row of the sheet each read row is on. */
  rowNumbers: number[];
  headerIndex: number;
}

/** The opening-stock panel: read a file, confirm its column mapping, preview, import. */
export function OpeningStockImport() {
  const input = useRef<HTMLInputElement>(null);
  const [file, setFile] = useState<LoadedFile | null>(null);
  const [mapping, setMapping] = useState<FieldMapping | null>(null);
  const [confirmed, setConfirmed] = useState(false);
  const [previewRows, setPreviewRows] = useState<OpeningStockCsvRow[] | null>(null);
  const [preview, setPreview] = useState<OpeningStockImportPreview | null>(null);
  const [reading, setReading] = useState(false);
  const [previewing, setPreviewing] = useState(false);
  const [importing, setImporting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<OpeningStockImportResult | null>(null);
  // Reading a large file, preparing its rows and sending them take a while: how far it has got.
  const [work, setWork] = useState<Work | null>(null);
  const report = (label: string) => (fraction: number | null) => setWork((w) => progressed(w, label, fraction));
  // Counts the choices of file and mapping: a preview asked for an earlier one is not kept.
  const round = useRef(0);

  const forgetPreview = () => {
    setConfirmed(false);
    setPreviewRows(null);
    setPreview(null);
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = event.target.files?.[0];
    // Cleared so that choosing the same file again reads it again.
    event.target.value = '';
    if (!chosen) return;
    setReading(true);
    setError(null);
    setResult(null);
    round.current += 1;
    const tell = report(`Reading ${chosen.name}`);
    tell(null);
    try {
      const { rows, rowNumbers } = await readStockFile(chosen, tell);
      const headerIndex = findHeaderRow(rows);
      setFile({ name: chosen.name, rows, rowNumbers, headerIndex });
      setMapping(proposeMapping(rows[headerIndex]));
      forgetPreview();
    } catch (err) {
      setFile(null);
      setMapping(null);
      forgetPreview();
      setError(errorText(err));
    } finally {
      setReading(false);
      setWork(null);
    }
  };

  const changeMapping = (key: OpeningStockFieldKey, value: string) => {
    round.current += 1;
    setMapping((m) => (m ? { ...m, [key]: value === NONE ? null : Number(value) } : m));
    forgetPreview();
  };

  const confirmMapping = async () => {
    if (!file || !mapping || previewing) return;
    const problem = mappingProblem(mapping);
    if (problem) {
      setError(problem);
      return;
    }
    setPreviewing(true);
    const asked = round.current;
    const preparing = report('Preparing the rows for the preview');
    preparing(0);
    try {
      const rows: OpeningStockCsvRow[] = [];
      await runInSlices(stockRowSteps(file.rows, file.headerIndex, mapping, file.rowNumbers, rows), (f) =>
        preparing(f / 2),
      );
      if (round.current !== asked) return;
      if (rows.length === 0) {
        setError('No stock rows were found below the selected header row.');
        return;
      }
      setError(null);
      const answer = await previewOpeningStockCsv({ sourceFileName: file.name, rows }, (f) =>
        preparing(f < 1 ? 0.5 + f / 2 : null),
      );
      if (round.current !== asked) return;
      setPreviewRows(rows);
      setPreview(answer);
      setConfirmed(true);
    } catch (err) {
      if (round.current !== asked) return;
      setError(errorText(err));
      forgetPreview();
    } finally {
      setPreviewing(false);
      setWork(null);
    }
  };

  const runImport = async () => {
    if (!previewRows || !file || !confirmed || importing) return;
    setImporting(true);
    setError(null);
    const sending = report('Sending the rows to import');
    sending(0);
    try {
      setResult(
        await importOpeningStockCsv({ sourceFileName: file.name, rows: previewRows }, (f) => sending(f < 1 ? f : null)),
      );
    } catch (err) {
      setError(errorText(err));
    } finally {
      setImporting(false);
      setWork(null);
    }
  };

  const header = file ? file.rows[file.headerIndex] : [];
  const columnOptions = [
    { id: NONE, name: 'Do not import' },
    ...header.map((_, column) => ({ id: String(column), name: columnLabel(header, column) })),
  ];
  const sample = file ? file.rows.slice(file.headerIndex + 1, file.headerIndex + 4) : [];
  const importable = preview?.importableRows ?? 0;
  const canImport = !!previewRows && confirmed && !!preview && importable > 0 && !importing;

  return (
    <Card
      title="Import Old Pharmacy Stock"
      subtitle="Bring opening inventory from another system into the batch-level stock ledger. This is available only before the first inventory batch is created."
    >
      <div className="opening-stock">
        <p className="opening-stock__note">
          Imported stock creates products and inventory batches directly. It does not create supplier purchase orders,
          supplier dues, or visible purchase-history entries.
        </p>
        <div className="opening-stock__file">
          <Button variant="secondary" onClick={() => input.current?.click()} disabled={reading}>
            {reading ? <Loader2 size={15} className="k-spin" /> : <Upload size={15} />} Choose CSV or Excel
          </Button>
          <input
            ref={input}
            type="file"
            accept={ACCEPT}
            hidden
            onChange={(e) => void chooseFile(e)}
            data-testid="opening-stock-file"
          />
          {file && (
            <span className="opening-stock__file-name">
              {file.name}
              {confirmed && preview ? ` (${preview.importableRows} rows ready)` : ''}
            </span>
          )}
        </div>
        {work && reading && <WorkProgress work={work} />}
        <p className="opening-stock__help">
          We scan the first 10 rows to find the header row and match common names such as Item Name, Qty, Batch No, and
          PTR. Confirm or correct the mapping before importing. Missing product details are filled from Kalvix&apos;s
          bundled drug reference when there is one exact match.
        </p>

        {file && mapping && (
          <div className="opening-stock__mapping">
            <SectionLabel>Confirm file field mapping</SectionLabel>
            <p className="opening-stock__scan">
              We scanned rows 1-10 and identified row {sheetRowNumber(file.rowNumbers, file.headerIndex)} as the header
              row. Review the automatic matches before importing.
            </p>
            <div className="opening-stock__fields">
              {OPENING_STOCK_FIELDS.map((field) => {
                const id = `openingStock-${field.key}`;
                const column = mapping[field.key];
                return (
                  <Field key={field.key} id={id} label={field.required ? `${field.label} *` : field.label}>
                    <Combobox
                      id={id}
                      options={columnOptions}
                      value={column === null ? NONE : String(column)}
                      onChange={(value) => changeMapping(field.key, value)}
                      placeholder="Choose file column"
                      ariaLabel={field.label}
                    />
                  </Field>
                );
              })}
            </div>

            <div className="opening-stock__preview">
              <SectionLabel>Preview</SectionLabel>
              <div className="opening-stock__table-wrap">
                <table className="opening-stock__table">
                  <thead>
                    <tr>
                      {header.map((_, column) => (
                        <th key={column}>{columnLabel(header, column)}</th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {sample.map((cells, r) => (
                      <tr key={r}>
                        {header.map((_, column) => (
                          <td key={column}>{cells[column] ? shownCell(cells[column]) : '-'}</td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </div>

            <div className="opening-stock__actions">
              <Button variant="secondary" onClick={() => void confirmMapping()} disabled={previewing}>
                {previewing && <Spinner size={14} />} Confirm Mapping{confirmed ? ' Again' : ''}
              </Button>
              <Button onClick={() => void runImport()} disabled={!canImport}>
                {importing && <Spinner size={14} />} Import {importable} Opening Stock Rows
              </Button>
            </div>
            {work && !reading && <WorkProgress work={work} />}

            {confirmed && preview && (
              <div className="opening-stock__verdict">
                <p>{preview.importableRows} rows are ready to import.</p>
                {preview.rejectedRows > 0 && (
                  <div className="opening-stock__rejected" role="alert">
                    <strong>{preview.rejectedRows} rows will be rejected and will not be imported.</strong>
                    {preview.errors.length > 0 && <span> {rejectedSummary(preview.errors)}</span>}
                  </div>
                )}
              </div>
            )}
          </div>
        )}

        {error && <AlertStrip>{error}</AlertStrip>}

        {result && (
          <div className="opening-stock__result" role="status">
            <p className="opening-stock__result-title">
              <CheckCircle2 size={16} aria-hidden="true" />
              {result.importedRows > 0 ? 'Opening stock imported.' : 'No stock rows were imported.'}
            </p>
            <p>{importResultSentence(result)}</p>
            {result.errors.length > 0 && (
              <ul className="opening-stock__errors">
                {result.errors.map((message, i) => (
                  <li key={i}>{message}</li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
    </Card>
  );
}

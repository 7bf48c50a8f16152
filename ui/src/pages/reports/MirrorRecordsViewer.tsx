import { useState } from 'react';
import { AlertCircle } from 'lucide-react';
import { Badge } from '../../components/Badge';
import { Select, TextInput } from '../../components/Field';
import { Spinner } from '../../components/Spinner';
import { listMirrorRecords } from '../../lib/commands/reportSync';
import { firstOfMonthIso, localTodayIso } from '../../lib/format';
import { useDateFilter } from '../../lib/useDateFilter';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { ShortPaperNote, holdsWholeRegister, usePaperRows } from '../../print/paperRows';
import { MIRROR_DATASET_COLUMNS, formatMirrorCell, parsePayloadObject } from './mirrorDatasets';
import { sourceModuleLabel, type SourceModule } from './reportSources';
import './reportsModule.css';

/** The most rows the viewer asks for: the latest event dates of a longer range. */
export const MIRROR_VIEWER_LIMIT = 2000;

/** The mirrored rows of one dataset of one source, as a table of the dataset's columns. */
export function MirrorRecordsViewer({ module }: { module: SourceModule }) {
  const datasets = MIRROR_DATASET_COLUMNS[module];
  // The chosen dataset belongs to the module it was chosen for; another module starts at its
  // first dataset.
  const [choice, setChoice] = useState({ module, dataset: datasets[0].id });
  const datasetId = choice.module === module ? choice.dataset : datasets[0].id;
  const dataset = datasets.find((d) => d.id === datasetId) ?? datasets[0];
  const start = useDateFilter(() => firstOfMonthIso());
  const end = useDateFilter(() => localTodayIso());
  const startDate = start.date;
  const endDate = end.date;
  const [showVoided, setShowVoided] = useState(true);
  const {
    value: rows,
    loading,
    error,
  } = useLatestAnswer(
    () =>
      listMirrorRecords({
        sourceModule: module,
        dataset: dataset.id,
        startDate: startDate || null,
        endDate: endDate || null,
        includeVoid: showVoided,
        limit: MIRROR_VIEWER_LIMIT,
      }),
    [module, dataset.id, startDate, endDate, showVoided],
  );
  // Up to two thousand rows, each read from its stored payload: laid out as they are scrolled, and
  // all of them on paper (fewer than the paper's limit). As many as that are the latest of the
  // range, which may hold more: the paper says so.
  const laidOut = usePaperRows(rows, rows?.length ?? 0);
  const latestOnly = !holdsWholeRegister(rows?.length ?? 0, MIRROR_VIEWER_LIMIT);

  let body;
  if (loading) {
    body = (
      <div className="mirror-viewer__state">
        <Spinner label="Loading mirrored records" />
      </div>
    );
  } else if (error) {
    body = (
      <div className="mirror-viewer__state">
        <div className="audit-viewer__error" role="alert">
          <AlertCircle size={16} aria-hidden="true" />
          <span>{error}</span>
        </div>
      </div>
    );
  } else if (!rows || rows.length === 0) {
    body = (
      <p className="mirror-viewer__empty">
        {`No mirrored ${dataset.label.toLowerCase()} in this date range yet. Data appears here after the ${sourceModuleLabel(module)} computer syncs.`}
      </p>
    );
  } else {
    body = (
      <>
        <ShortPaperNote whole={!latestOnly} shown={rows.length} total={null} means="Shorter dates" />
        <table className="mirror-table">
          <thead>
            <tr>
              {dataset.columns.map((c) => (
                <th key={c.key}>{c.label}</th>
              ))}
              <th>Status</th>
              <th>Source</th>
            </tr>
          </thead>
          <tbody>
            {rows.slice(0, laidOut.count).map((row) => {
              const payload = parsePayloadObject(row.payloadJson);
              const voided = row.isVoid !== 0;
              return (
                <tr key={`${row.dataset}:${row.recordId}`} className={voided ? 'mirror-table__void' : undefined}>
                  {dataset.columns.map((c) => (
                    <td
                      key={c.key}
                      className={c.kind === 'currency' || c.kind === 'number' ? 'mirror-table__num' : undefined}
                    >
                      {formatMirrorCell(payload[c.key], c.kind)}
                    </td>
                  ))}
                  <td>
                    <Badge variant={voided ? 'danger' : 'success'} text={voided ? 'Voided' : 'Active'} />
                  </td>
                  <td className="mirror-table__source">
                    {sourceModuleLabel(row.sourceModule)} · {row.sourceMachine}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {laidOut.more && !laidOut.printing && <div ref={laidOut.sentinel} aria-hidden="true" />}
      </>
    );
  }

  return (
    <div className="mirror-viewer">
      <div className="mirror-viewer__toolbar">
        <Select
          aria-label="Dataset"
          className="mirror-viewer__dataset"
          value={dataset.id}
          onChange={(e) => setChoice({ module, dataset: e.target.value })}
        >
          {datasets.map((d) => (
            <option key={d.id} value={d.id}>
              {d.label}
            </option>
          ))}
        </Select>
        <div className="audit-viewer__dates">
          <TextInput type="date" aria-label="Start date" {...start.field} />
          <span>to</span>
          <TextInput type="date" aria-label="End date" {...end.field} />
        </div>
        <label className="mirror-viewer__voided">
          <input type="checkbox" checked={showVoided} onChange={(e) => setShowVoided(e.target.checked)} />
          Show voided
        </label>
        {rows && !loading && <span className="mirror-viewer__count">{rows.length} records</span>}
      </div>
      <div className="mirror-viewer__body print-page-body">{body}</div>
    </div>
  );
}

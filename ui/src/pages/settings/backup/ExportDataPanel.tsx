import { useState } from 'react';
import { Download, FileSpreadsheet } from 'lucide-react';
import { AlertStrip, NoticeStrip } from '../../../components/AlertStrip';
import { Button } from '../../../components/Button';
import { Card } from '../../../components/Card';
import { Spinner } from '../../../components/Spinner';
import { chooseSaveTarget, type SaveTarget } from '../../../lib/fileDialogs';
import { errorText, inDesktopWindow } from '../../../lib/invoke';
import { exportModuleDataset } from '../../../lib/commands/exportData';
import { moduleLabel, useSessionStore } from '../../../stores/session';
import { exportDoneText, suggestedExportFileName } from './backupTexts';
import { EXPORT_DATASET_OPTIONS, type ExportDatasetOption } from './exportDatasets';
import './backup.css';

/** Export Data tab: one CSV export per dataset of the signed-in module. */
export function ExportDataPanel() {
  const module = useSessionStore((s) => s.user?.username ?? null);
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  if (!module) return null;
  const options: ExportDatasetOption[] =
    (EXPORT_DATASET_OPTIONS as Record<string, ExportDatasetOption[]>)[module] ?? [];

  const runExport = async (option: ExportDatasetOption) => {
    if (running) return;
    setRunning(option.id);
    setError(null);
    setNotice(null);
    try {
      // The window's save dialog is the program's own; a browser asks for the path first, and
      // whether to replace a file already there.
      let destination: SaveTarget | null = null;
      if (!inDesktopWindow()) {
        destination = await chooseSaveTarget({
          title: `Export ${option.label}`,
          defaultPath: suggestedExportFileName(module, option.id),
          filters: [{ name: 'CSV', extensions: ['csv'] }],
        });
        if (!destination) {
          setNotice('Export cancelled.');
          return;
        }
      }
      const answer = await exportModuleDataset(
        module,
        option.id,
        destination?.path ?? null,
        destination?.replaceExisting ?? false,
      );
      if (answer.cancelled) setNotice('Export cancelled.');
      else setNotice(exportDoneText(option.label, answer.path ?? '', answer.rowCount));
    } catch (err) {
      setError(errorText(err));
    } finally {
      setRunning(null);
    }
  };

  return (
    <div className="export-panel">
      <div className="export-panel__intro">
        <p className="export-panel__caption">
          <FileSpreadsheet size={16} aria-hidden="true" />
          Local Export
        </p>
        <p className="export-panel__lead">
          {`Download CSV files from this ${moduleLabel(module).toLowerCase()} workstation. Each export is local-only and saves the selected dataset directly from this computer's SQLite database.`}
        </p>
      </div>
      {error ? <AlertStrip>{error}</AlertStrip> : notice ? <NoticeStrip>{notice}</NoticeStrip> : null}
      <div className="export-panel__grid">
        {options.map((option) => (
          <Card key={option.id} className="export-card" title={option.label} subtitle={option.description}>
            <p className="export-card__text">
              One CSV file will be created for this dataset. Choose where to save it when the system dialog opens.
            </p>
            <Button
              size="sm"
              onClick={() => void runExport(option)}
              disabled={running !== null}
              aria-label={`Export CSV: ${option.label}`}
            >
              {running === option.id ? <Spinner size={14} /> : <Download size={14} aria-hidden="true" />}
              Export CSV
            </Button>
          </Card>
        ))}
      </div>
    </div>
  );
}

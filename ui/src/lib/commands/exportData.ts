// Typed calls of the CSV export of module datasets.
import { invokeCommand } from '../invoke';

export interface ExportDataResult {
  cancelled: boolean;
  path: string | null;
  fileName: string | null;
  rowCount: number;
}

/**
 * `destinationPath`: the file to write, where the program has no save dialog to ask (a browser);
 * `replaceExisting`: the user said to replace a file already there (else the program refuses).
 */
export const exportModuleDataset = (
  moduleName: string,
  datasetId: string,
  destinationPath?: string | null,
  replaceExisting = false,
) =>
  invokeCommand<ExportDataResult>(
    'export_module_dataset',
    destinationPath
      ? { moduleName, datasetId, destinationPath, ...(replaceExisting ? { replaceExisting: true } : {}) }
      : { moduleName, datasetId },
  );

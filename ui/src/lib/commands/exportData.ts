// Typed calls of the CSV export of module datasets.
import { invokeCommand } from '../invoke';

export interface ExportDataResult {
  cancelled: boolean;
  path: string | null;
  fileName: string | null;
  rowCount: number;
}

export const exportModuleDataset = (moduleName: string, datasetId: string) =>
  invokeCommand<ExportDataResult>('export_module_dataset', { moduleName, datasetId });

import { cx } from '../../components/cx';
import { Panel } from '../../screensByName';
import { IMPORT_SUB_TABS, type ImportSubTab } from '../settings/settingsTabs';
import { OpeningStockImport } from './OpeningStockImport';
import './openingStock.css';

export interface ImportOldDataTabProps {
  subTab: ImportSubTab;
  onSubTabChange: (subTab: ImportSubTab) => void;
}

/** Settings → Import Old Data: the old stock, or the legacy sales history. */
export function ImportOldDataTab({ subTab, onSubTabChange }: ImportOldDataTabProps) {
  return (
    <div className="import-old-data">
      <div className="import-old-data__switch" role="tablist" aria-label="Import old data">
        {IMPORT_SUB_TABS.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={subTab === tab.id}
            className={cx('import-old-data__option', subTab === tab.id && 'import-old-data__option--active')}
            onClick={() => onSubTabChange(tab.id)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {subTab === 'opening_stock' ? (
        <OpeningStockImport />
      ) : (
        <Panel name="LegacySalesImport" title="Import Legacy Sales History" />
      )}
    </div>
  );
}

import type { ReactNode } from 'react';
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  ArchiveRestore,
  Eraser,
  FileSpreadsheet,
  FlaskConical,
  PackagePlus,
  Printer,
  Stethoscope,
  UserCog,
  type LucideIcon,
} from 'lucide-react';
import { useLocation } from 'react-router-dom';
import { AlertStrip, NoticeStrip } from '../../components/AlertStrip';
import { PageHeader } from '../../components/PageHeader';
import { Spinner } from '../../components/Spinner';
import { Tabs, type TabItem } from '../../components/Tabs';
import { errorText } from '../../lib/invoke';
import { getLanSyncStatus } from '../../lib/commands/lanSync';
import { useLatestAnswer } from '../../lib/useLatestAnswer';
import { resetLocalData, type ResetLocalDataResult } from '../../lib/commands/reset';
import { usePrintSettings } from '../../print/usePrintSettings';
import { readHandoff, STORAGE_KEYS, type SettingsHandoff } from '../../routesHandoff';
import { Panel } from '../../screensByName';
import { useSessionStore } from '../../stores/session';
import { AdminPanel } from './AdminPanel';
import { BackupRestorePanel } from './backup/BackupRestorePanel';
import { ExportDataPanel } from './backup/ExportDataPanel';
import { ResetDataTab } from './backup/ResetDataTab';
import { OrganisationTab } from './OrganisationTab';
import { PrinterTab } from './PrinterTab';
import {
  defaultPrinterSubTab,
  isTabBodyRendered,
  isTabButtonShown,
  resolveSettingsTab,
  SETTINGS_TAB_IDS,
  SETTINGS_TAB_LABELS,
  type ImportSubTab,
  type LabSetupSubTab,
  type PrinterSubTab,
  type SettingsTabId,
  type TabSelection,
} from './settingsTabs';
import './settings.css';

const TAB_ICONS: Record<Exclude<SettingsTabId, 'network'>, LucideIcon> = {
  organisation: Stethoscope,
  printer: Printer,
  lab_setup: FlaskConical,
  import_old_data: PackagePlus,
  backup: ArchiveRestore,
  export: FileSpreadsheet,
  reset_data: Eraser,
  admin: UserCog,
};

/** The reset tab's answer. */
export type { ResetLocalDataResult };

/** Draft values of the lab technician form, held here so a reset of local data can empty them. */
export interface TechnicianDraft {
  name: string;
  qualification: string;
  signatureDataUrl: string | null;
}

const EMPTY_TECHNICIAN: TechnicianDraft = { name: '', qualification: '', signatureDataUrl: null };

function readTechnicianDraft(): TechnicianDraft {
  try {
    const raw = localStorage.getItem(STORAGE_KEYS.labTechnicianSettings);
    const parsed: unknown = raw ? JSON.parse(raw) : null;
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return EMPTY_TECHNICIAN;
    const stored = parsed as Partial<Record<keyof TechnicianDraft, unknown>>;
    return {
      name: typeof stored.name === 'string' ? stored.name : '',
      qualification: typeof stored.qualification === 'string' ? stored.qualification : '',
      signatureDataUrl: typeof stored.signatureDataUrl === 'string' ? stored.signatureDataUrl : null,
    };
  } catch {
    return EMPTY_TECHNICIAN;
  }
}

/** Clears the stored technician details. */
function resetTechnicianSettings(): void {
  try {
    localStorage.removeItem(STORAGE_KEYS.labTechnicianSettings);
  } catch {
    // Storage unavailable: nothing stored to clear.
  }
}

export function SettingsPage() {
  const location = useLocation();
  const module = useSessionStore((s) => s.user?.username ?? null);
  const { settings: printSettings, resetSettings: resetPrintSettings } = usePrintSettings();

  const [selection, setSelection] = useState<TabSelection>(() =>
    resolveSettingsTab(readHandoff<SettingsHandoff>(location.state).tab, module),
  );
  const [printerSubTab, setPrinterSubTab] = useState<PrinterSubTab>(() => defaultPrinterSubTab(module));
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [printSnapshot, setPrintSnapshot] = useState(() => JSON.stringify(printSettings));

  const [technicianDraft, setTechnicianDraft] = useState<TechnicianDraft>(readTechnicianDraft);
  const [resetConfirmation, setResetConfirmation] = useState('');
  const [resetRunning, setResetRunning] = useState(false);
  const [resetResult, setResetResult] = useState<ResetLocalDataResult | null>(null);

  // A later hand-off while the page is open selects the newly requested tab.
  const lastKey = useRef(location.key);
  useEffect(() => {
    if (lastKey.current === location.key) return;
    lastKey.current = location.key;
    const requested = readHandoff<SettingsHandoff>(location.state).tab;
    if (requested !== undefined) setSelection(resolveSettingsTab(requested, module));
  }, [location.key, location.state, module]);

  const sync = useLatestAnswer(() => getLanSyncStatus(), [], { onError: setError });
  const lanSyncStatus = sync.value;
  const loading = sync.loading;

  const selectTab = (tab: SettingsTabId) => {
    setNotice(null);
    setSelection((s) => ({ ...s, tab }));
  };

  const clearStrips = useCallback(() => {
    setError(null);
    setNotice(null);
  }, []);

  const runReset = useCallback(async () => {
    if (resetConfirmation.trim().toLowerCase() !== 'reset all data' || resetRunning) return;
    setResetRunning(true);
    clearStrips();
    setResetResult(null);
    try {
      const answer = await resetLocalData();
      resetPrintSettings();
      resetTechnicianSettings();
      setTechnicianDraft(EMPTY_TECHNICIAN);
      setResetConfirmation('');
      setResetResult(answer);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setResetRunning(false);
    }
  }, [clearStrips, resetConfirmation, resetPrintSettings, resetRunning]);

  const tabs: TabItem<SettingsTabId>[] = SETTINGS_TAB_IDS.filter((id) => isTabButtonShown(id, module)).map((id) => {
    const Icon = TAB_ICONS[id as Exclude<SettingsTabId, 'network'>];
    const danger = id === 'reset_data' && selection.tab === 'reset_data';
    return {
      id,
      label: SETTINGS_TAB_LABELS[id as Exclude<SettingsTabId, 'network'>],
      icon: <Icon size={15} className={danger ? 'settings-tab-icon--danger' : undefined} />,
    };
  });

  if (loading) {
    return (
      <div className="settings-page">
        <div className="settings-loading">
          <Spinner size={18} /> Loading settings
        </div>
      </div>
    );
  }

  let body: ReactNode = null;
  if (isTabBodyRendered(selection.tab, module)) {
    switch (selection.tab) {
      case 'organisation':
        body = <OrganisationTab module={module} onSaved={setNotice} onEdit={clearStrips} />;
        break;
      case 'printer':
        body = (
          <PrinterTab
            module={module}
            subTab={module === 'reports' ? 'reports' : printerSubTab}
            onSubTabChange={setPrinterSubTab}
            savedSnapshot={printSnapshot}
            onSave={(snapshot) => {
              setPrintSnapshot(snapshot);
              setError(null);
              setNotice('Print settings saved on this computer.');
            }}
          />
        );
        break;
      case 'lab_setup':
        body = (
          <Panel
            name="LabSetupTab"
            title="Lab Setup"
            props={{
              subTab: selection.labSubTab,
              onSubTabChange: (labSubTab: LabSetupSubTab) => setSelection((s) => ({ ...s, labSubTab })),
              technicianDraft,
              onTechnicianDraftChange: setTechnicianDraft,
              onError: setError,
              onNotice: setNotice,
            }}
          />
        );
        break;
      case 'import_old_data':
        body = (
          <Panel
            name="ImportOldDataTab"
            title="Import Old Data"
            props={{
              subTab: selection.importSubTab,
              onSubTabChange: (importSubTab: ImportSubTab) => setSelection((s) => ({ ...s, importSubTab })),
            }}
          />
        );
        break;
      case 'backup':
        body = <BackupRestorePanel />;
        break;
      case 'export':
        body = <ExportDataPanel />;
        break;
      case 'reset_data':
        body = (
          <ResetDataTab
            confirmation={resetConfirmation}
            onConfirmationChange={(text) => {
              setResetConfirmation(text);
              setResetResult(null);
            }}
            running={resetRunning}
            result={resetResult}
            onReset={() => void runReset()}
          />
        );
        break;
      case 'admin':
        body = <AdminPanel />;
        break;
      case 'network':
        body = (
          <Panel
            name="NetworkTab"
            title="Network"
            props={{ status: lanSyncStatus, onError: setError, onNotice: setNotice }}
          />
        );
        break;
    }
  }

  return (
    <div className="settings-page">
      <PageHeader title="Settings" subtitle="Configuration for this computer." />
      <div className="settings-page__body">
        <Tabs tabs={tabs} value={selection.tab} onChange={selectTab} ariaLabel="Settings" className="settings-tabs" />
        {error ? <AlertStrip>{error}</AlertStrip> : notice ? <NoticeStrip>{notice}</NoticeStrip> : null}
        <div className="settings-page__tab">{body}</div>
      </div>
    </div>
  );
}

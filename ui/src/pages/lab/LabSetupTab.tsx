import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Check, Eraser, FlaskConical, Radiation, Upload, Waves } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { Field, TextInput } from '../../components/Field';
import { Tabs } from '../../components/Tabs';
import { useLabModuleSettings, type LabModuleSettings } from '../../stores/labModuleSettings';
import { useLabTechnicianSettings } from '../../stores/labTechnician';
import { LAB_SETUP_TABS, type LabSetupSubTab } from '../settings/settingsTabs';
import { ManageLabTests } from './ManageLabTests';
import { ManageStudies } from './ManageStudies';
import './lab.css';

/** The technician drafts the settings page holds. */
export interface TechnicianDraft {
  name: string;
  qualification: string;
  signatureDataUrl: string | null;
}

export interface LabSetupTabProps {
  subTab: LabSetupSubTab;
  onSubTabChange: (tab: LabSetupSubTab) => void;
  technicianDraft: TechnicianDraft;
  onTechnicianDraftChange: (draft: TechnicianDraft) => void;
  onError: (text: string | null) => void;
  onNotice: (text: string | null) => void;
}

const TAB_ICONS: Record<LabSetupSubTab, ReactNode> = {
  lab_technician: <FlaskConical size={14} aria-hidden="true" />,
  lab_modules: <FlaskConical size={14} aria-hidden="true" />,
  manage_lab_tests: <FlaskConical size={14} aria-hidden="true" />,
  manage_xray_tests: <Radiation size={14} aria-hidden="true" />,
  manage_usg_tests: <Waves size={14} aria-hidden="true" />,
};

/** Settings → Lab Setup: the technician, the menu's lab modules and the three catalogues. */
export function LabSetupTab({
  subTab,
  onSubTabChange,
  technicianDraft,
  onTechnicianDraftChange,
  onError,
  onNotice,
}: LabSetupTabProps) {
  const tabs = LAB_SETUP_TABS.map((t) => ({ id: t.id, label: t.label, icon: TAB_ICONS[t.id] }));
  return (
    <div className="settings-stack">
      <Tabs tabs={tabs} value={subTab} onChange={onSubTabChange} ariaLabel="Lab Setup" className="settings-subtabs" />
      {subTab === 'lab_technician' && (
        <LabTechnicianForm
          draft={technicianDraft}
          onDraftChange={onTechnicianDraftChange}
          onError={onError}
          onNotice={onNotice}
        />
      )}
      {subTab === 'lab_modules' && <LabModulesSettings />}
      {subTab === 'manage_lab_tests' && <ManageLabTests />}
      {subTab === 'manage_xray_tests' && <ManageStudies kind="xray" />}
      {subTab === 'manage_usg_tests' && <ManageStudies kind="usg" />}
    </div>
  );
}

const MAX_SIGNATURE_BYTES = 2 * 1024 * 1024;

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data')));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

interface LabTechnicianFormProps {
  draft: TechnicianDraft;
  onDraftChange: (draft: TechnicianDraft) => void;
  onError: (text: string | null) => void;
  onNotice: (text: string | null) => void;
}

export function LabTechnicianForm({ draft, onDraftChange, onError, onNotice }: LabTechnicianFormProps) {
  const { settings, updateSettings, resetSettings } = useLabTechnicianSettings();
  const fileRef = useRef<HTMLInputElement>(null);
  const draftRef = useRef(draft);
  draftRef.current = draft;

  // The drafts follow the stored record whenever it changes; unsaved drafts survive a change
  // of sub-tab, so the record read on opening does not overwrite them.
  const opened = useRef(true);
  useEffect(() => {
    if (opened.current) {
      opened.current = false;
      return;
    }
    onDraftChange({
      name: settings.name,
      qualification: settings.qualification,
      signatureDataUrl: settings.signatureDataUrl,
    });
  }, [settings]); // eslint-disable-line react-hooks/exhaustive-deps

  const dirty =
    draft.name !== settings.name ||
    draft.qualification !== settings.qualification ||
    draft.signatureDataUrl !== settings.signatureDataUrl;

  const choose = async (file: File | undefined) => {
    if (fileRef.current) fileRef.current.value = '';
    if (!file) return;
    if (!file.type.startsWith('image/')) {
      onError('Please choose an image file for the signature.');
      return;
    }
    if (file.size > MAX_SIGNATURE_BYTES) {
      onError('Please keep the signature image under 2 MB.');
      return;
    }
    try {
      const url = await readAsDataUrl(file);
      onDraftChange({ ...draftRef.current, signatureDataUrl: url });
      onError(null);
      onNotice('Signature image added. Click Save Details to keep it.');
    } catch {
      onError('Error: Failed to read signature image.');
    }
  };

  const save = () => {
    updateSettings({
      name: draft.name.trim(),
      qualification: draft.qualification.trim(),
      signatureDataUrl: draft.signatureDataUrl,
    });
    onError(null);
    onNotice('Lab technician details saved on this computer.');
  };

  const clear = () => {
    resetSettings();
    onDraftChange({ name: '', qualification: '', signatureDataUrl: null });
    onError(null);
    onNotice('Lab technician details cleared from this computer.');
  };

  return (
    <Card
      title="Lab Technician Details"
      subtitle="Optional details saved only on this computer. They will be printed at the very end of each lab report."
    >
      <div className="settings-grid settings-grid--2">
        <Field id="labTechnicianName" label="Technician Name">
          <TextInput
            id="labTechnicianName"
            placeholder="Optional"
            value={draft.name}
            onChange={(e) => onDraftChange({ ...draft, name: e.target.value })}
          />
        </Field>
        <Field id="labTechnicianQualification" label="Qualification">
          <TextInput
            id="labTechnicianQualification"
            placeholder="Optional"
            value={draft.qualification}
            onChange={(e) => onDraftChange({ ...draft, qualification: e.target.value })}
          />
        </Field>
      </div>
      <p className="dx-setup__caption">Signature Image</p>
      <div className="dx-setup__row">
        <input
          ref={fileRef}
          type="file"
          accept="image/*"
          className="k-sr-only"
          aria-label="Signature image file"
          onChange={(e) => void choose(e.target.files?.[0])}
        />
        <Button variant="secondary" onClick={() => fileRef.current?.click()}>
          <Upload size={14} aria-hidden="true" />
          Upload Signature
        </Button>
        <Button variant="ghost" onClick={clear}>
          <Eraser size={14} aria-hidden="true" /> Clear Details
        </Button>
        <Button onClick={save} disabled={!dirty}>
          {dirty ? 'Save Details' : 'Saved'}
        </Button>
      </div>
      {draft.signatureDataUrl ? (
        <div className="dx-setup__preview">
          <p className="dx-setup__caption">Preview</p>
          <div className="dx-setup__signature">
            <img src={draft.signatureDataUrl} alt="Lab technician signature preview" />
          </div>
        </div>
      ) : (
        <p className="settings-hint">No signature uploaded.</p>
      )}
    </Card>
  );
}

const MODULES: Array<{ id: keyof LabModuleSettings; label: string; icon: ReactNode }> = [
  { id: 'lab', label: 'Lab', icon: <FlaskConical size={15} aria-hidden="true" /> },
  { id: 'xray', label: 'X-Ray', icon: <Radiation size={15} aria-hidden="true" /> },
  { id: 'usg', label: 'USG', icon: <Waves size={15} aria-hidden="true" /> },
];

export function LabModulesSettings() {
  const { settings, saveSettings } = useLabModuleSettings();
  const [draft, setDraft] = useState<LabModuleSettings>(settings);
  const [saved, setSaved] = useState(false);
  useEffect(() => setDraft(settings), [settings]);
  const ticked = MODULES.filter((m) => draft[m.id]).length;
  const dirty = MODULES.some((m) => draft[m.id] !== settings[m.id]);

  return (
    <Card title="Lab modules" subtitle="Choose which of these show up in the left menu on this computer.">
      <div className="dx-modules">
        {MODULES.map((m) => {
          const locked = draft[m.id] && ticked === 1;
          return (
            <label key={m.id} className={`dx-modules__row${locked ? ' dx-modules__row--locked' : ''}`}>
              <input
                type="checkbox"
                checked={draft[m.id]}
                disabled={locked}
                onChange={(e) => {
                  setDraft((d) => ({ ...d, [m.id]: e.target.checked }));
                  setSaved(false);
                }}
              />
              {m.icon}
              <span>{m.label}</span>
            </label>
          );
        })}
      </div>
      <p className="settings-hint">At least one module must stay selected.</p>
      <div className="dx-setup__row">
        <Button
          size="sm"
          disabled={!dirty}
          onClick={() => {
            saveSettings(draft);
            setSaved(true);
          }}
        >
          Save settings
        </Button>
        {saved && !dirty && (
          <span className="dx-saved">
            <Check size={14} aria-hidden="true" /> Saved
          </span>
        )}
      </div>
    </Card>
  );
}

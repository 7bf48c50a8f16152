import { AlertTriangle, Eraser } from 'lucide-react';
import { Button } from '../../../components/Button';
import { Card } from '../../../components/Card';
import { Field, TextInput } from '../../../components/Field';
import { Spinner } from '../../../components/Spinner';
import { isResetPhrase, RESET_PHRASE, resetDoneText } from './backupTexts';
import './backup.css';

export interface ResetDataTabProps {
  confirmation: string;
  onConfirmationChange: (text: string) => void;
  running: boolean;
  result: { rowsRemoved: number; tablesReset: number } | null;
  onReset: () => void;
}

/** Reset Data tab; the settings page holds its state and runs the reset. */
export function ResetDataTab({ confirmation, onConfirmationChange, running, result, onReset }: ResetDataTabProps) {
  const armed = isResetPhrase(confirmation) && !running;
  return (
    <Card
      className="reset-tab"
      title="Reset All Data"
      subtitle="Permanently clears this computer's local records. This cannot be undone."
    >
      <div className="reset-tab__stack">
        <div className="reset-tab__warning">
          <AlertTriangle size={18} className="reset-tab__warning-icon" aria-hidden="true" />
          <div>
            <p className="reset-tab__warning-title">
              This removes all locally entered clinical, billing, laboratory, imaging, pharmacy, and network-sync data.
            </p>
            <p className="reset-tab__warning-text">
              Your fixed module login, the app database structure, and the bundled drug reference catalogue are kept so
              this installation can be used again immediately.
            </p>
          </div>
        </div>
        <Field
          id="resetAllDataConfirmation"
          label="Type reset all data to confirm"
          hint="This action is permanent. Export or create a backup first if you may need these records again."
        >
          <TextInput
            id="resetAllDataConfirmation"
            value={confirmation}
            placeholder={RESET_PHRASE}
            disabled={running}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => onConfirmationChange(e.target.value)}
          />
        </Field>
        <div>
          <Button variant="danger" disabled={!armed} onClick={() => armed && onReset()}>
            {running ? <Spinner size={15} /> : <Eraser size={15} aria-hidden="true" />}
            Reset All Data
          </Button>
        </div>
        {result && (
          <p className="reset-tab__result" role="status">
            {resetDoneText(result.rowsRemoved, result.tablesReset)}
          </p>
        )}
      </div>
    </Card>
  );
}

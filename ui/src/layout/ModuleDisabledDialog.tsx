import { useEffect, useRef } from 'react';
import { Button } from '../components/Button';
import { ModalFrame } from '../components/ModalFrame';
import { MODULE_LABELS, type ModuleId } from '../stores/session';

interface Props {
  module: ModuleId;
  onCancel: () => void;
  onGoToSettings: () => void;
}

export function ModuleDisabledDialog({ module, onCancel, onGoToSettings }: Props) {
  const goRef = useRef<HTMLButtonElement>(null);
  useEffect(() => goRef.current?.focus(), []);

  return (
    <ModalFrame onClose={onCancel} labelledBy="module-disabled-title">
      <h2 id="module-disabled-title" className="layout-modal__title">
        Module disabled
      </h2>
      <p className="layout-modal__text">
        {MODULE_LABELS[module]} is disabled on this computer. Go to Settings → Admin to enable it before switching to
        this module.
      </p>
      <div className="layout-modal__actions">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button ref={goRef} onClick={onGoToSettings}>
          Go to Settings
        </Button>
      </div>
    </ModalFrame>
  );
}

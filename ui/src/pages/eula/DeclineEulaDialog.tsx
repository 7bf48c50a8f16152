import { Button, ModalFrame } from '../../components';

export interface DeclineEulaDialogProps {
  onCancel: () => void;
  onConfirm: () => void;
}

/** Confirms that declining the agreement closes the program. */
export function DeclineEulaDialog({ onCancel, onConfirm }: DeclineEulaDialogProps) {
  return (
    <ModalFrame onClose={onCancel} labelledBy="eula-decline-title" describedBy="eula-decline-text" width={460}>
      <h2 id="eula-decline-title" className="k-modal__title">
        Close Kalvix-Lite?
      </h2>
      <div id="eula-decline-text">
        <p className="k-modal__text">
          Kalvix-Lite cannot be used without accepting the End User Licence Agreement. The application will close.
        </p>
        <p className="k-modal__text">
          Nothing already on this computer is removed: hospital data, backups and settings stay as they are, and you can
          accept the agreement the next time you open Kalvix-Lite.
        </p>
      </div>
      <div className="k-modal__actions">
        <Button variant="ghost" autoFocus onClick={onCancel}>
          Back to the agreement
        </Button>
        <Button variant="danger" onClick={onConfirm}>
          Close the application
        </Button>
      </div>
    </ModalFrame>
  );
}

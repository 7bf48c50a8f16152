import { X } from 'lucide-react';
import { SectionLabel } from '../Card';

export interface PatientDialogHeadProps {
  caption: string;
  title: string;
  /** The heading's id, which labels the dialog. */
  titleId: string;
  /** Absent while the dialog cannot be closed: there is then no close button. */
  onClose?: () => void;
}

/** The head of a patient dialog: caption, title and the close button. */
export function PatientDialogHead({ caption, title, titleId, onClose }: PatientDialogHeadProps) {
  return (
    <div className="patient-dialog__head">
      <div>
        <SectionLabel>{caption}</SectionLabel>
        <h2 id={titleId} className="k-modal__title">
          {title}
        </h2>
      </div>
      {onClose && (
        <button type="button" className="patient-dialog__close" aria-label="Close" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Printer, X } from 'lucide-react';
import { Button } from '../components/Button';
import { Spinner } from '../components/Spinner';
import { LAYER_EVENT_GUARDS } from '../components/layerEvents';
import { MODAL_LAYER } from '../components/ModalFrame';
import { useModalLayer } from '../components/modalLayer';
import type { PrintSettings } from './printSettings';
import { PrintOnlyCopies, useDocumentPrint } from './sheetParts';
import './print.css';

export interface PrintPreviewFrameProps {
  /** The document's number (or name) shown beside the caption. */
  title: ReactNode;
  /** The printed sheet: an element whose class list comes from `printSheetClass`. */
  sheet: ReactNode;
  /** Settings the sheet prints with (page style, copies). */
  settings: PrintSettings;
  onClose: () => void;
  /** Widest the on-screen card may grow, px. */
  maxWidth?: number;
}

/**
 * The print view of a document: an on-screen preview over the window, and the print-only
 * copies of the sheet that only printing shows.
 */
export function PrintPreviewFrame({ title, sheet, settings, onClose, maxWidth = 560 }: PrintPreviewFrameProps) {
  const { printing, print } = useDocumentPrint(settings);
  const rootRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  useModalLayer(rootRef, { z: MODAL_LAYER.printPreview, onEscape: onClose, initialFocus: closeRef });

  return createPortal(
    <div
      ref={rootRef}
      className="pos-bill-print-root"
      role="dialog"
      aria-modal="true"
      aria-label="Print preview"
      {...LAYER_EVENT_GUARDS}
    >
      <div className="pos-bill-screen-only pos-preview" style={{ maxWidth }}>
        <div className="pos-preview__head">
          <div className="pos-preview__titles">
            <p className="pos-preview__caption">Print preview</p>
            <p className="pos-preview__title">{title}</p>
          </div>
          <button
            ref={closeRef}
            type="button"
            className="pos-preview__close"
            aria-label="Close print preview"
            onClick={onClose}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="pos-preview__paper">{sheet}</div>
        <div className="pos-preview__actions">
          <Button variant="secondary" onClick={onClose}>
            Close
          </Button>
          <Button onClick={() => void print()} disabled={printing}>
            {printing ? <Spinner size={16} /> : <Printer size={16} aria-hidden="true" />}
            Print
          </Button>
        </div>
      </div>
      <PrintOnlyCopies sheet={sheet} settings={settings} />
    </div>,
    document.body,
  );
}

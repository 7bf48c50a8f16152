import { useRef, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cx } from './cx';
import { endInLayer, LAYER_EVENT_GUARDS } from './layerEvents';
import { useModalLayer } from './modalLayer';

/** Stacking layers of dialogs, from low to high. */
export const MODAL_LAYER = {
  dialog: 50,
  printPreview: 110,
  dialogOverDialog: 130,
  questionOverDialog: 140,
  update: 200,
  comboboxList: 9999,
} as const;

export interface ModalFrameProps {
  /** Called on Escape (when allowed) and on a backdrop click (when allowed). */
  onClose?: () => void;
  /** Id of the element that names the dialog. */
  labelledBy?: string;
  describedBy?: string;
  ariaLabel?: string;
  /** z-index of the layer (MODAL_LAYER). */
  layer?: number;
  /** Panel width in px (448 upward). */
  width?: number;
  closeOnEscape?: boolean;
  closeOnBackdrop?: boolean;
  className?: string;
  panelStyle?: CSSProperties;
  children: ReactNode;
}

/**
 * A modal dialog: a fixed layer with a dimmed backdrop and a centred panel. Nothing done inside
 * it (a submit, Enter, a click) reaches the component behind it, even one that holds it in
 * React's tree (a dialog opened from a form's patient picker), and it holds the keyboard while
 * it is open (`useModalLayer`): a control of the dialog that focuses itself on opening
 * (autoFocus, or an effect of the dialog's own) has the focus, else its first field.
 */
export function ModalFrame({
  onClose,
  labelledBy,
  describedBy,
  ariaLabel,
  layer = MODAL_LAYER.dialog,
  width = 448,
  closeOnEscape = true,
  closeOnBackdrop = false,
  className,
  panelStyle,
  children,
}: ModalFrameProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useModalLayer(panelRef, { z: layer, onEscape: closeOnEscape ? onClose : undefined });

  return createPortal(
    <div
      className="k-modal"
      style={{ zIndex: layer }}
      {...LAYER_EVENT_GUARDS}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) {
          // A press on the backdrop leaves the focus in the dialog.
          event.preventDefault();
          if (closeOnBackdrop) onCloseRef.current?.();
        }
        endInLayer(event);
      }}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        aria-label={ariaLabel}
        tabIndex={-1}
        className={cx('k-modal__panel', className)}
        style={{ width, outline: 'none', ...panelStyle }}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}

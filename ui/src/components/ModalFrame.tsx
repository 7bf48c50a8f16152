import { useEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cx } from './cx';
import { endInLayer, LAYER_EVENT_GUARDS } from './layerEvents';

/** Stacking layers of dialogs, from low to high. */
export const MODAL_LAYER = {
  dialog: 50,
  printPreview: 110,
  dialogOverDialog: 130,
  update: 200,
  comboboxList: 9999,
} as const;

// Open dialogs, innermost last, so Escape closes only the top one.
const openStack: symbol[] = [];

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
 * React's tree (a dialog opened from a form's patient picker).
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

  useEffect(() => {
    const token = Symbol('modal');
    openStack.push(token);
    const previous = document.activeElement as HTMLElement | null;
    const panel = panelRef.current;
    if (panel && !panel.contains(document.activeElement)) panel.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || !closeOnEscape) return;
      if (openStack[openStack.length - 1] !== token) return;
      if (!onCloseRef.current) return;
      event.preventDefault();
      event.stopPropagation();
      onCloseRef.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      const at = openStack.indexOf(token);
      if (at >= 0) openStack.splice(at, 1);
      if (previous && typeof previous.focus === 'function' && document.contains(previous)) previous.focus();
    };
  }, [closeOnEscape]);

  return createPortal(
    <div
      className="k-modal"
      style={{ zIndex: layer }}
      {...LAYER_EVENT_GUARDS}
      onMouseDown={(event) => {
        if (closeOnBackdrop && event.target === event.currentTarget) onCloseRef.current?.();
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

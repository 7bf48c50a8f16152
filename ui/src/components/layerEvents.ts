import type { DOMAttributes, SyntheticEvent } from 'react';

/**
 * Ends an event's way up React's tree here, and only there.
 *
 * A layer put in a portal (a dialog, a print preview, a Combobox's list) stays, in React's tree,
 * a child of the component that opened it, and React carries the layer's events on to that
 * component's ancestors although the page does not hold the layer: the "New patient" dialog's
 * submit reached the OP visit form behind it and registered a visit. React's own
 * `stopPropagation` would also stop the browser's event at the portal's container (the body),
 * and the listeners on the document would no longer hear it: Escape closing the top dialog, a
 * print preview's Escape, the module shortcuts, a list's close on a click outside. So this marks
 * the event as stopped for React alone, the way React's `stopPropagation` marks it, and leaves
 * the browser's event to go on.
 */
export function endInLayer(event: SyntheticEvent) {
  event.isPropagationStopped = () => true;
}

/**
 * Spread on the outermost element of every layer put in a portal: the layer's own handlers run,
 * and nothing of a submit, a key or a click inside it reaches a form or a row behind it.
 */
export const LAYER_EVENT_GUARDS = {
  onSubmit: endInLayer,
  onReset: endInLayer,
  onInvalid: endInLayer,
  onChange: endInLayer,
  onInput: endInLayer,
  onKeyDown: endInLayer,
  onKeyUp: endInLayer,
  onKeyPress: endInLayer,
  onClick: endInLayer,
  onDoubleClick: endInLayer,
  onContextMenu: endInLayer,
  onMouseDown: endInLayer,
  onMouseUp: endInLayer,
  onPointerDown: endInLayer,
  onPointerUp: endInLayer,
  onTouchStart: endInLayer,
  onTouchEnd: endInLayer,
  onFocus: endInLayer,
  onBlur: endInLayer,
  onPaste: endInLayer,
  onCut: endInLayer,
  onCopy: endInLayer,
} satisfies DOMAttributes<HTMLElement>;

import { useEffect, useRef, useState, type RefObject } from 'react';

/**
 * The keyboard of the open modal layers (dialogs, print previews, the pharmacy bill): the top
 * one takes the focus when it opens, keeps Tab and Shift+Tab going round its own controls, takes
 * the focus back when something behind it grabs it, alone answers Escape, and gives the focus
 * back to what opened it when it closes. A layer opened over another holds the keyboard until
 * it closes; the one below then has it again.
 */

interface OpenLayer {
  z: number;
  container: HTMLElement;
  /** The control inside that had the focus last: where it goes back to when it strays. */
  lastFocused: HTMLElement | null;
  onEscape: () => (() => void) | undefined;
}

// In the order they opened; the top one is the highest layer, the latest of equals.
const open: OpenLayer[] = [];

function topLayer(): OpenLayer | undefined {
  let top: OpenLayer | undefined;
  // A layer whose element has left the page is closing with the one that holds it.
  for (const layer of open) if (layer.container.isConnected && (!top || layer.z >= top.z)) top = layer;
  return top;
}

/** Whether a modal layer is open: the keyboard then belongs to it, not to the page behind. */
export function modalLayerOpen(): boolean {
  return open.length > 0;
}

const TABBABLE =
  'a[href], button, input, select, textarea, summary, [tabindex], [contenteditable]:not([contenteditable="false"])';
const FIELD = 'input, select, textarea, [role="combobox"]';

function reachable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || el.matches(':disabled')) return false;
  if (el instanceof HTMLInputElement && el.type === 'hidden') return false;
  if (el.closest('[inert], [hidden]')) return false;
  // Not drawn (display: none or visibility: hidden, or inside something that is): the browser's
  // Tab skips it too.
  const visible = (el as HTMLElement & { checkVisibility?: (options?: object) => boolean }).checkVisibility;
  return typeof visible === 'function'
    ? visible.call(el, { visibilityProperty: true, checkVisibilityCSS: true })
    : true;
}

/** The controls Tab stops at inside `container`, in document order. */
export function tabStops(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(TABBABLE)).filter(reachable);
}

/**
 * Where the focus goes in a layer that none of its controls has taken it in: the control that
 * had it last, else the first field, else the layer itself (a question of buttons alone, where
 * Enter then answers nothing unasked; Tab goes on to its first button).
 */
function focusInside(layer: OpenLayer) {
  const { container, lastFocused } = layer;
  const target =
    lastFocused && lastFocused.isConnected && container.contains(lastFocused) && reachable(lastFocused)
      ? lastFocused
      : (tabStops(container).find((el) => el.matches(FIELD)) ?? container);
  target.focus();
}

function onKeyDown(event: KeyboardEvent) {
  const layer = topLayer();
  if (!layer) return;
  if (event.key === 'Escape') {
    const close = layer.onEscape();
    if (!close) return;
    event.preventDefault();
    event.stopPropagation();
    close();
    return;
  }
  if (event.key !== 'Tab' || event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
  const { container } = layer;
  const stops = tabStops(container);
  const active = document.activeElement as HTMLElement | null;
  if (stops.length === 0) {
    event.preventDefault();
    container.focus();
    return;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  const before = (a: Node, b: Node) => Boolean(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
  let next: HTMLElement | null = null;
  if (!active || !container.contains(active)) next = event.shiftKey ? last : first;
  else if (event.shiftKey && (active === first || active === container || before(active, first))) next = last;
  else if (!event.shiftKey && (active === last || before(last, active))) next = first;
  // Between the first and the last the browser's own order holds.
  if (!next) return;
  event.preventDefault();
  next.focus();
}

function onFocusIn(event: FocusEvent) {
  const layer = topLayer();
  const target = event.target as Node | null;
  if (!layer || !target) return;
  if (layer.container.contains(target)) {
    layer.lastFocused = target as HTMLElement;
    return;
  }
  // Something behind the layer took the focus (a control focusing itself a moment later).
  focusInside(layer);
}

function listen(on: boolean) {
  if (on) {
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('focusin', onFocusIn);
  } else {
    document.removeEventListener('keydown', onKeyDown);
    document.removeEventListener('focusin', onFocusIn);
  }
}

export interface ModalLayerOptions {
  /** Its z-index: of two open layers the higher holds the keyboard. */
  z: number;
  /** What Escape does while this layer is on top; nothing when absent. Read at each press. */
  onEscape?: () => void;
  /** The control that takes the focus on opening, when none inside has taken it already. */
  initialFocus?: RefObject<HTMLElement | null>;
}

/**
 * Makes the element of `containerRef` a modal layer while the component is mounted. Focus on
 * opening: a control of the layer that focused itself (autoFocus), else `initialFocus`, else the
 * layer's first field, else the container itself.
 */
export function useModalLayer(containerRef: RefObject<HTMLElement | null>, options: ModalLayerOptions) {
  // What had the focus when the layer was first drawn: a control inside it may take the focus
  // before any effect runs (autoFocus), so it is read here.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);
  const optionsRef = useRef(options);
  optionsRef.current = options;

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const layer: OpenLayer = {
      z: optionsRef.current.z,
      container,
      lastFocused: null,
      onEscape: () => optionsRef.current.onEscape,
    };
    if (open.length === 0) listen(true);
    open.push(layer);
    if (!container.contains(document.activeElement)) {
      const initial = optionsRef.current.initialFocus?.current;
      if (initial && container.contains(initial)) initial.focus();
      else if (topLayer() === layer) focusInside(layer);
    } else {
      layer.lastFocused = document.activeElement as HTMLElement;
    }
    return () => {
      const at = open.indexOf(layer);
      if (at >= 0) open.splice(at, 1);
      if (open.length === 0) listen(false);
      // Still on the page: the same layer is being set up again, not closed.
      if (container.isConnected) return;
      // The page put the focus somewhere on purpose as the layer closed: it stays there.
      const active = document.activeElement;
      if (active && active !== document.body && active.isConnected) return;
      const top = topLayer();
      if (opener && opener.isConnected && (!top || top.container.contains(opener))) opener.focus();
      else if (top) focusInside(top);
    };
  }, [containerRef]);
}

// What the browser itself does with a key that no handler took: the character typed into the
// field, Backspace and Delete, Tab to the next field with its text selected, Enter on a button
// or in a form, the caret moved. The keys held while an earlier key waits are replayed through
// these (`heldKeys.ts`), so that a key acts later as it would have acted at once.

/** Inputs whose text a key edits as typing does. */
const TEXT_INPUTS = new Set(['text', 'search', 'tel', 'url', 'email', 'password', 'number']);
/** Inputs that carry a caret the selection calls can move (not number or email). */
const CARET_INPUTS = new Set(['text', 'search', 'tel', 'url', 'password']);
/** Inputs and buttons that a Space or an Enter on them clicks. */
const CLICKED_INPUTS = new Set(['button', 'submit', 'reset', 'image', 'checkbox', 'radio']);

const FOCUSABLE =
  'a[href], button, input, select, textarea, [tabindex], [contenteditable=""], [contenteditable="true"]';

/** A field whose text typing edits. */
export function isTextField(el: Element | null): el is HTMLInputElement | HTMLTextAreaElement {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type);
}

/**
 * A control whose keys the page cannot act out as the browser would (a date's day, month and
 * year each take their own digits and Tabs; a select's letters choose its options).
 */
export function keysBeyondReplay(el: Element | null): boolean {
  if (el instanceof HTMLSelectElement) return true;
  if (!(el instanceof HTMLInputElement)) return false;
  return !TEXT_INPUTS.has(el.type) && !CLICKED_INPUTS.has(el.type);
}

// Number inputs keep no selection a script can read: a field selected whole by the page is
// remembered until it is typed into.
const selectedWhole = new WeakSet<Element>();

/**
 * Puts the focus in a field and selects what it holds, as Tab does: a key typed next replaces
 * it. Enter that moves on into a field moves through here.
 */
export function focusField(el: HTMLElement | null | undefined): void {
  if (!el) return;
  el.focus();
  if (el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type)) {
    el.select();
    selectedWhole.add(el);
  }
}

/** The controls Tab stops at, in the order it visits them, inside `root`. */
function tabStops(root: ParentNode): HTMLElement[] {
  // Where the document is laid out (a browser), a control that takes no room is not shown;
  // where it is not (the unit tests' document), every control counts.
  const laidOut = document.body.getClientRects().length > 0;
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => {
    if (el.tabIndex < 0 || (el as HTMLInputElement).disabled) return false;
    if (el instanceof HTMLInputElement && el.type === 'hidden') return false;
    if (el.closest('[inert]')) return false;
    return !laidOut || (el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden');
  });
}

/**
 * Moves the focus as Tab (or Shift+Tab) does from `from`: to the next control in the page, or in
 * the dialog that holds it, wrapping round at the end, and selects the text of the field it
 * lands in. A control that has left the page counts from where it stood.
 */
export function moveFocus(from: Element | null, backwards: boolean): void {
  const dialog = from?.closest('[aria-modal="true"]');
  const stops = tabStops(dialog ?? document);
  if (stops.length === 0) return;
  let at = from ? stops.indexOf(from as HTMLElement) : -1;
  let next: HTMLElement | undefined;
  if (at >= 0) {
    at = (at + (backwards ? -1 : 1) + stops.length) % stops.length;
    next = stops[at];
  } else if (from && from !== document.body && from.isConnected) {
    const after = stops.filter((el) => from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
    next = backwards ? stops.filter((el) => !after.includes(el)).pop() : after[0];
    next ??= backwards ? stops[stops.length - 1] : stops[0];
  } else {
    next = backwards ? stops[stops.length - 1] : stops[0];
  }
  focusField(next);
}

/** The value setter under React's own, so that React sees the change as typing. */
function setValue(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value')?.set?.call(el, value);
  el.dispatchEvent(new Event('input', { bubbles: true }));
}

/** The part of the field's text that is selected, as far as the field tells it. */
function selection(el: HTMLInputElement | HTMLTextAreaElement): [number, number] {
  const length = el.value.length;
  let start: number | null = null;
  let end: number | null = null;
  try {
    start = el.selectionStart;
    end = el.selectionEnd;
  } catch {
    // A number input has no selection to read.
  }
  if (start === null || end === null) return selectedWhole.has(el) ? [0, length] : [length, length];
  return [start, end];
}

/**
 * Edits the focused field as typing does: `text` replaces the selection (Backspace and Delete
 * are `text` '' with `remove` 'back' or 'forward' when nothing is selected). Through the
 * browser's own editing where it has one, so that the edit can be undone as typing can.
 */
function edit(el: HTMLInputElement | HTMLTextAreaElement, text: string, remove?: 'back' | 'forward') {
  const command = remove === 'back' ? 'delete' : remove === 'forward' ? 'forwardDelete' : 'insertText';
  let done = false;
  try {
    done = typeof document.execCommand === 'function' && document.execCommand(command, false, text);
  } catch {
    done = false;
  }
  if (!done) {
    let [start, end] = selection(el);
    if (start === end && remove === 'back') start = Math.max(0, start - 1);
    if (start === end && remove === 'forward') end = Math.min(el.value.length, end + 1);
    setValue(el, el.value.slice(0, start) + text + el.value.slice(end));
    try {
      el.setSelectionRange(start + text.length, start + text.length);
    } catch {
      // No caret to place in a number input.
    }
  }
  selectedWhole.delete(el);
}

/** Text pasted into the focused field, as the browser pastes it. */
export function pasteText(el: Element | null, text: string): void {
  if (isTextField(el) && !el.readOnly && !el.disabled) edit(el, text);
}

function moveCaret(el: HTMLInputElement | HTMLTextAreaElement, key: string, extend: boolean) {
  const length = el.value.length;
  const [start, end] = selection(el);
  const backward = el.selectionDirection === 'backward';
  const head = extend ? (backward ? start : end) : key === 'ArrowLeft' ? start : end;
  const anchor = extend ? (backward ? end : start) : null;
  let to = head;
  if (key === 'ArrowLeft') to = extend || start === end ? Math.max(0, head - 1) : start;
  else if (key === 'ArrowRight') to = extend || start === end ? Math.min(length, head + 1) : end;
  else if (key === 'Home') to = 0;
  else if (key === 'End') to = length;
  if (anchor === null) el.setSelectionRange(to, to);
  else el.setSelectionRange(Math.min(anchor, to), Math.max(anchor, to), to < anchor ? 'backward' : 'forward');
}

/** A form's implicit submission from a field, as Enter in it gives: its first submit button's. */
function submitFrom(el: HTMLInputElement) {
  const form = el.form;
  if (!form) return;
  const submit = form.querySelector<HTMLButtonElement | HTMLInputElement>(
    'button[type="submit"], button:not([type]), input[type="submit"]',
  );
  if (submit) {
    if (!submit.disabled) submit.click();
    return;
  }
  const fields = Array.from(form.elements).filter((f) => f instanceof HTMLInputElement && isTextField(f));
  if (fields.length === 1) form.requestSubmit?.();
}

export interface KeyInit {
  key: string;
  code?: string;
  shiftKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

/**
 * Does what the browser does with a key no handler took, in the control that has the focus.
 * False when that cannot be done as the browser would (a key in a date or a select).
 */
export function keyDefault(el: Element | null, k: KeyInit): boolean {
  const target = el ?? document.body;
  const command = Boolean(k.ctrlKey || k.metaKey);
  const field = isTextField(target) && !target.readOnly && !target.disabled ? target : null;
  if (keysBeyondReplay(target) && !command && k.key !== 'Escape') return false;

  if (k.key === 'Tab' && !command && !k.altKey) {
    moveFocus(target, Boolean(k.shiftKey));
    return true;
  }
  if (command) {
    const letter = k.key.toLowerCase();
    if (letter === 'a' && field) {
      field.select();
      selectedWhole.add(field);
    } else if (letter === 'z' || letter === 'y') {
      const redo = letter === 'y' || Boolean(k.shiftKey);
      try {
        document.execCommand?.(redo ? 'redo' : 'undo');
      } catch {
        // Nothing to undo where the document keeps no history.
      }
    }
    return true;
  }
  const printable = Array.from(k.key).length === 1 && !k.altKey;
  const clickable =
    target instanceof HTMLButtonElement ||
    (target instanceof HTMLInputElement && CLICKED_INPUTS.has(target.type)) ||
    (target instanceof HTMLAnchorElement && target.hasAttribute('href'));
  if (printable) {
    if (field) edit(field, k.key);
    else if (k.key === ' ' && clickable && !(target instanceof HTMLAnchorElement)) (target as HTMLElement).click();
    return true;
  }
  switch (k.key) {
    case 'Backspace':
    case 'Delete':
      if (field) edit(field, '', k.key === 'Backspace' ? 'back' : 'forward');
      return true;
    case 'Enter':
      if (target instanceof HTMLTextAreaElement) {
        if (field) edit(field, '\n');
      } else if (clickable && !(target instanceof HTMLInputElement && ['checkbox', 'radio'].includes(target.type))) {
        (target as HTMLElement).click();
      } else if (target instanceof HTMLInputElement) {
        submitFrom(target);
      }
      return true;
    case 'ArrowUp':
    case 'ArrowDown':
      if (field instanceof HTMLInputElement && field.type === 'number') {
        if (k.key === 'ArrowUp') field.stepUp();
        else field.stepDown();
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      return true;
    case 'ArrowLeft':
    case 'ArrowRight':
    case 'Home':
    case 'End':
      if (field && (field instanceof HTMLTextAreaElement || CARET_INPUTS.has(field.type))) {
        moveCaret(field, k.key, Boolean(k.shiftKey));
      }
      return true;
    default:
      return true;
  }
}

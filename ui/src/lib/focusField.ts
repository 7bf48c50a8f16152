// Putting the focus in a field as Tab does: what it holds selected, so the key typed next
// replaces it. Enter that moves on to a field moves through here.

/** Inputs whose text typing edits. */
const TEXT_INPUTS = new Set(['text', 'search', 'tel', 'url', 'email', 'password', 'number']);

/** A field whose text typing edits. */
export function isTextField(el: Element | null): el is HTMLInputElement | HTMLTextAreaElement {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type);
}

/** Puts the focus in a field and selects what it holds, as Tab does. */
export function focusField(el: HTMLElement | null | undefined): void {
  if (!el) return;
  el.focus();
  if (el instanceof HTMLInputElement && TEXT_INPUTS.has(el.type)) el.select();
}

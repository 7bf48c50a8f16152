/** The keys of a key press that may be the print shortcut. */
export interface PrintKeyEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

/**
 * Whether a key press is the browser's print shortcut: Ctrl+P, or Cmd+P on a Mac (with Shift too,
 * the system dialog's print). On a keyboard whose P key types a letter of another script, the key
 * in P's place, as the browser takes it.
 */
export function isPrintShortcut(e: PrintKeyEvent): boolean {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase() === 'p';
  return e.code === 'KeyP';
}

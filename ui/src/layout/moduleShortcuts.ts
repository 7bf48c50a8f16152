// Cmd/Ctrl + digit selects the module at that position of the enabled list.

export interface ShortcutKeyEvent {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/**
 * The module a key press selects, or null when the press is not a module
 * shortcut (and must be left to the page).
 */
export function shortcutTarget(event: ShortcutKeyEvent, enabled: readonly string[]): string | null {
  if (enabled.length < 2) return null;
  if (!(event.metaKey || event.ctrlKey) || event.shiftKey || event.altKey) return null;
  if (!/^[0-9]$/.test(event.key)) return null;
  const position = Number(event.key);
  if (position < 1 || position > enabled.length) return null;
  return enabled[position - 1];
}

export function shortcutPrefix(platform: string): string {
  return platform.includes('Mac') ? '⌘' : 'Ctrl+';
}

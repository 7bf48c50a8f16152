// Filtering and create-row rules of the Combobox, kept apart from the component so they
// can be tested without a DOM.

export interface ComboboxOption {
  id: string;
  name: string;
}

/**
 * Options matching a query: an empty (trimmed) query keeps every option in order; otherwise a
 * name starting with the query scores 0, else the position of the query in the name, and
 * names without the query are dropped. Ties keep the given order.
 */
export function filterComboboxOptions<T extends ComboboxOption>(
  options: readonly T[],
  query: string,
  maxResults?: number,
): T[] {
  const q = query.trim().toLowerCase();
  let result: T[];
  if (!q) {
    result = options.slice();
  } else {
    const scored: { option: T; score: number; index: number }[] = [];
    options.forEach((option, index) => {
      const at = option.name.toLowerCase().indexOf(q);
      if (at < 0) return;
      scored.push({ option, score: at === 0 ? 0 : at, index });
    });
    scored.sort((a, b) => a.score - b.score || a.index - b.index);
    result = scored.map((s) => s.option);
  }
  if (maxResults !== undefined && maxResults !== null && maxResults >= 0) {
    result = result.slice(0, maxResults);
  }
  return result;
}

/** Whether the "Add …" row is offered for this query. */
export function offersCreateRow(
  options: readonly ComboboxOption[],
  query: string,
  hasCreate: boolean,
  createWhenEmpty = false,
): boolean {
  if (!hasCreate) return false;
  const q = query.trim();
  if (!q) return createWhenEmpty;
  const lower = q.toLowerCase();
  return !options.some((o) => o.name.toLowerCase() === lower);
}

/** Text of the create row. */
export function createRowLabel(query: string, createLabel = 'Add', creating = false): string {
  const q = query.trim();
  if (creating) return q ? `Creating "${q}"...` : 'Creating...';
  return q ? `${createLabel} "${q}"` : createLabel;
}

/**
 * The text a key press on the closed field starts the query with: a printable character typed
 * without Ctrl, Alt or Meta (Space excepted, which only opens the list), else null. A key held
 * for an input method's composition ("Process", "Dead") names no character and starts nothing.
 */
export function typedQueryStart(key: {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}): string | null {
  if (key.ctrlKey || key.altKey || key.metaKey) return null;
  if (key.key === ' ' || Array.from(key.key).length !== 1) return null;
  return key.key;
}

/** Next highlight index for Arrow Down (+1) or Arrow Up (-1), wrapping at both ends. */
export function moveHighlight(current: number, delta: 1 | -1, count: number): number {
  if (count <= 0) return current;
  if (current < 0 || current >= count) return delta > 0 ? 0 : count - 1;
  return (current + delta + count) % count;
}

/**
 * The row a key takes in an open list: the one the arrows (or typing) moved the highlight to;
 * before that (`highlight` null), the chosen row where the list holds it, else the first. So
 * opening a list is no choice: Enter on it keeps the value chosen. -1 on an empty list.
 */
export function highlightedRow(
  highlight: number | null,
  rows: readonly ComboboxOption[],
  value: string | null | undefined,
): number {
  if (rows.length === 0) return -1;
  if (highlight !== null) return Math.min(Math.max(highlight, 0), rows.length - 1);
  const chosen = value === null || value === undefined ? -1 : rows.findIndex((r) => r.id === value);
  return chosen >= 0 ? chosen : 0;
}

/** Gap between the field and its open list, and the list's greatest height (px). */
export const COMBOBOX_LIST_GAP = 4;
export const COMBOBOX_LIST_MAX_HEIGHT = 208;
/** Room kept free between the list and the window's edge (px). */
const WINDOW_MARGIN = 8;

export interface ComboboxListPlacement {
  left: number;
  width: number;
  /** Below the field: the list's top edge; above it: the list's bottom edge from the window's bottom. */
  top?: number;
  bottom?: number;
  maxHeight: number;
  above: boolean;
}

/**
 * Where the open list goes: below the field when the list (its own height, at most 208 px)
 * fits there; otherwise above it when there is more room above than below; otherwise below,
 * shortened to the room there. Coordinates are the window's (the list is fixed).
 */
export function placeComboboxList(
  field: { left: number; top: number; bottom: number; width: number },
  windowHeight: number,
  listHeight: number = COMBOBOX_LIST_MAX_HEIGHT,
): ComboboxListPlacement {
  const wanted = Math.min(Math.max(listHeight, 0), COMBOBOX_LIST_MAX_HEIGHT);
  const roomBelow = windowHeight - field.bottom - COMBOBOX_LIST_GAP - WINDOW_MARGIN;
  const roomAbove = field.top - COMBOBOX_LIST_GAP - WINDOW_MARGIN;
  const base = { left: field.left, width: field.width };
  if (roomBelow >= wanted || roomBelow >= roomAbove) {
    return {
      ...base,
      top: field.bottom + COMBOBOX_LIST_GAP,
      maxHeight: Math.max(0, Math.min(COMBOBOX_LIST_MAX_HEIGHT, roomBelow)),
      above: false,
    };
  }
  return {
    ...base,
    bottom: windowHeight - field.top + COMBOBOX_LIST_GAP,
    maxHeight: Math.min(COMBOBOX_LIST_MAX_HEIGHT, roomAbove),
    above: true,
  };
}

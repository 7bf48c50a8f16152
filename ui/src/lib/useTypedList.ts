// One list whose keys take a row: its highlight, the arrows that move it, Enter and Tab that
// take the highlighted row, Escape, and what the list says under its field. The keys act on the
// answer to the text typed (`useTypedSearch`) or on a list still being read, through the list's
// key queue (`useKeyQueue`): a key pressed before the answer waits for it; Enter and the arrows
// wait in place and hold the page's later keys; Tab moves the focus on at once and its row is
// taken when the answer comes. A late key never moves the focus and fills only what has not
// been typed into since (the list's own `at.late`). A click in the list drops a key waiting
// there, and the field says so. The counter's product search, the bill's suggestions, the goods
// receipt's product search, Supplier Orders' patient suggestions and the Combobox take their
// rows through this one piece.
import { useCallback, useRef, useState, type KeyboardEvent } from 'react';
import { moveHighlight } from './combobox';
import type { KeyAt, KeyDropped, KeyQueue } from './useKeyQueue';
import type { TypedAnswer } from './useTypedSearch';

/** Under a field whose waiting key a click dropped, when its list has no words of its own. */
export const NOTHING_CHOSEN = 'Nothing chosen: the click came before the list answered.';
/** Under a field whose keys held behind a waiting key a click (or a date) left unused. */
export const KEYS_UNUSED = 'Keys typed while the list was answering were not used: type them again.';

/** A key's action on the answer it waited for, with the row it takes (none on an empty list). */
export type ListKey<R> = (row: R | undefined, answer: TypedAnswer<R>, at: KeyAt) => void;

export interface ListKeys<R> {
  /** Enter on the list (it does nothing else: no form is sent). */
  enter?: ListKey<R>;
  /** Tab on the list: the focus moves on at once, the row is taken when the answer comes. */
  tab?: ListKey<R>;
  /** Escape: the list closes; keys waiting on it are forgotten. */
  escape?: () => void;
}

export interface TypedListOptions<R> {
  /** The queue of the list's keys and the answer they act on (`useTypedSearch`, or a list read once). */
  queue: KeyQueue<TypedAnswer<R>>;
  /** The rows of an answer that the keys move over and take (default: every row). */
  selectable?: (rows: readonly R[]) => readonly R[];
  /** The arrows wrap round the ends (default), or stop at them. */
  wrap?: boolean;
  /** The row taken before the arrows have moved the highlight (highlight null); default the first. */
  start?: (rows: readonly R[]) => number;
  /** The list's own elements, field and rows: a click there drops a waiting key. */
  within: () => readonly (Element | null | undefined)[];
  /** Said under the field when a click drops a waiting key. */
  droppedNote?: string;
  /** The first highlight (default 0; null: none until the arrows move it). */
  initialHighlight?: number | null;
}

export interface TypedList<R> {
  /** The highlighted row's index among the selectable rows (null: not moved yet). */
  highlight: number | null;
  setHighlight: (index: number | null) => void;
  /** The index among `rows` (selectable) that a key takes now; -1 on an empty list. */
  activeIndex: (rows: readonly R[]) => number;
  /** A key of the list waits for its answer (the field shows it). */
  pending: boolean;
  /** What the list says under its field: a key a click dropped, or keys left unused. */
  note: string | null;
  setNote: (note: string | null) => void;
  /** Runs a key's action on the answer, with the row it takes (see `ListKey`). */
  press: (act: ListKey<R>, options?: { movedOn?: boolean; holds?: boolean }) => void;
  /** Moves the highlight over the answer's rows (an arrow: it waits in place for the answer). */
  move: (delta: 1 | -1) => void;
  /** The list's keys; true when the key was one of them. */
  keyDown: (event: KeyboardEvent<HTMLElement>, keys: ListKeys<R>) => boolean;
}

const ALL = <R>(rows: readonly R[]) => rows;
const FIRST = () => 0;

export function useTypedList<R>({
  queue,
  selectable = ALL,
  wrap = true,
  start = FIRST,
  within,
  droppedNote = NOTHING_CHOSEN,
  initialHighlight = 0,
}: TypedListOptions<R>): TypedList<R> {
  const [highlight, setHighlightState] = useState<number | null>(initialHighlight);
  const [note, setNote] = useState<string | null>(null);
  // The highlight a waiting key reads when its answer comes (as the keys before it left it).
  const highlightRef = useRef(highlight);
  highlightRef.current = highlight;
  const setHighlight = useCallback((index: number | null) => {
    highlightRef.current = index;
    setHighlightState(index);
  }, []);
  const latest = useRef({ selectable, start, within, droppedNote });
  latest.current = { selectable, start, within, droppedNote };

  const indexIn = useCallback((rows: readonly R[]) => {
    if (rows.length === 0) return -1;
    const at = highlightRef.current;
    if (at === null) return Math.min(Math.max(latest.current.start(rows), 0), rows.length - 1);
    return Math.min(Math.max(at, 0), rows.length - 1);
  }, []);

  const press = useCallback(
    (act: ListKey<R>, options: { movedOn?: boolean; holds?: boolean } = {}) => {
      setNote(null);
      queue.press(
        (answer, at) => {
          const rows = latest.current.selectable(answer.rows);
          act(answer.failure ? undefined : rows[indexIn(rows)], answer, at);
        },
        {
          movedOn: options.movedOn,
          holds: options.holds,
          within: () => latest.current.within(),
          onDropped: (why: KeyDropped) => setNote(why === 'dropped' ? latest.current.droppedNote : KEYS_UNUSED),
        },
      );
    },
    [queue, indexIn],
  );

  const move = useCallback(
    (delta: 1 | -1) =>
      press((_, answer) => {
        const rows = latest.current.selectable(answer.rows);
        if (answer.failure || rows.length === 0) return;
        const from = indexIn(rows);
        const next = wrap
          ? moveHighlight(from, delta, rows.length)
          : Math.min(Math.max(from + delta, 0), rows.length - 1);
        setHighlight(next);
      }),
    [press, indexIn, wrap, setHighlight],
  );

  const keyDown = (event: KeyboardEvent<HTMLElement>, keys: ListKeys<R>): boolean => {
    // A key of the list waits in place without holding (the counter's Space): this one acts after it.
    if (queue.holdBehind(event)) return true;
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        event.preventDefault();
        move(event.key === 'ArrowDown' ? 1 : -1);
        return true;
      case 'Enter':
        if (!keys.enter) return false;
        event.preventDefault();
        press(keys.enter);
        return true;
      case 'Tab':
        if (!keys.tab) return false;
        press(keys.tab, { movedOn: true });
        return true;
      case 'Escape':
        if (!keys.escape) return false;
        queue.drop();
        keys.escape();
        return true;
      default:
        return false;
    }
  };

  return {
    highlight,
    setHighlight,
    activeIndex: indexIn,
    pending: queue.pending,
    note,
    setNote,
    press,
    move,
    keyDown,
  };
}

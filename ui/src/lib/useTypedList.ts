// One list whose keys take a row: its highlight, the arrows that move it, Enter and Tab that
// take the highlighted row, Escape, and what the list says under its field. The keys act on the
// answer to the text they were pressed on (`useTypedSearch`, or a list still being read), through
// the list's one key queue (`useKeyQueue`): a key pressed before that answer waits for it, and
// only for it; whatever moves the focus has moved it at once, and the keys typed after it are the
// browser's. The arrows pressed before the answer move the highlight of that answer, so Enter
// after them takes the row they lead to. A waiting key that takes nothing (no row, a failed
// search, Escape, a click in the list, no answer in time) says so under its field, and the save
// of the form around it is refused until the person chooses or clears there (`saveGuard.ts`).
// A highlight and a note belong to the text they were made on: an answer drawn after an arrow
// keeps the arrow's row, a new text starts from the first, and a note names the text its field
// holds.
// The counter's product search, the bill's suggestions, the goods receipt's product search,
// Supplier Orders' patient suggestions and the Combobox take their rows through this one piece.
import { useCallback, useRef, useState, type KeyboardEvent } from 'react';
import { moveHighlight } from './combobox';
import { useTrackedList } from './saveGuard';
import { useKeyQueue, type KeyAt, type KeySource, type TookNothing } from './useKeyQueue';
import { textOfScope, type ListAnswer } from './useTypedSearch';

/** Under a field whose waiting key a click dropped, when its list has no words of its own. */
export const NOTHING_CHOSEN = 'Nothing chosen: the click came before the list answered.';

/** Why a key that waited took nothing, and the text it was pressed on. */
export type NothingWhy = TookNothing | 'noRow';

/**
 * The words under a field whose waiting key took nothing (a failed search says its own, a click
 * the list's `droppedNote`), led by what was not done ("Nobody chosen", "No suggestion taken").
 */
export function nothingTaken(why: Exclude<NothingWhy, 'clicked'>, text: string, lead = 'Nothing chosen'): string {
  const typed = `"${text.trim()}"`;
  switch (why) {
    case 'escaped':
      return `${lead} for ${typed}: Escape came before the answer.`;
    case 'noAnswer':
      return `${lead} for ${typed}: no answer came in time. Choose again.`;
    default:
      return `${lead}: nothing matches ${typed}.`;
  }
}

/**
 * A key's action on the answer it waited for, with the row it takes (none on an empty list or a
 * failed search). It returns whether it took something; by default, whether there was a row.
 */
export type ListKey<R> = (row: R | undefined, answer: ListAnswer<R>, at: KeyAt) => boolean | void;

export interface ListKeys<R> {
  /** Enter on the list (it does nothing else: no form is sent). */
  enter?: ListKey<R>;
  /** Tab on the list: the focus moves on at once, the row is taken when the answer comes. */
  tab?: ListKey<R>;
  /** Escape: the list closes; keys waiting on it take nothing. */
  escape?: () => void;
}

export interface TypedListOptions<R> {
  /** Where the keys find the answers to their texts (`useTypedSearch().source`, or a list read once). */
  source: KeySource<ListAnswer<R>>;
  /** What a key pressed now is pressed on (the text in the field, with its line). */
  scope: string;
  /** The rows of an answer that the keys move over and take (default: every row). */
  selectable?: (rows: readonly R[]) => readonly R[];
  /** The arrows wrap round the ends (default), or stop at them. */
  wrap?: boolean;
  /** The row taken before the arrows have moved the highlight (highlight null); default the first. */
  start?: (rows: readonly R[]) => number;
  /** The list's own elements, its field first: a click there drops a waiting key. */
  within: () => readonly (Element | null | undefined)[];
  /** Said under the field when a click drops a waiting key. */
  droppedNote?: string;
  /** What the field says first when a waiting key takes nothing otherwise (`nothingTaken`). */
  nothingLead?: string;
  /** The first highlight of a text (default 0; null: none until the arrows move it). */
  initialHighlight?: number | null | ((text: string) => number | null);
}

export interface TypedList<R> {
  /** The highlighted row's index among the selectable rows (null: not moved yet). */
  highlight: number | null;
  /** Moves the highlight of the text in the field (or of `scope`, the text about to be). */
  setHighlight: (index: number | null, scope?: string) => void;
  /** The index among `rows` (selectable) that a key takes now; -1 on an empty list. */
  activeIndex: (rows: readonly R[]) => number;
  /** A key of the list waits for its answer (the field shows it). */
  pending: boolean;
  /** Whether a key pressed now would wait for its answer. */
  waits: () => boolean;
  /** What the list says under its field: why a waiting key took nothing, while it holds that text. */
  note: string | null;
  setNote: (note: string | null) => void;
  /**
   * Runs a key's action on the answer to the text it is pressed on (see `ListKey`); `scope`: on
   * the text another key of the list was pressed on (the counter's Enter on a product picked
   * before its answer).
   */
  press: (act: ListKey<R>, options?: PressOn) => void;
  /** Moves the highlight over the answer's rows (an arrow: it waits for the answer). */
  move: (delta: 1 | -1) => void;
  /**
   * The keys waiting on the text in the field take nothing (Escape), and the field says so
   * (`quietly`: the person took them back, and nothing is said).
   */
  drop: (quietly?: boolean, scope?: string) => void;
  /** The list's keys; true when the key was one of them. */
  keyDown: (event: KeyboardEvent<HTMLElement>, keys: ListKeys<R>) => boolean;
}

/** Where a key is pressed and what its own move leaves there. */
export interface PressOn {
  /** The key has moved the focus on already (Tab). */
  movedOn?: boolean;
  /** The text the key is pressed on (default: the one in the field). */
  scope?: string;
  /** The text the key's own move leaves in its field (the counter's Enter empties it); its note is said there. */
  leaves?: string;
}

const ALL = <R>(rows: readonly R[]) => rows;
const FIRST = () => 0;

export function useTypedList<R>({
  source,
  scope,
  selectable = ALL,
  wrap = true,
  start = FIRST,
  within,
  droppedNote = NOTHING_CHOSEN,
  nothingLead,
  initialHighlight = 0,
}: TypedListOptions<R>): TypedList<R> {
  const latest = useRef({ selectable, start, within, droppedNote, nothingLead, scope, initialHighlight });
  latest.current = { selectable, start, within, droppedNote, nothingLead, scope, initialHighlight };
  const initialOf = useCallback((on: string) => {
    const first = latest.current.initialHighlight;
    return typeof first === 'function' ? first(textOfScope(on)) : first;
  }, []);
  // The highlight, and the text it was moved on: a new text starts from its first highlight.
  const [mark, setMark] = useState<{ scope: string; index: number | null }>(() => ({
    scope,
    index: initialOf(scope),
  }));
  const highlight = mark.scope === scope ? mark.index : initialOf(scope);
  // The same, for a key that acts between renders (as the keys before it left it).
  const markRef = useRef(mark);
  markRef.current = mark;
  const highlightNow = useCallback(() => {
    const { scope: on, index } = markRef.current;
    return on === latest.current.scope ? index : initialOf(latest.current.scope);
  }, [initialOf]);
  const setHighlight = useCallback((index: number | null, on?: string) => {
    const next = { scope: on ?? latest.current.scope, index };
    markRef.current = next;
    setMark(next);
  }, []);
  // What the list says, and the text it is said for: it stands while the field holds that text.
  const [noteMark, setNoteMark] = useState<{ scope: string; text: string } | null>(null);
  const note = noteMark && noteMark.scope === scope ? noteMark.text : null;
  const sayFor = useCallback(
    (on: string, text: string | null) => setNoteMark(text === null ? null : { scope: on, text }),
    [],
  );
  const setNote = useCallback((text: string | null) => sayFor(latest.current.scope, text), [sayFor]);
  const queue = useKeyQueue(source);

  // The highlight of each text whose keys wait: the arrows pressed before its answer move it,
  // from where it stood when the first of them was pressed.
  const waitingHighlight = useRef(new Map<string, number | null>());

  const indexIn = useCallback((rows: readonly R[], at: number | null) => {
    if (rows.length === 0) return -1;
    if (at === null) return Math.min(Math.max(latest.current.start(rows), 0), rows.length - 1);
    return Math.min(Math.max(at, 0), rows.length - 1);
  }, []);

  const noteFor = useCallback((why: NothingWhy, text: string) => {
    if (why === 'clicked') return latest.current.droppedNote;
    return nothingTaken(why, text, latest.current.nothingLead);
  }, []);

  // A key: at once on the answer in, or when the answer to its own text comes. `arrow` keys move
  // the highlight; the others take a row and say so when, having waited, they take nothing.
  const run = useCallback(
    (act: ListKey<R> | null, delta: 1 | -1 | 0, options: PressOn = {}) => {
      const pressedOn = options.scope ?? latest.current.scope;
      const leaves = options.leaves ?? pressedOn;
      const waitsNow = queue.waits(pressedOn);
      if (waitsNow && !waitingHighlight.current.has(pressedOn)) {
        waitingHighlight.current.set(pressedOn, highlightNow());
      }
      if (!delta) setNote(null);
      queue.press(
        pressedOn,
        (answer, at) => {
          const shownNow = latest.current.scope === pressedOn;
          const kept = waitingHighlight.current;
          const from = at.waited && kept.has(pressedOn) ? kept.get(pressedOn)! : highlightNow();
          const rows = latest.current.selectable(answer.rows);
          if (delta) {
            if (answer.failure || rows.length === 0) return;
            const i = indexIn(rows, from);
            const next = wrap
              ? moveHighlight(i, delta, rows.length)
              : Math.min(Math.max(i + delta, 0), rows.length - 1);
            if (kept.has(pressedOn)) kept.set(pressedOn, next);
            if (shownNow || !at.waited) setHighlight(next, pressedOn);
            return;
          }
          const row = answer.failure ? undefined : rows[indexIn(rows, from)];
          const result = act!(row, answer, at);
          const took = typeof result === 'boolean' ? result : row !== undefined;
          if (at.waited && !took) sayFor(leaves, answer.failure ?? noteFor('noRow', answer.text));
        },
        {
          movedOn: options.movedOn,
          within: () => latest.current.within(),
          onNothing: (why) => {
            if (delta) return;
            sayFor(leaves, noteFor(why, textOfScope(pressedOn)));
          },
        },
      );
      // The keys of a text have all acted: its highlight is the list's again.
      if (!waitsNow) waitingHighlight.current.delete(pressedOn);
    },
    [queue, indexIn, wrap, setHighlight, noteFor, highlightNow, setNote, sayFor],
  );

  // Once no key waits, no text keeps a highlight of its own.
  if (!queue.pending && waitingHighlight.current.size > 0) waitingHighlight.current.clear();

  const press = useCallback((act: ListKey<R>, options?: PressOn) => run(act, 0, options), [run]);
  const move = useCallback((delta: 1 | -1) => run(null, delta), [run]);
  const waits = useCallback(() => queue.waits(latest.current.scope), [queue]);
  const drop = useCallback(
    (quietly = false, scope?: string) => queue.drop(scope ?? latest.current.scope, quietly ? null : 'escaped'),
    [queue],
  );

  const keyDown = (event: KeyboardEvent<HTMLElement>, keys: ListKeys<R>): boolean => {
    // A key that ends an input method's composition is the input method's, not the list's.
    if (composing(event)) return false;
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
        drop();
        keys.escape();
        return true;
      default:
        return false;
    }
  };

  useTrackedList(within, queue.pending, note);

  return {
    highlight,
    setHighlight,
    activeIndex: (rows) => indexIn(rows, highlightNow()),
    pending: queue.pending,
    waits,
    note,
    setNote,
    press,
    move,
    drop,
    keyDown,
  };
}

/** Whether the key belongs to an input method composing text (Enter or Space that commits it). */
export function composing(event: KeyboardEvent<HTMLElement>): boolean {
  return event.nativeEvent.isComposing || event.key === 'Process' || event.keyCode === 229;
}

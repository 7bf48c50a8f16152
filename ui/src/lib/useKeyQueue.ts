// The keys of one list that wait for its answer (the answer to the text typed, or a list still
// being read). A key acts on the answer at once when it is in, else when it comes, in the order
// pressed. One that waits in place (Enter, an arrow) holds the page's later keys until it has
// acted (`heldKeys.ts`); one that has moved the focus on (Tab) holds nothing and acts late. A
// late key never moves the focus: the focus stays where the person's own keys and clicks put it.
// The record is then what the same keys give when every answer has come before the next key.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { holdKeys, keysHeld, watchHeldKeys, type Hold, type HoldOwner } from './heldKeys';
import { focusField, isTextField } from './keyDefaults';

/** How a key meets its answer. */
export interface KeyAt {
  /**
   * The focus is no longer where the key left it (a click moved it, or the key itself moved it
   * on at once, as Tab does): the key's action moves no focus, and fills only the fields not
   * typed into since the key.
   */
  late: boolean;
}

/** Why a waiting key says something under its field. */
export type KeyDropped = 'dropped' | 'keysLost';

export interface PressOptions {
  /** The key has moved the focus on already (Tab): the page's later keys do not wait for it. */
  movedOn?: boolean;
  /**
   * The page's later keys wait behind it (default, unless it moved on). False: they go on at
   * once, and a key typed into its field before the answer voids it (the counter's Space, which
   * is then part of the name typed).
   */
  holds?: boolean;
  /** The list's own elements: a click there drops the waiting key. */
  within?: () => readonly (Element | null | undefined)[];
  /** A click dropped the waiting key, or keys held behind it could not be used. */
  onDropped?: (why: KeyDropped) => void;
}

export interface KeyQueue<A> {
  /** A key waits for the answer. */
  pending: boolean;
  /** Runs the key's action on the answer: at once when it is in and no key waits, else when it comes. */
  press: (act: (answer: A, at: KeyAt) => void, options?: PressOptions) => void;
  /** Forgets the keys waiting (the keys they held are replayed). */
  drop: () => void;
  /**
   * A key pressed while one waits in place without holding (the counter's Space): when it is not
   * typing, it is held behind that key and acts after it, as it would have had the answer come
   * first. True when it was held (the caller then leaves it alone).
   */
  holdBehind: (event: { key: string; preventDefault: () => void }) => boolean;
}

interface Waiting<A> {
  scope: string;
  act: (answer: A, at: KeyAt) => void;
  movedOn: boolean;
  origin: Element | null;
  hold: Hold | null;
  owner: HoldOwner;
}

// Every key waiting in the page, so that a save waits for any of them.
let waitingInPage = 0;
const listeners = new Set<() => void>();
function countWaiting(delta: number) {
  if (delta === 0) return;
  waitingInPage += delta;
  for (const listener of listeners) listener();
}
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  const unwatch = watchHeldKeys(listener);
  return () => {
    listeners.delete(listener);
    unwatch();
  };
};
const waitingNow = () => waitingInPage > 0 || keysHeld();

/**
 * Whether a key anywhere in the page waits for its answer, or keys held behind one are still to
 * act: a save waits for them too (a click on it would drop keys typed before it).
 */
export function useKeysWaiting(): boolean {
  return useSyncExternalStore(subscribe, waitingNow, waitingNow);
}

/**
 * The queue of the keys of one list. `answer` is what they act on, null while it is still to
 * come; `scope` is what it answers (the text typed, the line): a key waits only for the answer
 * to the scope it was pressed on, and is dropped when that scope is gone.
 */
export function useKeyQueue<A>(answer: A | null, scope: string): KeyQueue<A> {
  const waiting = useRef<Waiting<A>[]>([]);
  const [pending, setPending] = useState(0);
  const latest = useRef({ answer, scope });
  latest.current = { answer, scope };

  const set = useCallback((next: Waiting<A>[]) => {
    countWaiting(next.length - waiting.current.length);
    waiting.current = next;
    setPending(next.length);
  }, []);

  const press = useCallback(
    (act: (answer: A, at: KeyAt) => void, options: PressOptions = {}) => {
      const at = latest.current;
      const movedOn = Boolean(options.movedOn);
      if (at.answer !== null && waiting.current.length === 0) {
        act(at.answer, { late: movedOn });
        return;
      }
      const entry: Waiting<A> = {
        scope: at.scope,
        act,
        movedOn,
        origin: typeof document === 'undefined' ? null : document.activeElement,
        hold: null,
        owner: {
          within: options.within ?? (() => []),
          clicked: (inside, lost) => {
            if (inside) set(waiting.current.filter((w) => w !== entry));
            if (inside) options.onDropped?.('dropped');
            else if (lost > 0) options.onDropped?.('keysLost');
          },
          unreplayed: () => options.onDropped?.('keysLost'),
        },
      };
      if (!movedOn && options.holds !== false) entry.hold = holdKeys(entry.owner);
      set([...waiting.current, entry]);
    },
    [set],
  );

  const drop = useCallback(() => {
    const dropped = waiting.current;
    if (dropped.length === 0) return;
    set([]);
    for (const w of dropped) w.hold?.cancel();
  }, [set]);

  const holdBehind = useCallback((event: { key: string; preventDefault: () => void }) => {
    const last = waiting.current[waiting.current.length - 1];
    if (!last || last.hold || last.movedOn || Array.from(event.key).length === 1) return false;
    event.preventDefault();
    last.hold = holdKeys(last.owner, event);
    return true;
  }, []);

  // A field under the focus that a late key filled (drawn by now: the key's render is this one).
  const filled = useRef<{ field: Element | null; before: string } | null>(null);

  // One key at a time, each after the screen has drawn what the one before it did.
  useLayoutEffect(() => {
    if (filled.current) {
      // A late key fills only fields not typed into since; one it filled under the focus is
      // selected again, as the Tab that went there left it: the key typed next replaces it.
      const { field, before } = filled.current;
      filled.current = null;
      if (document.activeElement === field && isTextField(field) && field.value !== before) focusField(field);
    }
    const queue = waiting.current;
    if (queue.length === 0) return;
    const [first, ...rest] = queue;
    if (first.scope !== scope) {
      // The text it was pressed on is no longer there: it and the keys behind it are void.
      set([]);
      for (const w of queue) w.hold?.cancel();
      return;
    }
    if (answer === null) return;
    set(rest);
    const late = first.movedOn || Boolean(first.hold?.detached) || document.activeElement !== first.origin;
    const focused = document.activeElement;
    if (late && isTextField(focused)) filled.current = { field: focused, before: focused.value };
    first.act(answer, { late });
    first.hold?.release();
  });

  // A list that goes away lets the keys it held go on.
  useEffect(
    () => () => {
      const left = waiting.current;
      countWaiting(-left.length);
      waiting.current = [];
      for (const w of left) w.hold?.cancel();
    },
    [],
  );

  return { pending: pending > 0, press, drop, holdBehind };
}

// The keys of one list that wait for its answer. A key that takes a row (Enter, Tab, Space, an
// arrow) pressed before the answer to the text it was pressed on has come waits for that answer,
// and only for it. Nothing else waits: the key's own focus move is made at once (by the list's
// handler, or by the browser for Tab), and every key typed after it goes where that move put it,
// typed by the browser itself. When the answer comes the key takes its row from it, the answer
// to its own text and never another's, in the order the list's keys were pressed. No answer is
// older than its key: a key takes the answer shown for its text when it was pressed, or else the
// first one asked for after it (the keys of one text waiting together share it), and an answer
// that comes after its keys were given up is not kept for later ones. A key acting late (the
// focus has moved since) never moves the focus and fills only what has not been typed into
// since. A key whose answer does not come within a few seconds takes nothing, and says so.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { focusField, isTextField } from './focusField';

/** How a key meets its answer. */
export interface KeyAt {
  /**
   * The focus is no longer where the key's own move left it (a click moved it, or the key moved
   * it on itself, as Tab does): the key's action moves no focus, opens nothing, and fills only
   * the fields not typed into since.
   */
  late: boolean;
  /** The key waited for its answer (false: the answer was in when it was pressed). */
  waited: boolean;
}

/** Why a waiting key took nothing. */
export type TookNothing = 'clicked' | 'escaped' | 'noAnswer';

/** How long a key waits for its answer before it takes nothing and says so. */
export const KEY_WAIT_MS = 5000;

/** Where a list's keys find their answers. */
export interface KeySource<A> {
  /**
   * The answer shown for `scope` (the text a key is pressed on), or null while it is still to
   * come: a key pressed now takes its row from it.
   */
  answerFor: (scope: string) => A | null;
  /**
   * A key waits for the answer to `scope`: it is asked for anew, now, without the typing's pause
   * (an answer asked for before the key is older than it). Without `ask` the keys wait for
   * `answerFor` (a list read once).
   */
  ask?: (scope: string) => void;
  /** The answer `ask` asked for, once it has come; null till then. */
  asked?: (scope: string) => A | null;
  /** No key waits for the answer to `scope` any more: it is forgotten, and one still to come is not kept. */
  done?: (scope: string) => void;
}

/** The same answers, each shown through `map` (a list that draws its rows from another's answers). */
export function mapSource<A, B>(source: KeySource<A>, map: (answer: A, scope: string) => B): KeySource<B> {
  const through = (answer: A | null, scope: string) => (answer === null ? null : map(answer, scope));
  return {
    answerFor: (scope) => through(source.answerFor(scope), scope),
    ask: source.ask,
    asked: source.asked && ((scope) => through(source.asked!(scope), scope)),
    done: source.done,
  };
}

export interface PressOptions {
  /** The key has moved the focus on already (Tab): it acts late. */
  movedOn?: boolean;
  /** The list's own elements (its field and rows): a click there drops the waiting key. */
  within?: () => readonly (Element | null | undefined)[];
  /** The waiting key took nothing: a click in its list, Escape, or no answer in time. */
  onNothing?: (why: TookNothing) => void;
}

export interface KeyQueue<A> {
  /** A key of the list waits for its answer. */
  pending: boolean;
  /** Whether a key pressed now on `scope` would wait (its answer is not in, or keys wait before it). */
  waits: (scope: string) => boolean;
  /** Runs the key's action on the answer to `scope`: at once when it is in and no key waits, else when it comes. */
  press: (scope: string, act: (answer: A, at: KeyAt) => void, options?: PressOptions) => void;
  /**
   * The keys waiting on `scope` take nothing (Escape on the text they were pressed on), each told
   * why (`why` null: the person took them back, and nothing is said); keys of other texts wait on.
   */
  drop: (scope: string, why?: TookNothing | null) => void;
}

interface Waiting<A> {
  scope: string;
  /** The answer shown for its text when the key was pressed, behind other keys; null: the one asked for. */
  shown: A | null;
  act: (answer: A, at: KeyAt) => void;
  movedOn: boolean;
  origin: Element | null;
  deadline: number;
  options: PressOptions;
}

/**
 * The queue of the keys of one list, taking their answers from `source`. `version` changes
 * whenever an answer may have come (the render that brings it runs the keys waiting for it).
 */
export function useKeyQueue<A>(source: KeySource<A>): KeyQueue<A> {
  const waiting = useRef<Waiting<A>[]>([]);
  const [pending, setPending] = useState(0);
  // A render to run the next key waiting, or to find one whose time is up.
  const [, setTick] = useState(0);
  const latest = useRef(source);
  latest.current = source;

  const set = useCallback((next: Waiting<A>[]) => {
    const before = waiting.current;
    waiting.current = next;
    setPending(next.length);
    setTick((t) => t + 1);
    for (const w of before) {
      if (!next.some((n) => n.scope === w.scope)) latest.current.done?.(w.scope);
    }
  }, []);

  const waits = useCallback(
    (scope: string) => waiting.current.length > 0 || latest.current.answerFor(scope) === null,
    [],
  );

  const press = useCallback(
    (scope: string, act: (answer: A, at: KeyAt) => void, options: PressOptions = {}) => {
      const movedOn = Boolean(options.movedOn);
      const source = latest.current;
      const queued = waiting.current;
      const answer = source.answerFor(scope);
      if (answer !== null && queued.length === 0) {
        act(answer, { late: movedOn, waited: false });
        return;
      }
      // The keys of one text waiting together act on one answer: the one shown when the first of
      // them was pressed (behind the keys of another text), else the one asked for now.
      const before = queued.find((w) => w.scope === scope);
      const shown = before ? before.shown : answer;
      if (!before && shown === null) source.ask?.(scope);
      set([
        ...queued,
        {
          scope,
          shown,
          act,
          movedOn,
          origin: typeof document === 'undefined' ? null : document.activeElement,
          deadline: Date.now() + KEY_WAIT_MS,
          options,
        },
      ]);
    },
    [set],
  );

  const drop = useCallback(
    (scope: string, why: TookNothing | null = 'escaped') => {
      const dropped = waiting.current.filter((w) => w.scope === scope);
      if (dropped.length === 0) return;
      set(waiting.current.filter((w) => w.scope !== scope));
      if (why) for (const w of dropped) w.options.onNothing?.(why);
    },
    [set],
  );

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
    const answer = answerOf(latest.current, first);
    if (answer === null) {
      if (Date.now() < first.deadline) return;
      set(rest);
      first.options.onNothing?.('noAnswer');
      return;
    }
    set(rest);
    const late = first.movedOn || document.activeElement !== first.origin;
    const focused = document.activeElement;
    if (late && isTextField(focused)) filled.current = { field: focused, before: focused.value };
    first.act(answer, { late, waited: true });
  });

  // The first key's time: when it is up, a render finds it and lets it go.
  const head = waiting.current[0];
  useEffect(() => {
    if (!head) return;
    const timer = setTimeout(() => setTick((t) => t + 1), Math.max(0, head.deadline - Date.now()) + 1);
    return () => clearTimeout(timer);
  }, [head]);

  // A click in a list drops the keys waiting there; one elsewhere lets them act late.
  useEffect(() => {
    if (pending === 0) return;
    const onDown = (event: MouseEvent) => {
      const target = event.target instanceof Node ? event.target : null;
      if (!target) return;
      const inside = waiting.current.filter((w) => w.options.within?.().some((el) => el?.contains(target)));
      if (inside.length === 0) return;
      set(waiting.current.filter((w) => !inside.includes(w)));
      for (const w of inside) w.options.onNothing?.('clicked');
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [pending, set]);

  // A list that goes away takes its keys with it.
  useEffect(
    () => () => {
      waiting.current = [];
    },
    [],
  );

  return { pending: pending > 0, waits, press, drop };
}

/** The answer a waiting key takes: the one shown when it was pressed, else the one asked for since. */
function answerOf<A>(source: KeySource<A>, key: Waiting<A>): A | null {
  if (key.shown !== null) return key.shown;
  return source.asked ? source.asked(key.scope) : source.answerFor(key.scope);
}

// The one guard of a form's saves. A save is the form as it stood when it was asked for (its
// button, or the form's own Enter): its values are taken at the press, and a list key of the form
// still waiting then (a patient, a doctor, a product and the batches it reads, a suggestion)
// fills in only the fields its row belongs to. From the press until the save is done the form
// says it is saving and takes no input: nothing typed, chosen or clicked after the press enters
// the record, and the form clears on success before it takes any. A key that took nothing
// refuses the save with its field's sentence. Another save asked for meanwhile is made once the
// first is done, on the form as that left it, or refused in words when the first has changed it.
// Leaving the screen meanwhile waits for the save: a move is made once it is made, and dropped
// (the person still there, with the words) when it is refused. A save is never dropped without a
// word.
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { KEY_WAIT_MS } from './useKeyQueue';

/** What a list of the page tells the guards: where it is, whether a key waits, what it says. */
interface TrackedList {
  elements: () => readonly (Element | null | undefined)[];
  pending: boolean;
  note: string | null;
}

const lists = new Set<TrackedList>();
const listeners = new Set<() => void>();
let version = 0;
function changed() {
  version += 1;
  for (const listener of listeners) listener();
}
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};
const currentVersion = () => version;

/**
 * Tells the guards of the forms around `elements` (the list's field first) whether a key of the
 * list waits for its answer, or for what its row starts (a product's batches), and what the list
 * says under its field after a key took nothing.
 */
export function useTrackedList(
  elements: () => readonly (Element | null | undefined)[],
  pending: boolean,
  note: string | null,
): void {
  const tracked = useRef<TrackedList | null>(null);
  if (tracked.current === null) tracked.current = { elements, pending, note };
  tracked.current.elements = elements;
  useLayoutEffect(() => {
    const entry = tracked.current!;
    lists.add(entry);
    changed();
    return () => {
      lists.delete(entry);
      changed();
    };
  }, []);
  useLayoutEffect(() => {
    const entry = tracked.current!;
    if (entry.pending === pending && entry.note === note) return;
    entry.pending = pending;
    entry.note = note;
    changed();
  }, [pending, note]);
}

// ---- Saves under way, and the moves away from the screen that wait for them ----

/** The guards whose save is under way (waiting for keys, or being made). */
const underway = new Set<object>();
/** The moves away asked for meanwhile, made once every save is done (or dropped). */
let heldMoves: { move: () => void; dropped?: () => void }[] = [];
/** A save under way was refused or failed since the moves were held: they are dropped. */
let refusedMeanwhile = false;

function begin(guard: object) {
  underway.add(guard);
}

function end(guard: object, made: boolean) {
  if (!underway.delete(guard)) return;
  if (!made) refusedMeanwhile = true;
  if (underway.size > 0) return;
  const moves = heldMoves;
  const go = !refusedMeanwhile;
  heldMoves = [];
  refusedMeanwhile = false;
  if (moves.length === 0) return;
  // Once the screen has drawn what the save left (a bill it opened holds the keyboard, as it
  // would have had the save been made before the move was asked for).
  afterDrawn(() => {
    for (const held of moves) {
      if (go) held.move();
      else held.dropped?.();
    }
  });
}

function afterDrawn(then: () => void) {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(then));
  else setTimeout(then, 0);
}

/** Whether a form's save is under way: a move away from the screen waits for it. */
export function savesUnderway(): boolean {
  return underway.size > 0;
}

/**
 * Makes the move away (a menu entry, a module switch, the browser's Back) now, or once the saves
 * under way are done. When one of them is refused or fails, the move is not made (`dropped` is
 * told): the person stays where the refusal is said.
 */
export function afterSaves(move: () => void, dropped?: () => void): void {
  if (underway.size === 0) {
    move();
    return;
  }
  if (heldMoves.length === 0) refusedMeanwhile = false;
  heldMoves.push({ move, dropped });
}

// ---- The form taking no input while its save is under way ----

const SAVE_ATTRIBUTE = 'data-save';

/**
 * Makes everything inside `root` but the guard's own save buttons inert (no focus, no typing, no
 * click), also what is drawn meanwhile, and takes the keys typed meanwhile; the focus in it is let
 * go. Answers the undoing.
 */
function lockForm(root: Element, guardId: string): () => void {
  const marked: Element[] = [];
  const ownButton = `[${SAVE_ATTRIBUTE}="${guardId}"]`;
  const walk = (el: Element) => {
    for (const child of Array.from(el.children)) {
      if (child.matches(ownButton) || child.hasAttribute('inert')) continue;
      if (child.querySelector(ownButton)) walk(child);
      else {
        child.setAttribute('inert', '');
        marked.push(child);
      }
    }
  };
  walk(root);
  // The keys typed meanwhile go nowhere: not into the form, nor where the focus would have left
  // it (a list's row, a button beside it). Its own save buttons still take Enter and Space (a
  // save asked for again, or another), and shortcuts still reach the app (a move away waits).
  const onKey = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const target = event.target;
    if (target instanceof Element && target.matches(ownButton) && (event.key === 'Enter' || event.key === ' ')) return;
    event.preventDefault();
    event.stopPropagation();
  };
  window.addEventListener('keydown', onKey, true);
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && marked.some((el) => el.contains(focused))) focused.blur();
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(() => walk(root));
  observer?.observe(root, { childList: true, subtree: true });
  root.setAttribute('aria-busy', 'true');
  root.classList.add('k-saving');
  return () => {
    window.removeEventListener('keydown', onKey, true);
    observer?.disconnect();
    for (const el of marked) el.removeAttribute('inert');
    root.removeAttribute('aria-busy');
    root.classList.remove('k-saving');
    // The focus goes back where the press left it, as an immediate save leaves it.
    const now = document.activeElement;
    if (focused instanceof HTMLElement && focused.isConnected && (now === null || now === document.body)) {
      focused.focus({ preventScroll: true });
    }
  };
}

/** How long a save waits for its keys and what they started before it is refused. */
export const SAVE_WAIT_MS = 2 * KEY_WAIT_MS;

/** Said when a save waited longer than that. */
export const SAVE_NOT_ANSWERED = (name: string) =>
  `${name} was not done: the answers it waited for did not come in time. Press ${name} again.`;

/** Said of a save asked for while another was made that changed the form. */
export const SAVE_OVERTAKEN = (name: string, first: string) =>
  `${name} was not done: ${first}, pressed before it, has changed the form. Press ${name} again if it is still wanted.`;

export interface SaveGuard<K extends string> {
  /** The form's outermost element: the lists inside it are the ones its saves wait for. */
  ref: (el: Element | null) => void;
  /**
   * A save is asked for (its button, the form's own Enter): made now with the form as it stands,
   * or once the keys of the form's lists have taken their rows, with the form as it stood now and
   * those rows; refused with the sentence of a list that took nothing.
   */
  request: (which: K) => void;
  /** The save asked for that waits for a key of the form's lists (its button shows it). */
  waiting: K | null;
  /**
   * A key of the form's lists waits for its answer: what it takes is not known yet, so a save
   * button that needs it stays pressable, and the save waits for it.
   */
  keysPending: boolean;
  /** A save button's marks: it stays pressable while the form waits (another save asked for). */
  buttonMarks: { [SAVE_ATTRIBUTE]: string };
}

export interface GuardOptions<K extends string, F> {
  /** The form's values as they stand: what a save sends. */
  capture: () => F;
  /** The fields the form's lists fill: a key that waited at the press fills them in, nothing else. */
  filled: readonly (keyof F)[];
  /** Each save, made with the form's values; false: it was not made (its words are said). */
  saves: Record<K, (form: F) => unknown>;
  /** Each save as its button names it. */
  names: Record<K, string>;
  /** A save is refused: the sentence is said where the form shows its errors. */
  onRefused: (sentence: string) => void;
}

interface Asked<K, F> {
  which: K;
  form: F;
}

const sameForm = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The guard of a form's saves. */
export function useSaveGuard<K extends string, F>(options: GuardOptions<K, F>): SaveGuard<K> {
  const root = useRef<Element | null>(null);
  const self = useRef({}).current;
  const guardId = useId();
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  const seen = useSyncExternalStore(subscribe, currentVersion, currentVersion);

  const state = useCallback(() => {
    let pending = false;
    let note: string | null = null;
    const form = root.current;
    if (form) {
      for (const list of lists) {
        if (!list.elements().some((el) => el && form.contains(el))) continue;
        pending ||= list.pending;
        note ??= list.note;
      }
    }
    return { pending, note };
  }, []);

  // The save under way (its values taken at the press), and one asked for after it.
  const current = useRef<(Asked<K, F> & { since: number }) | null>(null);
  const next = useRef<Asked<K, F> | null>(null);
  const unlock = useRef<(() => void) | null>(null);
  const [waiting, setWaiting] = useState<K | null>(null);

  // The steps of a save, made once: they read the form and its options through refs.
  const [steps] = useState(() => {
    // The form takes input again.
    const release = () => {
      unlock.current?.();
      unlock.current = null;
    };

    // The save under way is done (`made`: it was made): what follows is taken up once the form is
    // drawn as the save left it (`takeNext`).
    const settle = (made: boolean) => {
      const done = current.current;
      current.current = null;
      setAfter({ first: done?.which ?? null, made });
    };

    // Once the form is drawn as the save left it: the save asked for after it is made if the form
    // is still as it was at its press, else refused in words; with none, the form takes input
    // again and the moves away held meanwhile go, or not.
    const takeNext = (first: K | null, made: boolean) => {
      const then = next.current;
      next.current = null;
      if (!then || first === null) {
        release();
        end(self, made);
        return;
      }
      const { capture, names, onRefused } = latest.current;
      if (sameForm(capture(), then.form)) {
        // Moves away held meanwhile go only if both are made.
        if (!made) refusedMeanwhile = true;
        start(then);
        return;
      }
      onRefused(SAVE_OVERTAKEN(names[then.which], names[first]));
      release();
      end(self, false);
    };

    // Made with the form at the press, and what the keys that waited then have taken.
    const make = (asked: Asked<K, F>, keysTook: boolean) => {
      const { capture, filled, saves, onRefused } = latest.current;
      const now = state();
      if (now.note !== null) {
        onRefused(now.note);
        settle(false);
        return;
      }
      const form = { ...asked.form };
      if (keysTook) {
        const after = capture();
        for (const field of filled) form[field] = after[field];
        // A save asked for meanwhile stood on the same keys: what they took is its too.
        const then = next.current;
        if (then) {
          const its = { ...then.form };
          for (const field of filled) its[field] = after[field];
          next.current = { ...then, form: its };
        }
      }
      let result: unknown;
      try {
        result = saves[asked.which](form);
      } catch (err) {
        settle(false);
        throw err;
      }
      void Promise.resolve(result).then(
        (made) => settle(made !== false),
        () => settle(false),
      );
    };

    // From the press until the save is done, the form takes no input.
    const start = (asked: Asked<K, F>) => {
      current.current = { ...asked, since: Date.now() };
      begin(self);
      if (root.current && !unlock.current) unlock.current = lockForm(root.current, guardId);
      if (!state().pending) {
        make(asked, false);
        return;
      }
      setWaiting(asked.which);
    };

    const request = (which: K) => {
      const asked = { which, form: latest.current.capture() };
      const under = current.current;
      if (under) {
        // Asked for twice, a save is made once; another is made after it, or refused in words.
        if (under.which !== which && next.current === null) next.current = asked;
        return;
      }
      start(asked);
    };

    return { release, settle, make, request, takeNext };
  });

  // A save done: what follows it is taken up once the form is drawn as the save left it.
  const [after, setAfter] = useState<{ first: K | null; made: boolean } | null>(null);
  useEffect(() => {
    if (after === null) return;
    setAfter(null);
    steps.takeNext(after.first, after.made);
  }, [after, steps]);

  // The keys have acted (the render that drew what they took has run): the save asked is made.
  useEffect(() => {
    const asked = current.current;
    if (asked === null || waiting === null) return;
    const now = state();
    if (now.pending && Date.now() - asked.since < SAVE_WAIT_MS) return;
    setWaiting(null);
    if (now.pending) {
      latest.current.onRefused(SAVE_NOT_ANSWERED(latest.current.names[asked.which]));
      steps.settle(false);
      return;
    }
    steps.make(asked, true);
  }, [waiting, seen, state, steps]);

  // A save that waits longer than the keys may is refused, so the form is never held for good.
  useEffect(() => {
    if (waiting === null) return;
    const timer = setTimeout(changed, SAVE_WAIT_MS + 1);
    return () => clearTimeout(timer);
  }, [waiting]);

  // A form that goes away lets go of what it held.
  useEffect(
    () => () => {
      unlock.current?.();
      unlock.current = null;
      current.current = null;
      next.current = null;
      end(self, false);
    },
    [self],
  );

  const ref = useCallback((el: Element | null) => {
    root.current = el;
    changed();
  }, []);

  const keysPending = useSyncExternalStore(
    subscribe,
    () => state().pending,
    () => false,
  );
  const buttonMarks = useMemo(() => ({ [SAVE_ATTRIBUTE]: guardId }), [guardId]);
  return { ref, request: steps.request, waiting, keysPending, buttonMarks };
}

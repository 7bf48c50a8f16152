// The one guard of a form's save against its lists' keys. A list whose key waits for its answer
// (a patient, a doctor, a product, a suggestion) tells the guard so, and so does a list whose key
// took nothing (its field then says why). A save asked for meanwhile, by the button or by the
// form's own Enter, is made once every key inside the form has taken its row, with what they
// took; when one of them took nothing, the save is refused with that field's sentence, until the
// person chooses or clears there. A save is never dropped without a word.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';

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
 * list waits for its answer and what the list says under its field after a key took nothing.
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

export interface SaveGuard<K extends string> {
  /** The form's outermost element: the lists inside it are the ones its saves wait for. */
  ref: (el: Element | null) => void;
  /**
   * A save is asked for (its button, the form's own Enter): made now, or once the keys of the
   * form's lists have taken their rows, or refused with the sentence of a list that took nothing.
   */
  request: (which: K) => void;
  /** The save asked for that waits for a key of the form's lists (its button shows it). */
  waiting: K | null;
  /**
   * A key of the form's lists waits for its answer: what it takes is not known yet, so a save
   * button that needs it stays pressable, and the save waits for it.
   */
  keysPending: boolean;
}

interface GuardOptions {
  /** A key of the form took nothing: the save is refused with its field's sentence. */
  onRefused: (sentence: string) => void;
}

/** The guard of a form's saves (`saves`, each run as the latest render has it). */
export function useSaveGuard<K extends string>(saves: Record<K, () => unknown>, options: GuardOptions): SaveGuard<K> {
  const root = useRef<Element | null>(null);
  const latest = useRef({ saves, options });
  useLayoutEffect(() => {
    latest.current = { saves, options };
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

  const [asked, setAsked] = useState<K | null>(null);
  const askedNow = useRef<K | null>(null);

  const finish = useCallback((which: K, now: { note: string | null }) => {
    if (now.note !== null) latest.current.options.onRefused(now.note);
    else void latest.current.saves[which]();
  }, []);

  const request = useCallback(
    (which: K) => {
      if (askedNow.current !== null) return;
      const now = state();
      if (now.pending) {
        askedNow.current = which;
        setAsked(which);
        return;
      }
      finish(which, now);
    },
    [state, finish],
  );

  // The keys have acted (the render that drew what they took has run): the save asked is made.
  useEffect(() => {
    if (asked === null) return;
    const now = state();
    if (now.pending) return;
    askedNow.current = null;
    setAsked(null);
    finish(asked, now);
  }, [asked, seen, state, finish]);

  const ref = useCallback((el: Element | null) => {
    root.current = el;
    changed();
  }, []);

  const keysPending = useSyncExternalStore(
    subscribe,
    () => state().pending,
    () => false,
  );
  return { ref, request, waiting: asked, keysPending };
}

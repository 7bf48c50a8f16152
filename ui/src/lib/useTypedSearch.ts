// A list that asks the program as the user types, and the keys that take a row from it. Every
// answer is known by the text it answers, so a key acts only on the answer to the text now in
// the field: a key pressed before that answer has come waits for it and then acts on it
// (`useKeyQueue`: the keys pressed after a key that waits in place wait behind it), and a failed
// answer is no answer (no key takes a row from it). The patient pickers, the counter's product
// search, the bill's item suggestions, the goods receipt's product search and the supplier
// order's patient suggestions all ask through this one piece, and take their rows through
// `useTypedList`.
import { useRef } from 'react';
import { useKeyQueue, type KeyAt, type KeyQueue, type PressOptions } from './useKeyQueue';
import { useLatestAnswer } from './useLatestAnswer';

/** What a key acts on: the answer to the text in the field. */
export interface TypedAnswer<R> {
  /** The rows found for the text (none when its search failed, or nothing was asked). */
  rows: readonly R[];
  /** The search of the text failed: its text. */
  failure: string | null;
}

/** A key's action, run with the answer to the text it was pressed on. */
export type TypedKey<R> = (answer: TypedAnswer<R>, at: KeyAt) => void;

export interface TypedSearchOptions<R> {
  /** How long the typing rests before the program is asked: a word typed quickly asks once. */
  pauseMs: number;
  /** A text shorter than this (trimmed) asks nothing and finds nothing. Default 0. */
  minChars?: number;
  /**
   * What the answers are known by besides the text: the line the text is typed on, where one
   * search serves several lines.
   */
  scope?: string;
  /** Runs with each answer taken, and the text (trimmed) it answers. */
  onAnswer?: (rows: R[], text: string) => void;
  /** Also told a failure's text (an error strip, the console). */
  onError?: (text: string) => void;
}

export interface TypedSearch<R> {
  /**
   * The rows of the latest answer. Until the answer to the text in the field comes they are
   * those of the text answered before (`answered`), for a list that shows earlier finds.
   */
  rows: readonly R[];
  /** The text (trimmed) the rows answer; null before the first answer. */
  answered: string | null;
  /** The rows are the answer to the text in the field (also when nothing is to be asked). */
  current: boolean;
  /** The answer to the text in the field is still to come. */
  searching: boolean;
  /** The search of the text in the field failed (its text). */
  failure: string | null;
  /** The answer to the text in the field; null while it is still to come. */
  answer: TypedAnswer<R> | null;
  /** What the answers are known by: the scope and the text (trimmed). */
  scope: string;
  /** A key waits for the answer to the text in the field. */
  pending: boolean;
  /**
   * Runs the key's action on the answer to the text in the field: at once when it is in, else
   * when it comes. Keys pressed before it wait in the order pressed; a change of the text drops
   * them, since the text they were pressed on is no longer there.
   */
  press: (key: TypedKey<R>, options?: PressOptions) => void;
  /** Forgets the keys waiting. */
  drop: () => void;
  /** Holds a key behind one waiting in place without holding (`KeyQueue.holdBehind`). */
  holdBehind: KeyQueue<TypedAnswer<R>>['holdBehind'];
}

interface Answer<R> {
  /** The scope and text this answer is for; null before the first. */
  key: string | null;
  text: string | null;
  rows: R[];
  failure: string | null;
}

// One empty list for every render, so a list that follows the rows does not load again.
const NONE: never[] = [];
const NOTHING: TypedAnswer<never> = { rows: NONE, failure: null };
const EMPTY: Answer<never> = { key: null, text: null, rows: NONE, failure: null };

/**
 * The search of `text` (null: nothing to search, as a closed list), asked with `ask` after a
 * pause in the typing, the latest answer alone taken, each answer known by its text.
 */
export function useTypedSearch<R>(
  text: string | null,
  ask: (text: string) => Promise<R[]>,
  options: TypedSearchOptions<R>,
): TypedSearch<R> {
  const { pauseMs, minChars = 0, scope = '', onAnswer, onError } = options;
  const trimmed = text?.trim() ?? '';
  const on = text !== null && trimmed.length >= minChars;
  const key = `${scope}\u0000${trimmed}`;

  // After a failure, the next key asks again, even one that leaves the trimmed text as it was.
  const failed = useRef(false);
  const seen = useRef({ text, retry: 0 });
  if (seen.current.text !== text) {
    seen.current = { text, retry: seen.current.retry + (failed.current ? 1 : 0) };
    failed.current = false;
  }

  const answer = useLatestAnswer(
    async (): Promise<Answer<R>> => ({ key, text: trimmed, rows: await ask(trimmed), failure: null }),
    [on, key, seen.current.retry],
    {
      initial: EMPTY as Answer<R>,
      enabled: on,
      pauseMs,
      keepOnFailure: true,
      onAnswer: (a) => onAnswer?.(a.rows, a.text ?? ''),
      // A failed search is no answer: nothing is found for the text, and the list says why.
      onError: (message) => {
        failed.current = true;
        answer.setValue({ key, text: trimmed, rows: NONE, failure: message });
        onError?.(message);
      },
    },
  );

  const held = answer.value;
  const current = !on || (!answer.loading && held.key === key);
  const rows: readonly R[] = on ? held.rows : NONE;
  const failure = on && current ? held.failure : null;
  const now: TypedAnswer<R> = current ? { rows, failure } : NOTHING;

  const queue = useKeyQueue<TypedAnswer<R>>(current ? now : null, key);

  return {
    rows,
    answered: on ? held.text : null,
    current,
    searching: !current,
    failure,
    answer: current ? now : null,
    scope: key,
    pending: queue.pending,
    press: queue.press,
    drop: queue.drop,
    holdBehind: queue.holdBehind,
  };
}

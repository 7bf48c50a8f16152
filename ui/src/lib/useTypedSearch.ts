// A list that asks the program as the user types. Every answer is known by the text it answers
// (and the line it is typed on, where one search serves several lines), so a key that takes a row
// takes it from the answer to the text it was pressed on: the list shows the answer to the text
// now in the field, and a key that waits for the answer to its own text gets that one, asked at
// once when the key is pressed, whatever is typed meanwhile. A failed answer is no answer (no
// key takes a row from it). The patient pickers, the counter's product search, the bill's item
// suggestions, the goods receipt's product search and the supplier order's patient suggestions
// all ask through this one piece, and take their rows through `useTypedList`.
import { useCallback, useMemo, useRef, useState } from 'react';
import { errorText } from './invoke';
import type { KeySource } from './useKeyQueue';
import { useLatestAnswer } from './useLatestAnswer';

/** What a key acts on: the answer to the text it was pressed on. */
export interface ListAnswer<R> {
  /** The rows found for the text (none when its search failed, or nothing was asked). */
  rows: readonly R[];
  /** The search of the text failed: its text. */
  failure: string | null;
  /** The text (trimmed) the answer is for. */
  text: string;
}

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
  /** Runs with each answer shown, and the text (trimmed) it answers. */
  onAnswer?: (rows: R[], text: string) => void;
  /** Also told a failure's text (an error strip, the console). */
  onError?: (text: string) => void;
}

export interface TypedSearch<R> {
  /**
   * The rows of the latest answer shown. Until the answer to the text in the field comes they are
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
  answer: ListAnswer<R> | null;
  /** What a key pressed now is pressed on: the scope and the text (trimmed). */
  scope: string;
  /** The answers the keys take their rows from, each the answer to its own scope. */
  source: KeySource<ListAnswer<R>>;
}

interface Shown<R> {
  /** The scope and text this answer is for; null before the first. */
  key: string | null;
  text: string | null;
  rows: R[];
  failure: string | null;
}

// One empty list for every render, so a list that follows the rows does not load again.
const NONE: never[] = [];
const EMPTY: Shown<never> = { key: null, text: null, rows: NONE, failure: null };
const SEP = '\u0000';

/** What the answers of a search are known by: the line (scope) and the text typed, trimmed. */
export const scopeKey = (scope: string, text: string) => `${scope}${SEP}${text.trim()}`;
/** The text (trimmed) a scope key was made of. */
export const textOfScope = (key: string) => key.slice(key.indexOf(SEP) + 1);

/**
 * The search of `text` (null: nothing to search, as a closed list), asked with `ask` after a
 * pause in the typing, the latest answer alone shown, each answer known by its text.
 */
export function useTypedSearch<R>(
  text: string | null,
  ask: (text: string) => Promise<R[]>,
  options: TypedSearchOptions<R>,
): TypedSearch<R> {
  const { pauseMs, minChars = 0, scope = '', onAnswer, onError } = options;
  const trimmed = text?.trim() ?? '';
  const on = text !== null && trimmed.length >= minChars;
  const key = scopeKey(scope, trimmed);

  const asking = useRef({ ask, onError, minChars });
  asking.current = { ask, onError, minChars };

  // One request per text at a time, shared by the list shown and the keys waiting for it; a key
  // asks anew (`fresh`), and the list shown may then share the key's request.
  const inflight = useRef(new Map<string, Promise<R[]>>());
  const fetchText = useCallback((k: string, fresh = false) => {
    let request = fresh ? undefined : inflight.current.get(k);
    if (!request) {
      const made = Promise.resolve().then(() => asking.current.ask(textOfScope(k)));
      const done = () => {
        if (inflight.current.get(k) === made) inflight.current.delete(k);
      };
      made.then(done, done);
      inflight.current.set(k, made);
      request = made;
    }
    return request;
  }, []);

  // The answers keys wait for, each asked for after the first of its keys was pressed, kept until
  // the last of them has acted or been given up; an answer that comes after that is not kept.
  const kept = useRef(new Map<string, ListAnswer<R>>());
  const wanted = useRef(new Map<string, object>());
  const [, setArrived] = useState(0);

  // After a failure, the next key typed asks again, even one that leaves the trimmed text as it was.
  const failed = useRef(false);
  const seen = useRef({ text, retry: 0 });
  if (seen.current.text !== text) {
    seen.current = { text, retry: seen.current.retry + (failed.current ? 1 : 0) };
    failed.current = false;
  }

  const shown = useLatestAnswer(
    async (): Promise<Shown<R>> => ({ key, text: trimmed, rows: await fetchText(key), failure: null }),
    [on, key, seen.current.retry],
    {
      initial: EMPTY as Shown<R>,
      enabled: on,
      pauseMs,
      keepOnFailure: true,
      onAnswer: (a) => onAnswer?.(a.rows, a.text ?? ''),
      // A failed search is no answer: nothing is found for the text, and the list says why.
      onError: (message) => {
        failed.current = true;
        shown.setValue({ key, text: trimmed, rows: NONE, failure: message });
        onError?.(message);
      },
    },
  );

  const held = shown.value;
  const current = !on || (!shown.loading && held.key === key);
  const rows: readonly R[] = on ? held.rows : NONE;
  const failure = on && current ? held.failure : null;
  const now = useMemo<ListAnswer<R>>(() => ({ rows, failure, text: trimmed }), [rows, failure, trimmed]);

  // The answer shown stands for its text only while a text is searched: a closed list shows
  // nothing, which is no answer to the text a key was pressed on.
  const latest = useRef({ key, current, now, on });
  latest.current = { key, current, now, on };

  const source = useMemo<KeySource<ListAnswer<R>>>(
    () => ({
      answerFor: (k) => {
        const t = textOfScope(k);
        if (t.length < asking.current.minChars) return { rows: NONE, failure: null, text: t };
        const at = latest.current;
        return at.on && k === at.key && at.current ? at.now : null;
      },
      ask: (k) => {
        const t = textOfScope(k);
        if (t.length < asking.current.minChars) return;
        const asked = {};
        wanted.current.set(k, asked);
        kept.current.delete(k);
        const keep = (answer: ListAnswer<R>) => {
          if (wanted.current.get(k) !== asked) return;
          kept.current.set(k, answer);
          setArrived((n) => n + 1);
        };
        fetchText(k, true).then(
          (found) => keep({ rows: found, failure: null, text: t }),
          (err: unknown) => {
            const message = errorText(err);
            keep({ rows: NONE, failure: message, text: t });
            asking.current.onError?.(message);
          },
        );
      },
      asked: (k) => {
        const t = textOfScope(k);
        if (t.length < asking.current.minChars) return { rows: NONE, failure: null, text: t };
        return kept.current.get(k) ?? null;
      },
      done: (k) => {
        wanted.current.delete(k);
        kept.current.delete(k);
      },
    }),
    [fetchText],
  );

  return {
    rows,
    answered: on ? held.text : null,
    current,
    searching: !current,
    failure,
    answer: current ? now : null,
    scope: key,
    source,
  };
}

import { afterEach, describe, expect, it, vi } from 'vitest';
import { useRef, useState } from 'react';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterSaves, SAVE_OVERTAKEN, useSaveGuard, useTrackedList } from './saveGuard';
import { KEY_WAIT_MS } from './useKeyQueue';
import { useTypedList } from './useTypedList';
import { useTypedSearch } from './useTypedSearch';

afterEach(cleanup);

/**
 * A search whose answers the test gives by hand, per text asked (the latest request of a text
 * first, or the oldest with `settleOldest`); it records what was asked.
 */
function program() {
  type Asked = { resolve: (rows: string[]) => void; reject: (err: unknown) => void };
  const waiting = new Map<string, Asked[]>();
  const asked: string[] = [];
  const ask = (text: string) =>
    new Promise<string[]>((resolve, reject) => {
      asked.push(text);
      waiting.set(text, [...(waiting.get(text) ?? []), { resolve, reject }]);
    });
  const give = async (text: string, rows: string[] | Error, oldest: boolean) => {
    await waitFor(() => expect(waiting.get(text)?.length ?? 0).toBeGreaterThan(0));
    const all = waiting.get(text)!;
    const answer = oldest ? all.shift()! : all.pop()!;
    await act(async () => (rows instanceof Error ? answer.reject(rows.message) : answer.resolve(rows)));
  };
  const settle = (text: string, rows: string[] | Error) => give(text, rows, false);
  const settleAll = async (text: string, rows: string[]) => {
    const all = waiting.get(text) ?? [];
    waiting.delete(text);
    await act(async () => all.forEach((a) => a.resolve(rows)));
  };
  const settleOldest = (text: string, rows: string[] | Error) => give(text, rows, true);
  const requests = (text: string) => asked.filter((t) => t === text).length;
  return {
    ask,
    asked,
    settle,
    settleOldest,
    settleAll,
    requests,
    asking: (text: string) => (waiting.get(text)?.length ?? 0) > 0,
  };
}

function typedSearch(p: ReturnType<typeof program>, minChars = 0) {
  return renderHook(
    ({ text, scope }: { text: string | null; scope?: string }) =>
      useTypedSearch(text, p.ask, { pauseMs: 1, minChars, scope }),
    { initialProps: { text: null } as { text: string | null; scope?: string } },
  );
}

describe('useTypedSearch: the list shown', () => {
  it('shows the answer to the text in the field only: an earlier answer stays at hand but is not current', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Ra' });
    await waitFor(() => expect(p.asked).toEqual(['Ra']));
    rerender({ text: 'Ram' });
    await p.settle('Ra', ['Rani', 'Ravi']);
    expect(result.current.current).toBe(false);
    await p.settle('Ram', ['Ramesh']);
    expect(result.current).toMatchObject({ current: true, rows: ['Ramesh'], answered: 'Ram' });
  });

  it('a failed answer is no answer: no rows, its text said, and the next key typed asks again', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Ravi K' });
    const restoring = 'A backup is being restored into the database.';
    await p.settle('Ravi K', new Error(restoring));
    expect(result.current).toMatchObject({ current: true, failure: restoring, rows: [] });
    // A key that leaves the trimmed text as it was asks again.
    rerender({ text: 'Ravi K ' });
    expect(result.current.current).toBe(false);
    await p.settle('Ravi K', ['Ravi Kumar']);
    expect(result.current).toMatchObject({ current: true, failure: null, rows: ['Ravi Kumar'] });
    expect(p.asked).toEqual(['Ravi K', 'Ravi K']);
  });

  it('a text too short, or none, asks nothing and answers nothing at once', () => {
    const p = program();
    const { result, rerender } = typedSearch(p, 2);
    rerender({ text: 'P' });
    expect(result.current).toMatchObject({ current: true, searching: false, rows: [] });
    expect(result.current.source.answerFor(result.current.scope)).toEqual({ rows: [], failure: null, text: 'P' });
    expect(p.asked).toEqual([]);
  });
});

/**
 * A search field with its list (Enter and Tab take the highlighted row; an arrow moves it), a
 * field after it, and a form around them whose save stores what the list took. The log says what
 * each key took.
 */
function Desk({
  ask,
  outside = false,
  readBatch,
}: {
  ask: (text: string) => Promise<string[]>;
  outside?: boolean;
  /** What Enter's row starts: its batch is read, and the save waits for it. */
  readBatch?: (row: string) => Promise<string>;
}) {
  const [text, setText] = useState('');
  const [taken, setTaken] = useState('');
  const [batch, setBatch] = useState('');
  const [next, setNext] = useState('');
  const [log, setLog] = useState<string[]>([]);
  const [refused, setRefused] = useState('');
  const [saved, setSaved] = useState<string[]>([]);
  const [reading, setReading] = useState(0);
  const search = useTypedSearch(text || null, ask, { pauseMs: 1 });
  const box = useRef<HTMLDivElement>(null);
  const list = useTypedList<string>({ source: search.source, scope: search.scope, within: () => [box.current] });
  useTrackedList(() => [box.current], reading > 0, null);
  const say = (line: string) => setLog((l) => [...l, line]);
  type Form = { taken: string; batch: string; next: string };
  const record = (form: Form) => `${form.taken} | ${form.next}${form.batch ? ` | ${form.batch}` : ''}`;
  const guard = useSaveGuard({
    capture: (): Form => ({ taken, batch, next }),
    filled: ['taken', 'batch'],
    saves: {
      save: (form: Form) => setSaved((s) => [...s, record(form)]),
      // A draft clears the form, as a saved draft does.
      draft: (form: Form) => {
        setSaved((s) => [...s, `draft: ${record(form)}`]);
        setTaken('');
        setNext('');
      },
    },
    names: { save: 'Save', draft: 'Save Draft' },
    onRefused: (sentence) => setRefused(sentence),
  });
  const field = (
    <div ref={box}>
      <input
        aria-label="Search"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          list.setNote(null);
        }}
        onKeyDown={(e) =>
          list.keyDown(e, {
            enter: (row, _answer, at) => {
              if (!row) return;
              setTaken(row);
              say(`${row}${at.late ? ', late' : ''}`);
              if (readBatch) {
                setReading((n) => n + 1);
                void readBatch(row)
                  .then(setBatch)
                  .finally(() => setReading((n) => n - 1));
              }
            },
            tab: (row) => {
              if (row) setTaken(row);
            },
            escape: () => undefined,
          })
        }
      />
      {list.note && <p role="alert">{list.note}</p>}
    </div>
  );
  return (
    <>
      {outside && field}
      <form
        ref={guard.ref}
        onSubmit={(e) => {
          e.preventDefault();
          guard.request('save');
        }}
      >
        {!outside && field}
        <input aria-label="Next" value={next} onChange={(e) => setNext(e.target.value)} />
        <button type="submit" {...guard.buttonMarks}>
          Save
        </button>
        <button type="button" onClick={() => guard.request('draft')} {...guard.buttonMarks}>
          Save Draft
        </button>
      </form>
      <output aria-label="Log">{log.join(' | ')}</output>
      <output aria-label="Highlight">{String(list.highlight)}</output>
      <output aria-label="Saved">{saved.join(' / ')}</output>
      <output aria-label="Refused">{refused}</output>
      <output aria-label="Waiting">{String(list.pending)}</output>
    </>
  );
}

const input = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const out = (name: string) => screen.getByLabelText(name).textContent;

/** "Dolo" typed in the search, its answer held until the test gives it. */
function typed(text: string, outside = false, readBatch?: (row: string) => Promise<string>) {
  const p = program();
  render(<Desk ask={p.ask} outside={outside} readBatch={readBatch} />);
  input('Search').focus();
  fireEvent.change(input('Search'), { target: { value: text } });
  return p;
}

describe('a list key pressed before its answer', () => {
  it('waits for the answer to its own text, asked at once, while the keys after it are typed where the browser puts them', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    expect(out('Waiting')).toBe('true');
    // Asked without the typing's pause: the key waits for it.
    await waitFor(() => expect(p.asking('Dolo')).toBe(true));
    // The keys after it are not held: typed into the search, they change it at once.
    fireEvent.change(input('Search'), { target: { value: 'Dolo 6' } });
    fireEvent.change(input('Next'), { target: { value: '12' } });
    expect(input('Next').value).toBe('12');
    await p.settle('Dolo 6', ['Dolo 650 (later)']);
    expect(out('Log')).toBe('');
    // The answer to "Dolo" is the one the key takes its row from.
    await p.settle('Dolo', ['Dolo 650']);
    expect(out('Log')).toBe('Dolo 650');
    expect(out('Waiting')).toBe('false');
  });

  it('arrows pressed before the answer move its highlight, and Enter after them takes the row they lead to', async () => {
    const p = typed('Para');
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowDown', 'Enter']) {
      fireEvent.keyDown(input('Search'), { key });
    }
    await p.settle('Para', ['Paracetamol 500mg', 'Paracip 650', 'Paracetamol 650mg']);
    expect(out('Log')).toBe('Paracetamol 650mg');
    expect(out('Highlight')).toBe('2');
  });

  it("Enter or Space that commits an input method's text is the input method's: no row is taken", async () => {
    const p = typed('वार्ड');
    fireEvent.keyDown(input('Search'), { key: 'Enter', isComposing: true });
    fireEvent.keyDown(input('Search'), { key: 'Process', keyCode: 229 });
    expect(out('Waiting')).toBe('false');
    await p.settle('वार्ड', ['वार्ड 3']);
    expect(out('Log')).toBe('');
  });

  it("keys act in the order pressed, each on its own text's answer, whichever answer comes first", async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.change(input('Search'), { target: { value: 'Pan' } });
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    await p.settle('Pan', ['Pantoprazole 40mg']);
    expect(out('Log')).toBe('');
    await p.settle('Dolo', ['Dolo 650']);
    expect(out('Log')).toBe('Dolo 650 | Pantoprazole 40mg');
  });

  it('a click in its list drops it and says so; a click elsewhere lets it act late, the focus left there', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.mouseDown(input('Search'));
    expect(screen.getByRole('alert').textContent).toBe('Nothing chosen: the click came before the list answered.');
    await p.settle('Dolo', ['Dolo 650']);
    expect(out('Log')).toBe('');

    fireEvent.change(input('Search'), { target: { value: 'Pan' } });
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.mouseDown(input('Next'));
    input('Next').focus();
    await p.settle('Pan', ['Pantoprazole 40mg']);
    expect(out('Log')).toBe('Pantoprazole 40mg, late');
    expect(document.activeElement).toBe(input('Next'));
  });

  it('takes nothing from a failed answer, or when none comes in time, and its field says so', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    await p.settle('Dolo', new Error('database is locked'));
    expect(screen.getByRole('alert').textContent).toBe('database is locked');

    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    try {
      fireEvent.change(input('Search'), { target: { value: 'Pan' } });
      fireEvent.keyDown(input('Search'), { key: 'Enter' });
      act(() => void vi.advanceTimersByTime(KEY_WAIT_MS + 10));
      expect(screen.getByRole('alert').textContent).toBe(
        'Nothing chosen for "Pan": no answer came in time. Choose again.',
      );
      expect(out('Waiting')).toBe('false');
    } finally {
      vi.useRealTimers();
    }
    await p.settle('Pan', ['Pantoprazole 40mg']);
    expect(out('Log')).toBe('');
  });
});

describe('the save guard of a form with a list', () => {
  it.each([
    ['its button', () => fireEvent.click(screen.getByRole('button', { name: 'Save' }))],
    ["the form's own Enter", () => fireEvent.submit(input('Next').form!)],
  ])('a save asked for by %s while a key waits is made once the key has taken its row, with it', async (_how, ask) => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.change(input('Next'), { target: { value: '12' } });
    ask();
    expect(out('Saved')).toBe('');
    await p.settle('Dolo', ['Dolo 650']);
    await waitFor(() => expect(out('Saved')).toBe('Dolo 650 | 12'));
    // Asked for twice while a key waits, it is made once.
    fireEvent.change(input('Search'), { target: { value: 'Dolo 6' } });
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    ask();
    ask();
    await p.settle('Dolo 6', ['Dolo 650 (strip)']);
    await waitFor(() => expect(out('Saved')).toBe('Dolo 650 | 12 / Dolo 650 (strip) | 12'));
  });

  it('is refused with the sentence of a key that took nothing, until the person chooses there', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await p.settle('Dolo', []);
    await waitFor(() => expect(out('Refused')).toBe('Nothing chosen: nothing matches "Dolo".'));
    expect(out('Saved')).toBe('');
    // Typing there and choosing clears it: the save goes.
    fireEvent.change(input('Search'), { target: { value: 'Dol' } });
    await p.settle('Dol', ['Dolo 650']);
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(out('Saved')).toBe('Dolo 650 | ');
  });

  it('a list outside the form holds none of its saves', async () => {
    typed('Dolo', true);
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    expect(out('Waiting')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(out('Saved')).toBe(' | ');
  });
});

const button = (name: string) => screen.getByRole('button', { name });

describe('a save is the form at the press', () => {
  it('takes the form as it stood then, with the row its waiting key takes; meanwhile only its save buttons take input', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.change(input('Next'), { target: { value: '12' } });
    fireEvent.click(button('Save'));
    // The form says it is saving, and its fields are inert; the save buttons are not.
    expect(input('Next').closest('[inert]')).not.toBeNull();
    expect(input('Search').closest('[inert]')).not.toBeNull();
    expect(button('Save').closest('[inert]')).toBeNull();
    expect(button('Save Draft').closest('[inert]')).toBeNull();
    expect(input('Next').form!.getAttribute('aria-busy')).toBe('true');
    // Whatever reaches the form after the press is not the record's.
    fireEvent.change(input('Next'), { target: { value: '99' } });
    await p.settle('Dolo', ['Dolo 650']);
    await waitFor(() => expect(out('Saved')).toBe('Dolo 650 | 12'));
    expect(input('Next').closest('[inert]')).toBeNull();
    expect(input('Next').form!.hasAttribute('aria-busy')).toBe(false);
  });

  it('another save asked for meanwhile is made after it on the form it left, or refused in words when that changed it', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(button('Save'));
    fireEvent.click(button('Save Draft'));
    await p.settle('Dolo', ['Dolo 650']);
    await waitFor(() => expect(out('Saved')).toBe('Dolo 650 |  / draft: Dolo 650 | '));
    expect(out('Refused')).toBe('');

    // The draft clears the form: the save asked for after it is refused, and says why.
    fireEvent.change(input('Search'), { target: { value: 'Pan' } });
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(button('Save Draft'));
    fireEvent.click(button('Save'));
    await p.settle('Pan', ['Pantoprazole 40mg']);
    await waitFor(() => expect(out('Refused')).toBe(SAVE_OVERTAKEN('Save', 'Save Draft')));
    expect(out('Saved')).toBe('Dolo 650 |  / draft: Dolo 650 |  / draft: Pantoprazole 40mg | ');
  });

  it('a move away asked for meanwhile is made once the save is made, and dropped when it is refused', async () => {
    const moves: string[] = [];
    const move = () =>
      afterSaves(
        () => moves.push('made'),
        () => moves.push('dropped'),
      );
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(button('Save'));
    move();
    expect(moves).toEqual([]);
    await p.settle('Dolo', ['Dolo 650']);
    await waitFor(() => expect(moves).toEqual(['made']));

    fireEvent.change(input('Search'), { target: { value: 'Xyz' } });
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(button('Save'));
    move();
    await p.settle('Xyz', []);
    await waitFor(() => expect(moves).toEqual(['made', 'dropped']));
    expect(out('Refused')).toBe('Nothing chosen: nothing matches "Xyz".');
    // With no save under way, a move is made at once.
    move();
    expect(moves).toEqual(['made', 'dropped', 'made']);
  });
});

describe('what a key starts is part of the key', () => {
  it('a save waits for the read its row started, and its record holds what that read found', async () => {
    let found!: (batch: string) => void;
    const p = typed('Dolo', false, () => new Promise<string>((resolve) => (found = resolve)));
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.click(button('Save'));
    await p.settle('Dolo', ['Dolo 650']);
    // Taken after the press, which let go of the focus.
    expect(out('Log')).toBe('Dolo 650, late');
    // The row is taken; its batch is still being read: the save waits.
    expect(out('Saved')).toBe('');
    await act(async () => found('DL-1'));
    await waitFor(() => expect(out('Saved')).toBe('Dolo 650 |  | DL-1'));
  });
});

describe('no answer is older than its key', () => {
  it('a key pressed while its text is still being asked takes the first answer asked for after it', async () => {
    const p = typed('Ram');
    await waitFor(() => expect(p.requests('Ram')).toBe(1));
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    // Asked again for the key: the answer already on its way was asked for before it.
    await waitFor(() => expect(p.requests('Ram')).toBe(2));
    await p.settleOldest('Ram', ['Ram Prasad']);
    expect(out('Log')).toBe('');
    await p.settle('Ram', ['Ram Kumar', 'Ram Prasad']);
    expect(out('Log')).toBe('Ram Kumar');
  });

  it('an answer that comes after its key was given up is not kept: a later key on that text asks again', async () => {
    const p = typed('Ram');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.keyDown(input('Search'), { key: 'Escape' });
    await p.settle('Ram', ['Ram Prasad']);
    expect(out('Log')).toBe('');
    // Typed away and back: the list asks for the text again, and the key waits for a new answer.
    fireEvent.change(input('Search'), { target: { value: 'Ra' } });
    fireEvent.change(input('Search'), { target: { value: 'Ram' } });
    const before = p.requests('Ram');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    expect(out('Log')).toBe('');
    await waitFor(() => expect(p.requests('Ram')).toBeGreaterThan(before));
    await p.settle('Ram', ['Ram Kumar', 'Ram Prasad']);
    expect(out('Log')).toBe('Ram Kumar');
  });

  it('nor one that comes after its time ran out', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    let p!: ReturnType<typeof program>;
    try {
      p = typed('Ram');
      fireEvent.keyDown(input('Search'), { key: 'Enter' });
      act(() => void vi.advanceTimersByTime(KEY_WAIT_MS + 10));
    } finally {
      vi.useRealTimers();
    }
    expect(screen.getByRole('alert').textContent).toBe(
      'Nothing chosen for "Ram": no answer came in time. Choose again.',
    );
    await p.settleAll('Ram', ['Ram Prasad']);
    fireEvent.change(input('Search'), { target: { value: 'Ra' } });
    fireEvent.change(input('Search'), { target: { value: 'Ram' } });
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    expect(out('Log')).toBe('');
    await p.settle('Ram', ['Ram Kumar']);
    expect(out('Log')).toBe('Ram Kumar');
  });
});

describe("a list key's focus move and highlight never depend on when the answer comes", () => {
  it("an answer drawn after an arrow moved its highlight keeps the arrow's row", async () => {
    const p = typed('Para');
    await waitFor(() => expect(p.requests('Para')).toBe(1));
    fireEvent.keyDown(input('Search'), { key: 'ArrowDown' });
    const rows = ['Paracetamol 500mg', 'Paracetamol 650mg'];
    // The arrow's own answer first, then the list's, drawn after it.
    await p.settle('Para', rows);
    expect(out('Highlight')).toBe('1');
    await p.settleOldest('Para', rows);
    expect(out('Highlight')).toBe('1');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    expect(out('Log')).toBe('Paracetamol 650mg');
    // A new text starts from its first row.
    fireEvent.change(input('Search'), { target: { value: 'Parac' } });
    expect(out('Highlight')).toBe('0');
  });

  it('a note under a field names the text it holds: typed on before the answer, the field says nothing of the text before', async () => {
    const p = typed('Dolo');
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    fireEvent.change(input('Search'), { target: { value: 'Dolo 6' } });
    await p.settle('Dolo', []);
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.keyDown(input('Search'), { key: 'Enter' });
    await p.settle('Dolo 6', []);
    expect(screen.getByRole('alert').textContent).toBe('Nothing chosen: nothing matches "Dolo 6".');
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { useRef, useState } from 'react';
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { keysHeld } from './heldKeys';
import { focusField } from './keyDefaults';
import { useTypedSearch, type TypedAnswer } from './useTypedSearch';

afterEach(cleanup);

/** A search whose answers the test gives by hand, per text asked; it records what was asked. */
function program() {
  const waiting = new Map<string, { resolve: (rows: string[]) => void; reject: (err: unknown) => void }>();
  const asked: string[] = [];
  const ask = (text: string) =>
    new Promise<string[]>((resolve, reject) => {
      asked.push(text);
      waiting.set(text, { resolve, reject });
    });
  const settle = async (text: string, rows: string[] | Error) => {
    await waitFor(() => expect(waiting.has(text)).toBe(true));
    const answer = waiting.get(text)!;
    waiting.delete(text);
    await act(async () => (rows instanceof Error ? answer.reject(rows.message) : answer.resolve(rows)));
  };
  return { ask, asked, settle };
}

function typedSearch(p: ReturnType<typeof program>, minChars = 0) {
  return renderHook(
    ({ text, scope }: { text: string | null; scope?: string }) =>
      useTypedSearch(text, p.ask, { pauseMs: 1, minChars, scope }),
    { initialProps: { text: null } as { text: string | null; scope?: string } },
  );
}

describe('useTypedSearch', () => {
  it('a key pressed before the answer to the text in the field waits for it, never acting on an earlier answer', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Pa' });
    await p.settle('Pa', ['Pantoprazole 40mg']);
    expect(result.current).toMatchObject({ current: true, rows: ['Pantoprazole 40mg'], answered: 'Pa' });

    rerender({ text: 'Paracetamol' });
    // The earlier answer's rows stay at hand, known by their text, but they are not current.
    expect(result.current).toMatchObject({ current: false, searching: true, answered: 'Pa' });
    const seen: TypedAnswer<string>[] = [];
    act(() => result.current.press((a) => seen.push(a)));
    expect(seen).toEqual([]);
    expect(result.current.pending).toBe(true);

    await p.settle('Paracetamol', ['Paracetamol 500mg']);
    expect(seen).toEqual([{ rows: ['Paracetamol 500mg'], failure: null }]);
    expect(result.current.pending).toBe(false);

    // Once the answer is in, a key acts at once.
    act(() => result.current.press((a) => seen.push(a)));
    expect(seen).toHaveLength(2);
  });

  it('keys wait in the order pressed, each acting after the one before it; a new text drops them', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Dolo' });
    const order: string[] = [];
    act(() => {
      result.current.press(() => order.push('ArrowDown'));
      result.current.press(() => order.push('Enter'));
    });
    await p.settle('Dolo', ['Dolo 650']);
    expect(order).toEqual(['ArrowDown', 'Enter']);

    rerender({ text: 'Dolo 6' });
    act(() => result.current.press(() => order.push('Tab')));
    rerender({ text: 'Dolo 65' });
    expect(result.current.pending).toBe(false);
    await p.settle('Dolo 65', ['Dolo 650']);
    expect(order).toEqual(['ArrowDown', 'Enter']);
  });

  it('a late answer to an earlier text is never taken for the text in the field', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Ra' });
    await waitFor(() => expect(p.asked).toEqual(['Ra']));
    rerender({ text: 'Ram' });
    const seen: TypedAnswer<string>[] = [];
    act(() => result.current.press((a) => seen.push(a)));
    await p.settle('Ra', ['Rani', 'Ravi']);
    expect(seen).toEqual([]);
    expect(result.current.current).toBe(false);
    await p.settle('Ram', ['Ramesh']);
    expect(seen).toEqual([{ rows: ['Ramesh'], failure: null }]);
  });

  it('a failed answer is no answer: the key gets the failure and no rows, and the next key asks again', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Ravi' });
    await p.settle('Ravi', ['Ravi Kumar']);
    rerender({ text: 'Ravi K' });
    const seen: TypedAnswer<string>[] = [];
    act(() => result.current.press((a) => seen.push(a)));
    const restoring = 'A backup is being restored into the database.';
    await p.settle('Ravi K', new Error(restoring));
    expect(seen).toEqual([{ rows: [], failure: restoring }]);
    expect(result.current).toMatchObject({ current: true, failure: restoring, rows: [] });

    // A key that leaves the trimmed text as it was asks again.
    rerender({ text: 'Ravi K ' });
    expect(result.current.current).toBe(false);
    await p.settle('Ravi K', ['Ravi Kumar']);
    expect(result.current).toMatchObject({ current: true, failure: null, rows: ['Ravi Kumar'] });
    expect(p.asked).toEqual(['Ravi', 'Ravi K', 'Ravi K']);
  });

  it('a text too short, or none, asks nothing and a key acts at once on nothing', () => {
    const p = program();
    const { result, rerender } = typedSearch(p, 2);
    const seen: TypedAnswer<string>[] = [];
    act(() => result.current.press((a) => seen.push(a)));
    rerender({ text: 'P' });
    act(() => result.current.press((a) => seen.push(a)));
    expect(seen).toEqual([
      { rows: [], failure: null },
      { rows: [], failure: null },
    ]);
    expect(result.current).toMatchObject({ current: true, searching: false, pending: false });
    expect(p.asked).toEqual([]);
  });

  it('the same text on another line waits for that line’s own answer', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Para', scope: 'line 1' });
    await p.settle('Para', ['Paracetamol 500mg']);
    rerender({ text: 'Para', scope: 'line 2' });
    expect(result.current.current).toBe(false);
    const seen: TypedAnswer<string>[] = [];
    act(() => result.current.press((a) => seen.push(a)));
    await p.settle('Para', ['Paracip 650']);
    expect(seen).toEqual([{ rows: ['Paracip 650'], failure: null }]);
  });
});

/**
 * A search field with its list, and a field after it: Enter takes the first row and moves on to
 * the next field (selecting what it holds), as a bill's line does; the log says what each key did.
 */
function Desk({ ask }: { ask: (text: string) => Promise<string[]> }) {
  const [text, setText] = useState('');
  const [next, setNext] = useState('10');
  const [log, setLog] = useState<string[]>([]);
  const search = useTypedSearch(text || null, ask, { pauseMs: 1 });
  const box = useRef<HTMLDivElement>(null);
  const nextRef = useRef<HTMLInputElement>(null);
  const say = (line: string) => setLog((l) => [...l, line]);
  return (
    <>
      <div ref={box}>
        <input
          aria-label="Search"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            search.press(
              (answer, at) => {
                say(`${answer.rows[0]}${at.late ? ', late' : ''}`);
                if (!at.late) focusField(nextRef.current);
              },
              { within: () => [box.current], onDropped: (why) => say(why) },
            );
          }}
        />
      </div>
      <input aria-label="Next" ref={nextRef} value={next} onChange={(e) => setNext(e.target.value)} />
      <output aria-label="Log">{log.join(' | ')}</output>
      <output aria-label="Waiting">{String(search.pending)}</output>
    </>
  );
}

describe('the keys behind a key that waits', () => {
  const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
  const log = () => screen.getByLabelText('Log').textContent;

  /** "Dolo" typed in the search, answered once the test says; Enter pressed on it at once. */
  async function enterWaiting() {
    const p = program();
    render(<Desk ask={p.ask} />);
    field('Search').focus();
    fireEvent.change(field('Search'), { target: { value: 'Dolo' } });
    fireEvent.keyDown(field('Search'), { key: 'Enter' });
    expect(screen.getByLabelText('Waiting').textContent).toBe('true');
    return p;
  }

  it('are held until it acts, then act in the order pressed on the screen it leaves: the next field, selected', async () => {
    const p = await enterWaiting();
    // Typed before the answer: they would have changed the search; they are the next field's.
    for (const key of ['6', '5', '0']) fireEvent.keyDown(field('Search'), { key });
    expect(field('Search').value).toBe('Dolo');
    expect(field('Next').value).toBe('10');
    await p.settle('Dolo', ['Dolo 650']);
    expect(log()).toBe('Dolo 650');
    await waitFor(() => expect(field('Next').value).toBe('650'));
    expect(document.activeElement).toBe(field('Next'));
    expect(field('Search').value).toBe('Dolo');
    await waitFor(() => expect(keysHeld()).toBe(false));
  });

  it('a click in its list drops it and the keys held behind it, and says so', async () => {
    const p = await enterWaiting();
    fireEvent.keyDown(field('Search'), { key: '6' });
    fireEvent.mouseDown(field('Search'));
    expect(log()).toBe('dropped');
    expect(screen.getByLabelText('Waiting').textContent).toBe('false');
    await p.settle('Dolo', ['Dolo 650']);
    expect(log()).toBe('dropped');
    expect(field('Search').value).toBe('Dolo');
    expect(field('Next').value).toBe('10');
    expect(keysHeld()).toBe(false);
  });

  it('a click elsewhere lets it act late, where the focus is left alone; keys held before the click are dropped and said so', async () => {
    const p = await enterWaiting();
    fireEvent.keyDown(field('Search'), { key: '6' });
    fireEvent.mouseDown(field('Next'));
    field('Next').focus();
    expect(log()).toBe('keysLost');
    // Typed after the click: where the click put the focus, at once.
    fireEvent.change(field('Next'), { target: { value: '12' } });
    await p.settle('Dolo', ['Dolo 650']);
    expect(log()).toBe('keysLost | Dolo 650, late');
    expect(document.activeElement).toBe(field('Next'));
    expect(field('Next').value).toBe('12');
  });

  it('a key that moved the focus on holds nothing and acts late; one that voids itself lets the keys held go on', async () => {
    const p = program();
    const { result, rerender } = typedSearch(p);
    rerender({ text: 'Para' });
    const seen: string[] = [];
    act(() => result.current.press((a, at) => seen.push(`${a.rows[0]} ${at.late}`), { movedOn: true }));
    expect(keysHeld()).toBe(false);
    await p.settle('Para', ['Paracip 650']);
    expect(seen).toEqual(['Paracip 650 true']);

    rerender({ text: 'Parac' });
    act(() => result.current.press((a) => seen.push(String(a.rows[0]))));
    expect(keysHeld()).toBe(true);
    // The text changes under it (a programme's change, not a key): it and its hold are void.
    rerender({ text: 'Paraz' });
    expect(result.current.pending).toBe(false);
    await waitFor(() => expect(keysHeld()).toBe(false));
    await p.settle('Paraz', []);
    expect(seen).toEqual(['Paracip 650 true']);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { useLatestAnswer } from './useLatestAnswer';

afterEach(cleanup);

/** A load whose answer the test settles by hand. */
function pending<T>() {
  let settle!: { resolve: (v: T) => void; reject: (e: unknown) => void };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

describe('useLatestAnswer', () => {
  it('shows only the latest answer, whatever order the answers come in', async () => {
    const loads = new Map<string, ReturnType<typeof pending<string>>>();
    const { result, rerender } = renderHook(
      ({ q }) =>
        useLatestAnswer(() => {
          const p = pending<string>();
          loads.set(q, p);
          return p.promise;
        }, [q]),
      { initialProps: { q: 'ra' } },
    );
    expect(result.current.loading).toBe(true);
    rerender({ q: 'ram' });
    await act(async () => loads.get('ram')!.resolve('ram answer'));
    await act(async () => loads.get('ra')!.resolve('ra answer'));
    expect(result.current).toMatchObject({ value: 'ram answer', loading: false, error: null });
  });

  it('a failure clears the answer and gives the error text; reload asks again and clears the error', async () => {
    let calls = 0;
    const { result } = renderHook(() =>
      useLatestAnswer(() => (++calls === 1 ? Promise.reject('Invalid period') : Promise.resolve(7)), []),
    );
    await waitFor(() => expect(result.current.error).toBe('Invalid period'));
    expect(result.current.value).toBeNull();
    act(() => result.current.reload());
    expect(result.current.error).toBeNull();
    await waitFor(() => expect(result.current.value).toBe(7));
    expect(calls).toBe(2);
  });

  it('a late failure of an older load is dropped', async () => {
    const first = pending<number>();
    const { result, rerender } = renderHook(
      ({ n }) => useLatestAnswer(() => (n === 1 ? first.promise : Promise.resolve(n)), [n]),
      {
        initialProps: { n: 1 },
      },
    );
    rerender({ n: 2 });
    await waitFor(() => expect(result.current.value).toBe(2));
    await act(async () => first.reject('too late'));
    expect(result.current).toMatchObject({ value: 2, error: null, loading: false });
  });
});

describe('useLatestAnswer options', () => {
  it('starts from `initial`, goes back to it on a failure, or keeps the last answer when asked to', async () => {
    let fail = false;
    const load = () => (fail ? Promise.reject('Offline') : Promise.resolve(['a']));
    const cleared = renderHook(() => useLatestAnswer(load, [], { initial: [] as string[] }));
    const kept = renderHook(() => useLatestAnswer(load, [], { initial: [] as string[], keepOnFailure: true }));
    expect(cleared.result.current.value).toEqual([]);
    await waitFor(() => expect(cleared.result.current.value).toEqual(['a']));
    await waitFor(() => expect(kept.result.current.value).toEqual(['a']));
    fail = true;
    act(() => cleared.result.current.reload());
    act(() => kept.result.current.reload());
    await waitFor(() => expect(cleared.result.current.error).toBe('Offline'));
    await waitFor(() => expect(kept.result.current.error).toBe('Offline'));
    expect(cleared.result.current.value).toEqual([]);
    expect(kept.result.current.value).toEqual(['a']);
  });

  it('asks nothing while disabled, and a load under way when it is disabled is dropped', async () => {
    const asked: string[] = [];
    const loads = new Map<string, ReturnType<typeof pending<string>>>();
    const { result, rerender } = renderHook(
      ({ id }) =>
        useLatestAnswer(
          () => {
            asked.push(id!);
            const p = pending<string>();
            loads.set(id!, p);
            return p.promise;
          },
          [id],
          { initial: 'none', enabled: id !== null },
        ),
      { initialProps: { id: null as string | null } },
    );
    expect(result.current).toMatchObject({ value: 'none', loading: false });
    rerender({ id: 's1' });
    expect(result.current.loading).toBe(true);
    rerender({ id: null });
    await act(async () => loads.get('s1')!.resolve('s1 answer'));
    expect(asked).toEqual(['s1']);
    expect(result.current).toMatchObject({ value: 'none', loading: false, error: null });
  });

  it('onAnswer sees only the answers shown; onError takes the failure in place of `error`', async () => {
    const shown: string[] = [];
    const failures: string[] = [];
    const loads = new Map<string, ReturnType<typeof pending<string>>>();
    const { result, rerender } = renderHook(
      ({ q }) =>
        useLatestAnswer(
          () => {
            const p = pending<string>();
            loads.set(q, p);
            return p.promise;
          },
          [q],
          { onAnswer: (a) => shown.push(a), onError: (text) => failures.push(text) },
        ),
      { initialProps: { q: 'ra' } },
    );
    rerender({ q: 'ram' });
    await act(async () => loads.get('ram')!.resolve('ram answer'));
    await act(async () => loads.get('ra')!.resolve('ra answer'));
    expect(shown).toEqual(['ram answer']);
    rerender({ q: 'rama' });
    await act(async () => loads.get('rama')!.reject('No such patient'));
    expect(failures).toEqual(['No such patient']);
    expect(result.current).toMatchObject({ error: null, loading: false, value: null });
  });

  it('reloadAndWait settles once the new answer is shown, asked with the latest arguments', async () => {
    const asked: number[] = [];
    const { result, rerender } = renderHook(
      ({ page }) =>
        useLatestAnswer(() => {
          asked.push(page);
          return Promise.resolve(page * 10);
        }, []),
      { initialProps: { page: 1 } },
    );
    await waitFor(() => expect(result.current.value).toBe(10));
    rerender({ page: 2 });
    await act(() => result.current.reloadAndWait());
    expect(asked).toEqual([1, 2]);
    expect(result.current).toMatchObject({ value: 20, loading: false });
  });

  it('a load of several steps learns that a newer one started; a closed screen takes no answer', async () => {
    const first = pending<string>();
    const steps: boolean[] = [];
    const shown: string[] = [];
    const { rerender, unmount } = renderHook(
      ({ n }) =>
        useLatestAnswer(
          async (isLatest) => {
            if (n === 1) {
              await first.promise;
              steps.push(isLatest());
            }
            return `answer ${n}`;
          },
          [n],
          { onAnswer: (a) => shown.push(a) },
        ),
      { initialProps: { n: 1 } },
    );
    rerender({ n: 2 });
    await act(async () => first.resolve('step one'));
    expect(steps).toEqual([false]);
    expect(shown).toEqual(['answer 2']);

    const late = pending<string>();
    const closed = renderHook(() => useLatestAnswer(() => late.promise, [], { onAnswer: (a) => shown.push(a) }));
    closed.unmount();
    await act(async () => late.resolve('too late'));
    expect(shown).toEqual(['answer 2']);
    unmount();
  });

  it('an as-you-type load asks once the typing pauses, only for the text typed last', async () => {
    vi.useFakeTimers();
    try {
      const asked: string[] = [];
      const { result, rerender, unmount } = renderHook(
        ({ q }) =>
          useLatestAnswer(
            () => {
              asked.push(q);
              return Promise.resolve(`${q} answer`);
            },
            [q],
            { pauseMs: 180 },
          ),
        { initialProps: { q: 'pa' } },
      );
      rerender({ q: 'par' });
      await act(() => vi.advanceTimersByTimeAsync(100));
      rerender({ q: 'para' });
      expect(result.current.loading).toBe(true);
      await act(() => vi.advanceTimersByTimeAsync(179));
      expect(asked).toEqual([]);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(asked).toEqual(['para']);
      expect(result.current).toMatchObject({ value: 'para answer', loading: false });
      rerender({ q: 'parac' });
      unmount();
      await act(() => vi.advanceTimersByTimeAsync(180));
      expect(asked).toEqual(['para']);
    } finally {
      vi.useRealTimers();
    }
  });
});

import { afterEach, describe, expect, it } from 'vitest';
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

import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import { useSaveOnce } from './useSaveOnce';

afterEach(cleanup);

describe('useSaveOnce', () => {
  it('a second click while the first save is on its way saves nothing; a failure shows its text', async () => {
    const errors: string[] = [];
    const { result } = renderHook(() => useSaveOnce((text) => errors.push(text)));
    let finish!: () => void;
    let saves = 0;
    const work = () => {
      saves += 1;
      return new Promise<void>((resolve) => (finish = resolve));
    };
    let first!: Promise<boolean>;
    act(() => {
      first = result.current.run(work);
      void result.current.run(work);
    });
    expect(saves).toBe(1);
    expect(result.current.busy).toBe(true);
    expect(result.current.running()).toBe(true);
    await act(async () => {
      finish();
      expect(await first).toBe(true);
    });
    expect(result.current.busy).toBe(false);
    expect(result.current.running()).toBe(false);

    let failed: boolean | undefined;
    await act(async () => {
      failed = await result.current.run(() => Promise.reject('Patient name is required.'));
    });
    expect(failed).toBe(false);
    expect(errors).toEqual(['', '', 'Patient name is required.']);
    expect(result.current.busy).toBe(false);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { ENABLED_MODULES_CHANGED_EVENT, useReceptionIsRemote } from './useReceptionIsRemote';

afterEach(() => {
  cleanup();
  delete window.__KALVIX_NATIVE__;
});

describe('useReceptionIsRemote', () => {
  it('is undefined until the modules arrive, then follows every change notice', async () => {
    const answers: unknown[] = [
      ['pharmacy', 'lab'],
      ['pharmacy', 'reception'],
    ];
    const invoke = vi.fn(async () => answers.shift());
    window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
    const { result } = renderHook(() => useReceptionIsRemote());
    expect(result.current).toBeUndefined();
    await waitFor(() => expect(result.current).toBe(true));
    act(() => {
      window.dispatchEvent(new Event(ENABLED_MODULES_CHANGED_EVENT));
    });
    await waitFor(() => expect(result.current).toBe(false));
    expect(invoke).toHaveBeenCalledWith('get_enabled_modules', {});
  });

  it('a failed call logs and yields false', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.__KALVIX_NATIVE__ = { invoke: vi.fn(() => Promise.reject('no pool')), host: vi.fn() };
    const { result } = renderHook(() => useReceptionIsRemote());
    await waitFor(() => expect(result.current).toBe(false));
    expect(log).toHaveBeenCalledWith('Failed to load enabled modules:', 'no pool');
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, renderHook } from '@testing-library/react';
import texts from '../../../tests/fixtures/stale_save_texts.json';
import { useChangedElsewhere } from './useChangedElsewhere';

afterEach(cleanup);

function setUp() {
  const events: string[] = [];
  let finishRead!: () => void;
  const { result } = renderHook(() =>
    useChangedElsewhere({
      reread: () => {
        events.push('read');
        return new Promise<void>((resolve) => (finishRead = resolve));
      },
      show: (text) => events.push(`show: ${text}`),
    }),
  );
  return { events, result, finishRead: () => finishRead() };
}

describe('useChangedElsewhere', () => {
  it('a refusal over another window: the form is kept, the record read again, then the sentence shown', async () => {
    const { events, result, finishRead } = setUp();
    const refusal = texts.changedElsewhere.supplier;
    let answered!: Promise<boolean>;
    act(() => {
      answered = result.current.refused('s-1', refusal);
    });
    // Kept from the refusal on: a load that lands meanwhile leaves the form alone.
    expect(result.current.keeps('s-1')).toBe(true);
    expect(result.current.keeps('s-2')).toBe(false);
    expect(events).toEqual(['read']);
    await act(async () => {
      finishRead();
      expect(await answered).toBe(true);
    });
    expect(events).toEqual(['read', `show: ${refusal}`]);
    expect(result.current.keeps('s-1')).toBe(true);
    // Opened again: the stored record fills the form.
    expect(result.current.release()).toBe(true);
    expect(result.current.keeps('s-1')).toBe(false);
    expect(result.current.release()).toBe(false);
  });

  it.each<[string, string | null, unknown]>([
    ['another failure', 'p-1', 'Patient name is required'],
    ['a stamp not understood', 'p-1', texts.stampNotUnderstood.patient],
    ['a new record', null, texts.changedElsewhere.patient],
  ])('%s is left to the screen: nothing kept, read or shown', async (_, id, err) => {
    const { events, result } = setUp();
    await act(async () => {
      expect(await result.current.refused(id, err)).toBe(false);
    });
    expect(events).toEqual([]);
    expect(result.current.keeps(id)).toBe(false);
  });
});

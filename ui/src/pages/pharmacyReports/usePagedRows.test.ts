import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { prepareForPrint } from '../../print/printingNow';
import { usePagedRows, type RowsPage } from './usePagedRows';

// A register of 10 rows read 3 at a time (10 at a time for print), the cursor being the last row.
const ALL = Array.from({ length: 10 }, (_, i) => i + 1);
function register() {
  const asked: Array<{ after: number; forPrint: boolean }> = [];
  const readPage = async (after: number, forPrint: boolean): Promise<RowsPage<number, number>> => {
    asked.push({ after, forPrint });
    const rows = ALL.filter((n) => n > after).slice(0, forPrint ? 10 : 3);
    return { rows, next: rows[rows.length - 1] === 10 ? null : rows[rows.length - 1] };
  };
  return { asked, readPage };
}

describe('usePagedRows', () => {
  afterEach(cleanup);

  it('reads the next page when asked, one at a time, until none is left', async () => {
    const { asked, readPage } = register();
    const { result } = renderHook(() => usePagedRows({ rows: [1, 2, 3], next: 3 }, readPage));
    act(() => {
      result.current.readMore();
      result.current.readMore();
    });
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3, 4, 5, 6]));
    expect(asked).toEqual([{ after: 3, forPrint: false }]);
    for (let i = 0; i < 2; i++) {
      act(() => result.current.readMore());
      await waitFor(() => expect(asked).toHaveLength(i + 2));
    }
    await waitFor(() => expect(result.current.rows).toEqual(ALL));
    expect(result.current.more).toBe(false);
  });

  it('reads the rest before the page is printed, and nothing once it is whole', async () => {
    const { asked, readPage } = register();
    const { result } = renderHook(() => usePagedRows({ rows: [1, 2, 3], next: 3 }, readPage));
    await act(() => prepareForPrint());
    expect(result.current.rows).toEqual(ALL);
    expect(asked).toEqual([{ after: 3, forPrint: true }]);
    await act(() => prepareForPrint());
    expect(asked).toHaveLength(1);
  });

  it('says why a page could not be read and asks no more', async () => {
    const { result } = renderHook(() =>
      usePagedRows({ rows: [1], next: 1 }, () => Promise.reject('database is locked')),
    );
    act(() => result.current.readMore());
    await waitFor(() => expect(result.current.failed).toBe('database is locked'));
    expect(result.current.more).toBe(false);
  });
});

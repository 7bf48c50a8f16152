import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor } from '@testing-library/react';

// The desktop window prints through the program (print_current_window), a browser with its own
// print: each records what the page holds at the moment it is asked to print.
let inWindow = false;
vi.mock('../../lib/invoke', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../lib/invoke')>();
  return {
    ...original,
    inDesktopWindow: () => inWindow,
    invokeCommand: async (name: string) => {
      if (name === 'print_current_window') record();
      return null;
    },
  };
});

const { GeneratePdfButton } = await import('../../components/reports/ReportKit');
const { printReportPage } = await import('../../print/printDocument');
const { ReportRows, ShortPaperNote } = await import('./ReportRows');
const { shortPaperText } = await import('./pharmacyReportTexts');
const { usePagedRows } = await import('./usePagedRows');
type RowsPage<T, C> = import('./usePagedRows').RowsPage<T, C>;

// A register of 130 rows: a first page of 20, then 20 at a time as scrolled and 40 at a time for
// print (more than two print pages). Each page answers after a turn of the event loop, as the
// backend does, so React renders as it does in the browser: not inside act(), which would draw
// every update before the test looks and hide a page left undrawn.
const TOTAL = 130;
const ALL = Array.from({ length: TOTAL }, (_, i) => i + 1);
let failNext = false;
const readPage = async (after: number, forPrint: boolean): Promise<RowsPage<number, number>> => {
  await new Promise((resolve) => setTimeout(resolve, 0));
  if (failNext) {
    failNext = false;
    throw 'database is locked';
  }
  const rows = ALL.filter((n) => n > after).slice(0, forPrint ? 40 : 20);
  const last = rows[rows.length - 1];
  return { rows, next: last === TOTAL ? null : last };
};
const FIRST: RowsPage<number, number> = { rows: ALL.slice(0, 20), next: 20 };
const SOURCE = {};

function Register() {
  const register = usePagedRows(FIRST, readPage);
  return (
    <>
      <ShortPaperNote whole={register.whole} shown={register.rows.length} total={TOTAL} />
      <ReportRows
        rows={register.rows}
        source={SOURCE}
        empty="Nothing."
        render={(n) => <li key={n}>Row {n}</li>}
        readMore={register.more ? register.readMore : undefined}
      />
      {register.failed && <p role="alert">{register.failed}</p>}
    </>
  );
}

let errors: string[] = [];
function Page() {
  return (
    <div className="print-page">
      <GeneratePdfButton period="today" ready onError={(e) => errors.push(e)} />
      <Register />
    </div>
  );
}

// What the page holds at the moment print is called: nothing later counts.
let printed: Array<{ rows: number; note: string | null }> = [];
const rowsOnPage = () => document.querySelectorAll('.print-page li').length;
function record() {
  printed.push({ rows: rowsOnPage(), note: document.querySelector('.ph-report__short')?.textContent ?? null });
}

const scope = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean; IntersectionObserver?: unknown };
let actEnvironment: boolean | undefined;
beforeAll(() => {
  actEnvironment = scope.IS_REACT_ACT_ENVIRONMENT;
  scope.IS_REACT_ACT_ENVIRONMENT = false;
  scope.IntersectionObserver = class {
    observe() {}
    disconnect() {}
  };
});
afterAll(() => {
  scope.IS_REACT_ACT_ENVIRONMENT = actEnvironment;
});
// The frame the print waits for may come before React's next scheduled render: here it comes at
// once, so what is drawn only by a render scheduled for later is not on the page.
const requestFrame = window.requestAnimationFrame;
beforeEach(() => {
  window.requestAnimationFrame = (cb) => {
    queueMicrotask(() => cb(0));
    return 0;
  };
  printed = [];
  errors = [];
  inWindow = false;
  window.print = record;
});
afterEach(() => {
  window.requestAnimationFrame = requestFrame;
  cleanup();
  window.dispatchEvent(new Event('afterprint'));
});

describe('a register read a page at a time, printed', () => {
  it('the page print reads the rest and prints once every row is laid out', async () => {
    render(<Page />);
    expect(rowsOnPage()).toBe(20);
    // Called outside any event, as it goes on after the awaited reads: the rows read are drawn at
    // the priority of no event, which an event's own would hide.
    await printReportPage();
    expect(printed).toEqual([{ rows: TOTAL, note: null }]);
  });

  it('in the desktop window the program is asked to print once every row is laid out', async () => {
    inWindow = true;
    render(<Page />);
    await printReportPage();
    expect(printed).toEqual([{ rows: TOTAL, note: null }]);
  });

  it('Generate PDF does the same', async () => {
    render(<Page />);
    screen.getByRole('button', { name: /Generate PDF/ }).click();
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0]).toEqual({ rows: TOTAL, note: null });
  });

  it('Ctrl+P runs the page print in place of the browser one', async () => {
    render(<Page />);
    const press = new KeyboardEvent('keydown', { key: 'p', code: 'KeyP', ctrlKey: true, cancelable: true });
    window.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0]).toEqual({ rows: TOTAL, note: null });
  });

  it('does not print a register it could not read whole, and reads it again on the next print', async () => {
    render(<Page />);
    failNext = true;
    screen.getByRole('button', { name: /Generate PDF/ }).click();
    await waitFor(() => expect(errors).toEqual(['database is locked']));
    expect(printed).toEqual([]);
    await screen.findByRole('alert');
    await waitFor(() =>
      expect(screen.getByRole('button', { name: /Generate PDF/ }).hasAttribute('disabled')).toBe(false),
    );
    screen.getByRole('button', { name: /Generate PDF/ }).click();
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0]).toEqual({ rows: TOTAL, note: null });
  });

  it('a print from the browser menu lays out the rows read and says how many of all they are', () => {
    render(<Page />);
    window.dispatchEvent(new Event('beforeprint'));
    expect(rowsOnPage()).toBe(20);
    expect(document.querySelector('.ph-report__short')?.textContent).toBe(shortPaperText(20, TOTAL));
    window.dispatchEvent(new Event('afterprint'));
  });
});

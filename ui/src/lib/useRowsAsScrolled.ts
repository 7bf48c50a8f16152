import { useCallback, useEffect, useRef, useState, type DependencyList } from 'react';

/**
 * A ref for an element after the last row of a long list: `onEnd` runs whenever that element
 * comes within 600 px of the view. The observer is made again whenever `deps` change (pass what
 * `onEnd` reads); its first report then says whether the end is still in view, so a tall window
 * fills itself.
 */
export function useEndInView(onEnd: () => void, deps: DependencyList): (el: HTMLElement | null) => void {
  const observer = useRef<IntersectionObserver | null>(null);
  const sentinel = useCallback(
    (el: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!el) return;
      observer.current = new IntersectionObserver(
        (entries) => {
          if (entries.some((e) => e.isIntersecting)) onEnd();
        },
        { rootMargin: '600px 0px' },
      );
      observer.current.observe(el);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    deps,
  );
  useEffect(() => () => observer.current?.disconnect(), []);
  return sentinel;
}

/** What of a list of `total` rows is laid out, `scrolledTo` of them having been reached. */
export interface RowWindow {
  count: number;
  /** Rows are left to lay out as the end comes into view. */
  more: boolean;
}

/**
 * The rows laid out: those scrolled to so far, or every one when `whole` (a list being printed
 * must be whole on paper).
 */
export function rowWindow(total: number, scrolledTo: number, whole = false): RowWindow {
  const count = whole ? total : Math.max(0, Math.min(scrolledTo, total));
  return { count, more: count < total };
}

export interface RowsAsScrolledOptions {
  /** Lay out every row (a list being printed). */
  whole?: boolean;
  /** Lay out at least this many rows, scrolled to or not (a list printed from the browser). */
  atLeast?: number;
  /**
   * Runs when the end comes into view with every row laid out: a list read a page at a time
   * reads its next page here.
   */
  beyondLast?: () => void;
}

/**
 * How many rows of a long list to put on the page: a first screenful, then more each time the
 * end of what is shown scrolls into view. A register of ten years (hundreds of thousands of
 * lines) would otherwise be laid out whole and stop the window for minutes.
 *
 * `list` is the answer the rows come from: a new answer starts again from the first rows (a list
 * that grows by pages passes what stays the same while it grows). `sentinel` goes on an element
 * after the last shown row, inside the scrolling area.
 */
export function useRowsAsScrolled(list: unknown, total: number, step = 200, options: RowsAsScrolledOptions = {}) {
  const [shown, setShown] = useState(step);
  const { whole = false, atLeast = 0, beyondLast } = options;

  useEffect(() => setShown(step), [list, step]);

  const laidOut = rowWindow(total, Math.max(shown, atLeast), whole);
  // A fresh observer for every count, so the rows just added are measured too.
  const sentinel = useEndInView(() => {
    if (shown < total) setShown((n) => n + step);
    else beyondLast?.();
  }, [step, shown, total, beyondLast]);

  return { count: laidOut.count, more: laidOut.more, sentinel };
}

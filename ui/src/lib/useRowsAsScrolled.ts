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

/**
 * How many rows of a long list to put on the page: a first screenful, then more each time the
 * end of what is shown scrolls into view. A register of ten years (hundreds of thousands of
 * lines) would otherwise be laid out whole and stop the window for minutes.
 *
 * `list` is the answer the rows come from: a new answer starts again from the first rows.
 * `sentinel` goes on an element after the last shown row, inside the scrolling area.
 */
export function useRowsAsScrolled(list: unknown, total: number, step = 200) {
  const [shown, setShown] = useState(step);

  useEffect(() => setShown(step), [list, step]);

  // A fresh observer for every count, so the rows just added are measured too.
  const sentinel = useEndInView(() => setShown((n) => n + step), [step, shown]);

  return { count: Math.min(shown, total), more: shown < total, sentinel };
}

import { useCallback, useEffect, useRef, useState } from 'react';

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
  const observer = useRef<IntersectionObserver | null>(null);

  useEffect(() => setShown(step), [list, step]);

  const sentinel = useCallback(
    (el: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!el) return;
      observer.current = new IntersectionObserver(
        (entries) => {
          if (entries.some((e) => e.isIntersecting)) setShown((n) => n + step);
        },
        { rootMargin: '600px 0px' },
      );
      observer.current.observe(el);
    },
    // A fresh observer for every count: its first report says whether the end is still in view
    // after the last rows were added, so a tall window fills itself.
    [step, shown],
  );

  useEffect(() => () => observer.current?.disconnect(), []);

  return { count: Math.min(shown, total), more: shown < total, sentinel };
}

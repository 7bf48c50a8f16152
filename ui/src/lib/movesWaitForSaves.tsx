// A move away from the screen while a form's save is under way waits for it (`afterSaves`): the
// app's own moves (links, buttons, redirects) through the router's navigator, and the browser's
// Back and Forward, taken back and made again once the save is made. A reload or a closed window
// asks first.
import { useContext, useEffect, useMemo, type ReactNode } from 'react';
import { UNSAFE_NavigationContext, useLocation } from 'react-router-dom';
import { afterSaves, savesUnderway } from './saveGuard';

/** The history entry's place, as the hash router numbers its entries. */
export function entryIndex(state: unknown): number | null {
  const idx = (state as { idx?: unknown } | null)?.idx;
  return typeof idx === 'number' ? idx : null;
}

// The entry the screen shows, and the moves back or forward of our own that the router must not
// see (a move taken back) or must see (a move made again).
let shownIndex: number | null = null;
let takenBack = 0;
let madeAgain = 0;

/**
 * A move back or forward while a save is under way: taken back before the router sees it and made
 * again once the save is made. Answers whether the event is ours to end.
 */
export function holdMoveWhileSaving(event: PopStateEvent): boolean {
  if (madeAgain > 0) {
    madeAgain -= 1;
    return false;
  }
  if (takenBack > 0) {
    takenBack -= 1;
    event.stopImmediatePropagation();
    return true;
  }
  if (!savesUnderway()) return false;
  event.stopImmediatePropagation();
  const to = entryIndex(event.state);
  const delta = to !== null && shownIndex !== null ? to - shownIndex : 0;
  if (delta === 0) return true;
  takenBack += 1;
  window.history.go(-delta);
  afterSaves(() => {
    madeAgain += 1;
    window.history.go(delta);
  });
  return true;
}

/** A reload or a closed window while a save is under way gets the browser's own question. */
export function askBeforeUnloadWhileSaving(event: BeforeUnloadEvent): void {
  if (!savesUnderway()) return;
  event.preventDefault();
  // Older engines ask only when a return value is set.
  event.returnValue = '';
}

/** The app's pages, whose moves away wait for a save under way. */
export function MovesWaitForSaves({ children }: { children: ReactNode }) {
  const context = useContext(UNSAFE_NavigationContext);
  const location = useLocation();
  useEffect(() => {
    shownIndex = entryIndex(window.history.state);
  }, [location]);
  const value = useMemo(() => {
    const own = context.navigator;
    const navigator: typeof own = Object.create(own);
    navigator.push = (...args) => afterSaves(() => own.push(...args));
    navigator.replace = (...args) => afterSaves(() => own.replace(...args));
    navigator.go = (delta) => afterSaves(() => own.go(delta));
    return { ...context, navigator };
  }, [context]);
  return <UNSAFE_NavigationContext.Provider value={value}>{children}</UNSAFE_NavigationContext.Provider>;
}

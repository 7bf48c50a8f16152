import { useCallback, useEffect, useRef, useState } from 'react';
import { askBeforeUnloadWhileSaving, entryIndex, holdMoveWhileSaving } from './movesWaitForSaves';

export interface LeaveQuestion {
  /** A move back or forward inside the app is held until the user answers. */
  asking: boolean;
  /** Stays on the page; the move is forgotten. */
  stay: () => void;
  /** Makes the move that was held. */
  leave: () => void;
}

// The page that asks before it is left, given every move back or forward first.
let guard: ((event: PopStateEvent) => void) | null = null;
let hearing = false;

/**
 * Hears every move back or forward before the router does, so a page that asks before it is
 * left can hold the move. Call it once before the router is mounted: the window's listeners run
 * in the order they were added, whether they capture or not, so a listener added later by a
 * page would run after the router's, which would already have moved the page away.
 */
export function hearMovesBeforeTheRouter(): void {
  if (hearing) return;
  hearing = true;
  window.addEventListener('popstate', (event) => {
    // A save under way holds the move first; a page that asks before it is left, then.
    if (holdMoveWhileSaving(event)) return;
    guard?.(event);
  });
  window.addEventListener('beforeunload', askBeforeUnloadWhileSaving);
}

/**
 * While `running` holds, asks before the page is left: a reload or a closed window gets the
 * browser's own question, and a move back or forward inside the app (the browser's Back, a
 * hash typed in the address bar) the page's own, through `asking`. The hash router has no
 * blocker of its own, so the move is taken back before the router sees it and made again only
 * on `leave`. The app's own links, buttons and module shortcuts need no question: they wait
 * behind the open dialog that runs the work.
 */
export function useLeaveQuestion(running: boolean): LeaveQuestion {
  const [asking, setAsking] = useState(false);
  // How far the held move went, in history entries.
  const held = useRef(0);
  // Moves of our own (taking a move back) that the router must not see.
  const ownMoves = useRef(0);
  // The move made on `leave`, which the router must see.
  const letThrough = useRef(false);

  useEffect(() => {
    if (!running) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      // Older engines ask only when a return value is set.
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [running]);

  const guarding = running || asking;
  useEffect(() => {
    if (!guarding) return;
    letThrough.current = false;
    ownMoves.current = 0;
    const here = entryIndex(window.history.state);
    const onPop = (event: PopStateEvent) => {
      if (letThrough.current) {
        letThrough.current = false;
        return;
      }
      // Heard before the router (hearMovesBeforeTheRouter), so the page stays mounted.
      event.stopImmediatePropagation();
      if (ownMoves.current > 0) {
        ownMoves.current -= 1;
        return;
      }
      const to = entryIndex(event.state);
      // An entry without the router's number is a new one, a hash typed in the address bar.
      const delta = to !== null && here !== null ? to - here : 1;
      if (delta === 0) return;
      held.current = delta;
      ownMoves.current += 1;
      window.history.go(-delta);
      setAsking(true);
    };
    guard = onPop;
    return () => {
      if (guard === onPop) guard = null;
    };
  }, [guarding]);

  const stay = useCallback(() => setAsking(false), []);
  const leave = useCallback(() => {
    setAsking(false);
    letThrough.current = true;
    window.history.go(held.current);
  }, []);

  return { asking, stay, leave };
}

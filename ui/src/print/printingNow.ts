import { useEffect, useSyncExternalStore } from 'react';
import { flushSync } from 'react-dom';

/**
 * Whether the page is being printed, for lists that lay out only what is scrolled to on screen
 * but must be whole on paper. Three things say so: the print media (the browser's print preview,
 * a test's print emulation), the window's beforeprint until its afterprint (Ctrl+P), and a hold
 * taken by the page's own print action until that print is over.
 */
export interface PrintSources {
  /** The print media query matches. */
  media: boolean;
  /** Between beforeprint and afterprint. */
  event: boolean;
  /** Holds taken by the page's own print action and not yet released. */
  holds: number;
}

export const NOT_PRINTING: PrintSources = { media: false, event: false, holds: 0 };

export function isPrinting(s: PrintSources): boolean {
  return s.media || s.event || s.holds > 0;
}

export type PrintSignal = 'media-print' | 'media-screen' | 'beforeprint' | 'afterprint' | 'hold' | 'release';

/**
 * The next state after a signal. An afterprint ends every hold as a release does: a hold stands
 * for a print the page started, and once a print is over its rows may be cut again.
 */
export function nextPrintSources(s: PrintSources, signal: PrintSignal): PrintSources {
  switch (signal) {
    case 'media-print':
      return { ...s, media: true };
    case 'media-screen':
      return { ...s, media: false };
    case 'beforeprint':
      return { ...s, event: true };
    case 'afterprint':
      return { ...s, event: false, holds: 0 };
    case 'hold':
      return { ...s, holds: s.holds + 1 };
    case 'release':
      return { ...s, holds: 0 };
  }
}

let state: PrintSources = NOT_PRINTING;
const listeners = new Set<() => void>();
let watching = false;

function signal(sig: PrintSignal): void {
  const next = nextPrintSources(state, sig);
  if (isPrinting(next) === isPrinting(state)) {
    state = next;
    return;
  }
  state = next;
  // Drawn before the print lays the page out: the print follows the event at once.
  flushSync(() => listeners.forEach((l) => l()));
}

function watch(): void {
  if (watching || typeof window === 'undefined') return;
  watching = true;
  window.addEventListener('beforeprint', () => signal('beforeprint'));
  window.addEventListener('afterprint', () => signal('afterprint'));
  const query = typeof window.matchMedia === 'function' ? window.matchMedia('print') : null;
  if (query) {
    state = nextPrintSources(state, query.matches ? 'media-print' : 'media-screen');
    query.addEventListener?.('change', (e) => signal(e.matches ? 'media-print' : 'media-screen'));
  }
}

function subscribe(listener: () => void): () => void {
  watch();
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const snapshot = () => isPrinting(state);

/** True while the page is printed (see `PrintSources`). */
export function usePrinting(): boolean {
  return useSyncExternalStore(subscribe, snapshot, () => false);
}

/**
 * The page's print action is about to print: every list is laid out whole until the print is
 * over (an afterprint, or `releaseHold`).
 */
export function holdWholeForPrint(): void {
  watch();
  signal('hold');
}

/** The print the page started is over. */
export function releaseHold(): void {
  signal('release');
}

/**
 * The print the page started goes on after the call that started it returned (the desktop
 * window prints on its own after its dialog): the lists stay whole until the page is used again,
 * which it cannot be while that dialog is open, or until an afterprint.
 */
export function releaseHoldOnNextInput(): void {
  const release = () => {
    window.removeEventListener('pointerdown', release, true);
    window.removeEventListener('keydown', release, true);
    signal('release');
  };
  window.addEventListener('pointerdown', release, true);
  window.addEventListener('keydown', release, true);
}

const preparations = new Set<() => Promise<void>>();

/**
 * Work to finish before the page's print action prints (a register read a page at a time reads
 * the rest): what it read must be drawn by the time it is over, and it fails when the page cannot
 * be made whole. Null registers nothing.
 */
export function usePrintPreparation(prepare: (() => Promise<void>) | null): void {
  useEffect(() => {
    if (!prepare) return;
    preparations.add(prepare);
    return () => {
      preparations.delete(prepare);
    };
  }, [prepare]);
}

/** Runs every preparation registered now, together; fails when one does. */
export async function prepareForPrint(): Promise<void> {
  await Promise.all([...preparations].map((prepare) => prepare()));
}

// The keys pressed while an earlier key waits for its answer. A key that takes a row of a list
// may have to wait for the list's answer; one that leaves the focus where it was (Enter, an
// arrow) holds every key pressed after it, anywhere in the page, until it has acted; then they
// are replayed in the order pressed against whatever has the focus by then, as the browser would
// have taken them. So the keys act on the screen they would have met had every answer come
// before the next key: "Dressing s", Enter, Enter, "175" takes the suggestion, moves to the price
// and types 175 there, at any speed. A key that moves the focus on at once (Tab) holds nothing.
//
// A pointer press ends the holding: the keys held are dropped (they cannot act before the click
// that came after them); the waiting key is dropped too when the click lands in its own list,
// else it still acts when its answer comes, late, where a late key never moves the focus.
import { keyDefault, pasteText, type KeyInit } from './keyDefaults';

export interface HoldOwner {
  /** The list's own elements (its field and rows): a click there drops the waiting key. */
  within: () => readonly (Element | null | undefined)[];
  /**
   * A click ended the holding. `inside`: it landed in the list, and the waiting key is dropped.
   * `lost`: how many keys held behind it were dropped.
   */
  clicked: (inside: boolean, lost: number) => void;
  /** Keys held behind it could not be replayed as the browser would take them (`lost` of them). */
  unreplayed: (lost: number) => void;
}

export interface Hold {
  /** The waiting key has acted: the keys held behind it are replayed. */
  release: () => void;
  /** The waiting key will not act: the keys held behind it are replayed all the same. */
  cancel: () => void;
  /** A click ended the holding before the key could act: it acts late, if at all. */
  readonly detached: boolean;
}

type HeldInput = KeyInit | { text: string };

interface Holder {
  owner: HoldOwner;
  detached: boolean;
}

const holders: Holder[] = [];
let held: HeldInput[] = [];
let replaying = false;
// Whose held keys are being replayed: told when some cannot be.
let replayedFor: HoldOwner | null = null;
// The key events the replay sends, which are not to be held again.
const replayedEvents = new WeakSet<Event>();
let installed = false;

// Told whenever keys start or stop being held or replayed: a save waits while they are.
const watchers = new Set<() => void>();
let wasHeld = false;
function told() {
  const now = keysHeld();
  if (now === wasHeld) return;
  wasHeld = now;
  for (const watcher of watchers) watcher();
}

/** Tells `watcher` whenever keys start or stop being held or replayed; returns its unsubscribe. */
export function watchHeldKeys(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
}

const PAGE_COMMANDS = /^([0-9]|[apyzAPYZ])$/;
const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'OS']);

const holding = () => holders.length > 0 || replaying;

function onKeyDown(event: KeyboardEvent) {
  if (replayedEvents.has(event) || !holding()) return;
  if (MODIFIERS.has(event.key) || event.isComposing || event.key === 'Process' || event.key === 'Dead') return;
  // The browser's own keys (reload, find, zoom, copy, ...) act at once; a paste is held as the
  // text it pastes. The page's own commands with Ctrl (a module, print, select all, undo) and
  // every other key are held.
  if (/^F\d+$/.test(event.key)) return;
  if ((event.ctrlKey || event.metaKey) && !PAGE_COMMANDS.test(event.key)) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  held.push(keyInit(event));
  told();
}

const keyInit = (event: KeyInit): KeyInit => ({
  key: event.key,
  code: event.code,
  shiftKey: event.shiftKey,
  ctrlKey: event.ctrlKey,
  altKey: event.altKey,
  metaKey: event.metaKey,
});

function onPaste(event: ClipboardEvent) {
  if (!holding()) return;
  const text = event.clipboardData?.getData('text/plain') ?? '';
  event.preventDefault();
  event.stopImmediatePropagation();
  if (text) held.push({ text });
}

function onPointerDown(event: MouseEvent) {
  if (holders.length === 0 && !(replaying && held.length > 0)) return;
  const target = event.target instanceof Node ? event.target : null;
  const lost = held.length;
  held = [];
  const ended = holders.splice(0);
  for (const holder of ended) {
    holder.detached = true;
    const inside = Boolean(target) && holder.owner.within().some((el) => el?.contains(target));
    holder.owner.clicked(inside, lost);
  }
  if (ended.length === 0 && lost > 0) replayedFor?.clicked(false, lost);
  told();
}

function install() {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  // The capture phase of the window: before any handler of the page sees the key.
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('paste', onPaste, true);
  window.addEventListener('mousedown', onPointerDown, true);
}

/** One turn of the event loop: what the key before set going is drawn and has settled. */
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Acts one held key out: its handlers first, then the browser's own action unless they took it. */
async function replayOne(input: HeldInput): Promise<boolean> {
  const target = document.activeElement ?? document.body;
  if ('text' in input) {
    pasteText(target, input.text);
    return true;
  }
  const event = new KeyboardEvent('keydown', { ...input, bubbles: true, cancelable: true, composed: true });
  replayedEvents.add(event);
  target.dispatchEvent(event);
  // What the handlers set going is drawn before the browser's own action, as for a real key.
  await settle();
  if (event.defaultPrevented) return true;
  return keyDefault(document.activeElement, input);
}

async function replay() {
  if (replaying) return;
  replaying = true;
  try {
    await settle();
    while (holders.length === 0 && held.length > 0) {
      const next = held.shift()!;
      if (!(await replayOne(next))) {
        // The rest would land elsewhere than the person meant: they are dropped, and said so.
        const lost = held.length + 1;
        held = [];
        replayedFor?.unreplayed(lost);
        break;
      }
      await settle();
    }
  } finally {
    replaying = false;
    told();
  }
}

function end(holder: Holder) {
  const at = holders.indexOf(holder);
  if (at < 0) return;
  holders.splice(at, 1);
  replayedFor = holder.owner;
  if (holders.length === 0 && held.length > 0) void replay();
  told();
}

/**
 * Holds every key pressed from now on (and `pressed`, the key being handled, first) until the
 * hold is released (the waiting key has acted) or cancelled, or a click ends it.
 */
export function holdKeys(owner: HoldOwner, pressed?: KeyInit): Hold {
  install();
  const holder: Holder = { owner, detached: false };
  holders.push(holder);
  if (pressed) held.push(keyInit(pressed));
  told();
  return {
    release: () => end(holder),
    cancel: () => end(holder),
    get detached() {
      return holder.detached;
    },
  };
}

/** Whether keys are being held or replayed (for tests that wait for the page to settle). */
export function keysHeld(): boolean {
  return holding() || held.length > 0;
}

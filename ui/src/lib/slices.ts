// Long work in the page, done a slice at a time: between slices the browser takes the clicks and
// keys that waited and paints, so a screen reading a large file never stops answering while it
// works, and can show how far it has got.

/** How long one slice may hold the page before it lets the browser in (below a frame's 16 ms). */
export const SLICE_MS = 12;

/**
 * Lets the browser handle waiting input and paint before the work goes on. A message to itself
 * comes back after what waits, without the 4 ms a timer nested in timers is held back.
 */
export function yieldToBrowser(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** The clock of one piece of long work: whether its slice is used up, and the pause after it. */
export class Slices {
  private started = performance.now();

  /** Whether the slice has held the page for its time; the work then awaits `pause()`. */
  due(): boolean {
    return performance.now() - this.started >= SLICE_MS;
  }

  async pause(): Promise<void> {
    await yieldToBrowser();
    this.started = performance.now();
  }

  /** Pauses when the slice is used up; cheap enough to call once per row. */
  async next(): Promise<void> {
    if (this.due()) await this.pause();
  }
}

/**
 * Runs work written as steps (a generator that yields after each bounded step) to its end,
 * pausing whenever a slice is used up; `onPause` hears the last step's value (how far the work
 * has got) before each pause.
 */
export async function runInSlices<T, R>(steps: Generator<T, R>, onPause?: (step: T) => void): Promise<R> {
  const slices = new Slices();
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    if (slices.due()) {
      onPause?.(step.value);
      await slices.pause();
    }
  }
}

/**
 * Runs the same steps without pausing, for callers that need the answer now or work on a thread
 * of their own; `onProgress`, when given, hears the last step's value every `everyMs`.
 */
export function runAtOnce<T, R>(steps: Generator<T, R>, onProgress?: (step: T) => void, everyMs = 100): R {
  let told = performance.now();
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    if (onProgress && performance.now() - told >= everyMs) {
      onProgress(step.value);
      told = performance.now();
    }
  }
}

/** A fraction done, 0 to 1, of `done` out of `total` (1 when there is nothing to do). */
export function fractionDone(done: number, total: number): number {
  return total > 0 ? Math.min(1, Math.max(0, done / total)) : 1;
}

/**
 * The JSON text of `value`, exactly as `JSON.stringify` writes it, as pieces written a step at a
 * time: arrays element by element, so that a request of a hundred thousand rows is written in
 * slices. Yields the fraction of the largest array's elements written so far.
 */
export function* jsonPieces(value: unknown, out: string[]): Generator<number, void> {
  yield* write(value, out, { counted: largestArray(value), done: 0 });
}

interface Progress {
  /** The array whose elements count the work done. */
  counted: unknown[] | null;
  done: number;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return (proto === Object.prototype || proto === null) && typeof (value as { toJSON?: unknown }).toJSON !== 'function';
}

/** Whether a value holds arrays, which are written element by element. */
function holdsArrays(value: unknown): boolean {
  return Array.isArray(value) || (isPlainObject(value) && Object.values(value).some(holdsArrays));
}

function largestArray(value: unknown): unknown[] | null {
  let largest: unknown[] | null = null;
  const visit = (v: unknown) => {
    if (Array.isArray(v)) {
      if (!largest || v.length > largest.length) largest = v;
      v.forEach((e) => {
        if (holdsArrays(e)) visit(e);
      });
    } else if (isPlainObject(v)) {
      Object.values(v).forEach(visit);
    }
  };
  visit(value);
  return largest;
}

function* write(value: unknown, out: string[], progress: Progress): Generator<number, void> {
  if (Array.isArray(value)) {
    out.push('[');
    for (let i = 0; i < value.length; i += 1) {
      if (i > 0) out.push(',');
      const element: unknown = value[i];
      if (holdsArrays(element)) yield* write(element, out, progress);
      // JSON.stringify writes null for an element it cannot write (undefined, a function).
      else out.push(JSON.stringify(element) ?? 'null');
      if (value === progress.counted) {
        progress.done = i + 1;
        yield fractionDone(progress.done, value.length);
      }
    }
    out.push(']');
  } else if (isPlainObject(value) && holdsArrays(value)) {
    out.push('{');
    let first = true;
    for (const [key, field] of Object.entries(value)) {
      const simple = holdsArrays(field) ? undefined : JSON.stringify(field);
      // JSON.stringify leaves out a field it cannot write.
      if (!holdsArrays(field) && simple === undefined) continue;
      out.push(`${first ? '' : ','}${JSON.stringify(key)}:`);
      first = false;
      if (simple !== undefined) out.push(simple);
      else yield* write(field, out, progress);
    }
    out.push('}');
  } else {
    out.push(JSON.stringify(value) ?? 'null');
  }
}

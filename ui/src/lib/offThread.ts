// Reading a file whose one step would hold the page for seconds (a workbook is opened by one call
// of the spreadsheet library), on a thread of its own (a Web Worker). The page receives the rows
// a part at a time, each part a short task, so it keeps answering clicks and can show how far
// the reading has got.

/** A file's rows and the number the sheet shows each under. */
export interface FileRows<C> {
  rows: C[][];
  rowNumbers: number[];
}

/** A failure of the reading, carried across as its name and text. */
export interface ReadFailure {
  name: string;
  message: string;
  /** Whether it is the screen's own refusal of the file (shown as "Error: " and its sentence). */
  refusal: boolean;
}

/** What the worker posts: how far it has got, a part of the rows, the end, or the failure. */
export type ReadMessage =
  { progress: number } | { rows: unknown[][]; rowNumbers: number[] } | { done: true } | { failed: ReadFailure };

/** Rows in one message: the page takes each part in a moment, however large the file. */
const CELLS_PER_PART = 20_000;

interface Scope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: ReadMessage): void;
}

/**
 * Inside the worker: answers each request with the rows `read` gives, a part at a time, or with
 * its failure; `isRefusal` tells the screen's own refusals from other failures.
 */
export function serveFileReads<Q>(
  read: (request: Q, onProgress: (fraction: number) => void) => Promise<FileRows<unknown>>,
  isRefusal: (err: unknown) => boolean,
): void {
  const scope = self as unknown as Scope;
  scope.onmessage = (event) => {
    void (async () => {
      // Said at once: from here on a failure is the reading's, not the worker's start.
      scope.postMessage({ progress: 0 });
      try {
        const { rows, rowNumbers } = await read(event.data as Q, (progress) => scope.postMessage({ progress }));
        let from = 0;
        while (from < rows.length) {
          let to = from;
          let cells = 0;
          while (to < rows.length && (to === from || cells + rows[to].length <= CELLS_PER_PART)) {
            cells += rows[to].length;
            to += 1;
          }
          scope.postMessage({ rows: rows.slice(from, to), rowNumbers: rowNumbers.slice(from, to) });
          from = to;
        }
        scope.postMessage({ done: true });
      } catch (err) {
        const e = err instanceof Error ? err : new Error(String(err));
        scope.postMessage({ failed: { name: e.name, message: e.message, refusal: isRefusal(err) } });
      }
    })();
  };
}

/**
 * In the page: asks a new worker to read, and resolves with the rows, or null when no worker
 * could be started (the page then reads the file itself). A failure of the reading rejects with
 * `failure`'s error.
 */
export function readOffThread<C>(
  start: () => Worker,
  request: unknown,
  failure: (f: ReadFailure) => Error,
  onProgress?: (fraction: number) => void,
): Promise<FileRows<C> | null> {
  if (typeof Worker === 'undefined') return Promise.resolve(null);
  let worker: Worker;
  try {
    worker = start();
  } catch {
    return Promise.resolve(null);
  }
  return new Promise((resolve, reject) => {
    const out: FileRows<C> = { rows: [], rowNumbers: [] };
    let heard = false;
    const end = () => worker.terminate();
    worker.onmessage = (event: MessageEvent<ReadMessage>) => {
      heard = true;
      const message = event.data;
      if ('progress' in message) {
        onProgress?.(message.progress);
      } else if ('rows' in message) {
        for (const row of message.rows) out.rows.push(row as C[]);
        for (const n of message.rowNumbers) out.rowNumbers.push(n);
      } else if ('done' in message) {
        end();
        resolve(out);
      } else {
        end();
        reject(failure(message.failed));
      }
    };
    // Before it has said anything the worker did not start (its script could not be loaded):
    // the page reads the file itself. Afterwards it is a failure of the reading.
    worker.onerror = (event) => {
      event.preventDefault();
      end();
      if (heard)
        reject(failure({ name: 'Error', message: event.message || 'The file could not be read.', refusal: false }));
      else resolve(null);
    };
    worker.onmessageerror = () => {
      end();
      reject(failure({ name: 'Error', message: 'The file could not be read.', refusal: false }));
    };
    worker.postMessage(request);
  });
}

/** An error of another thread, as the page would have raised it: its name and its text. */
export function errorOf(f: ReadFailure): Error {
  const e = new Error(f.message);
  e.name = f.name;
  return e;
}

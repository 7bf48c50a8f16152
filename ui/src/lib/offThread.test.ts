import { afterEach, describe, expect, it, vi } from 'vitest';
import { errorOf, readOffThread, serveFileReads, type FileRows, type ReadFailure, type ReadMessage } from './offThread';

class Refusal extends Error {}

/**
 * A worker run in this thread: what the reader posts reaches the page as a copy, a message at a
 * time, as between two threads.
 */
function workerRunning(read: (request: string, onProgress: (f: number) => void) => Promise<FileRows<unknown>>) {
  const posted: ReadMessage[] = [];
  let worker: FakeWorker;
  const scope = {
    onmessage: null as ((event: MessageEvent) => void) | null,
    postMessage(message: ReadMessage) {
      posted.push(message);
      const copy = structuredClone(message);
      setTimeout(() => worker.onmessage?.({ data: copy } as MessageEvent<ReadMessage>), 0);
    },
  };
  vi.stubGlobal('self', scope);
  serveFileReads<string>(read, (err) => err instanceof Refusal);
  class FakeWorker {
    onmessage: ((event: MessageEvent<ReadMessage>) => void) | null = null;
    onerror: ((event: ErrorEvent) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    terminated = false;
    constructor() {
      worker = this;
    }
    postMessage(request: string) {
      setTimeout(() => scope.onmessage?.({ data: request } as MessageEvent), 0);
    }
    terminate() {
      this.terminated = true;
    }
  }
  vi.stubGlobal('Worker', FakeWorker);
  return { posted, start: () => new FakeWorker() as unknown as Worker, worker: () => worker };
}

const failure = (f: ReadFailure) => (f.refusal ? new Refusal(f.message) : errorOf(f));

describe('reading on a thread of its own', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('sends a large file back in parts, whole and in order, with how far it has got', async () => {
    const rows = Array.from({ length: 6000 }, (_, i) => [`Item ${i}`, String(i), '', 'Cipla', 'B1', '03/2027']);
    const rowNumbers = rows.map((_, i) => i + 2);
    const { posted, start, worker } = workerRunning(async (request, onProgress) => {
      expect(request).toBe('stock.csv');
      onProgress(0.5);
      return { rows, rowNumbers };
    });
    const heard: number[] = [];
    const read = await readOffThread<string>(start, 'stock.csv', failure, (f) => heard.push(f));
    expect(read).toEqual({ rows, rowNumbers });
    expect(posted.filter((m) => 'rows' in m).length).toBeGreaterThan(1);
    expect(heard).toEqual([0, 0.5]);
    expect(worker().terminated).toBe(true);
  });

  it.each([
    [
      'the screen’s own refusal',
      new Refusal('Choose a CSV, XLSX, or XLS file.'),
      Refusal,
      'Error: Choose a CSV, XLSX, or XLS file.',
    ],
    ['another failure, by its name', new TypeError('x is undefined'), Error, 'TypeError: x is undefined'],
  ])('fails the reading with %s', async (_name, thrown, kind, shown) => {
    const { start } = workerRunning(async () => {
      throw thrown;
    });
    const err = await readOffThread<string>(start, 'stock.xlsx', failure).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(kind);
    expect(String(err)).toBe(shown);
  });

  it('answers null, for the page to read the file itself, when the worker does not start', async () => {
    class Unloadable {
      onerror: ((event: Partial<ErrorEvent>) => void) | null = null;
      postMessage() {
        setTimeout(() => this.onerror?.({ message: '', preventDefault: () => {} }), 0);
      }
      terminate() {}
    }
    vi.stubGlobal('Worker', Unloadable);
    await expect(readOffThread(() => new Unloadable() as unknown as Worker, 'x', failure)).resolves.toBeNull();
  });
});

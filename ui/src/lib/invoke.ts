// The one door from the interface to the backend. Inside the desktop program the native
// bridge is injected as window.__KALVIX_NATIVE__; in a plain browser (kalvix-lite --serve)
// the same commands are reached over the loopback HTTP bridge, behind a per-start token.

import { jsonPieces, runInSlices } from './slices';

export interface KalvixNativeBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  host(op: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __KALVIX_NATIVE__?: KalvixNativeBridge;
  }
}

export const SERVE_TOKEN_KEY = 'kalvix-lite:serve-token';

function nativeBridge(): KalvixNativeBridge | undefined {
  return typeof window !== 'undefined' ? window.__KALVIX_NATIVE__ : undefined;
}

/** Whether the page runs in the desktop window (false: a browser on `kalvix-lite --serve`). */
export function inDesktopWindow(): boolean {
  return nativeBridge() !== undefined;
}

/** The bridge token: from `?token=` of the first page load, then from session storage. */
export function serveToken(): string | null {
  let fromUrl: string | null = null;
  try {
    fromUrl = new URLSearchParams(window.location.search).get('token');
  } catch {
    fromUrl = null;
  }
  try {
    if (fromUrl) {
      window.sessionStorage.setItem(SERVE_TOKEN_KEY, fromUrl);
      return fromUrl;
    }
    return window.sessionStorage.getItem(SERVE_TOKEN_KEY);
  } catch {
    return fromUrl;
  }
}

async function postJson<T>(path: string, args: Record<string, unknown>, body?: Blob): Promise<T> {
  const token = serveToken();
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await fetch(path, { method: 'POST', headers, body: body ?? JSON.stringify(args ?? {}) });
  } catch (err) {
    throw `Could not reach the Kalvix Lite backend: ${err instanceof Error ? err.message : String(err)}`;
  }
  const text = await response.text();
  if (response.status === 200) {
    return (text.length ? JSON.parse(text) : null) as T;
  }
  if (response.status === 400) {
    // The backend's error text, sent as one JSON string; pass it on unchanged.
    try {
      const parsed: unknown = JSON.parse(text);
      throw typeof parsed === 'string' ? parsed : text;
    } catch (err) {
      if (typeof err === 'string') throw err;
      throw text;
    }
  }
  if (response.status === 401 || response.status === 403) {
    throw `The Kalvix Lite backend refused this page (HTTP ${response.status}). Open the address printed by kalvix-lite --serve, including its token.`;
  }
  throw `The Kalvix Lite backend answered HTTP ${response.status}${text ? `: ${text}` : ''}`;
}

/**
 * Runs one backend command. Resolves with its JSON answer; rejects with the backend's own
 * error text (a string), unchanged.
 */
export function invokeCommand<T = any>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = nativeBridge();
  if (native) return native.invoke(name, args ?? {}) as Promise<T>;
  return postJson<T>(`/invoke/${encodeURIComponent(name)}`, args ?? {});
}

/**
 * Runs one backend command whose arguments are large (the rows of a file), as `invokeCommand`
 * does, but writes its request a slice at a time: a request of a hundred thousand rows, or one
 * cell of megabytes, would otherwise hold the page for seconds while it is written and handed
 * over. `onProgress` hears the fraction written. The desktop window's bridge takes the arguments
 * whole, as one message.
 */
export async function invokeLargeCommand<T = any>(
  name: string,
  args: Record<string, unknown>,
  onProgress?: (fraction: number) => void,
): Promise<T> {
  const native = nativeBridge();
  if (native) return native.invoke(name, args) as Promise<T>;
  const parts: BlobPart[] = [];
  const pieces: string[] = [];
  // Each slice's text becomes bytes within that slice; the whole is then only a list of parts.
  const seal = () => {
    if (pieces.length > 0) parts.push(new Blob(pieces));
    pieces.length = 0;
  };
  await runInSlices(jsonPieces(args, pieces), (fraction) => {
    seal();
    onProgress?.(fraction);
  });
  seal();
  onProgress?.(1);
  return postJson<T>(`/invoke/${encodeURIComponent(name)}`, args, new Blob(parts, { type: 'application/json' }));
}

/**
 * Reaches a service of the host program (version, exit, relaunch, open URL, dialogs).
 */
export function invokeHost<T = any>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = nativeBridge();
  if (native) return native.host(op, args ?? {}) as Promise<T>;
  return postJson<T>(`/host/${encodeURIComponent(op)}`, args ?? {});
}

/**
 * Converts a rejection to the text a screen shows: the backend's text unchanged; an error
 * raised by the page itself as text ("Error: " and its message).
 */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return String(err);
  if (err && typeof err === 'object' && 'message' in err && typeof (err as { message: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}

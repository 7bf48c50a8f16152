import { inDesktopWindow, invokeHost } from './invoke';

/**
 * Opens a web address outside the program: the desktop window asks the system's browser; a
 * page already in a browser (`kalvix-lite --serve`) opens it in a new tab, where the program,
 * without a display, could not.
 */
export function openExternalUrl(url: string): Promise<unknown> {
  if (!inDesktopWindow()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return Promise.resolve(null);
  }
  return invokeHost('open_url', { url });
}

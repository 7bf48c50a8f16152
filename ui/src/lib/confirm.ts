/**
 * Asks a plain yes/no question through the web view's confirmation prompt. The desktop
 * program answers it with a native dialog and returns a promise; a browser returns a boolean.
 */
export async function askConfirm(text: string): Promise<boolean> {
  const answer = (window.confirm as (message?: string) => boolean | Promise<boolean>)(text);
  return Boolean(await answer);
}

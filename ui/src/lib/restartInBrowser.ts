// After a restore or an update the program starts again. The desktop window reloads with it;
// a browser page on `kalvix-lite --serve` would wait forever on a program that is gone. The
// program comes back on the same port with the same token, so the page waits for its first
// answer and loads itself again.
import { getDatabaseStatus } from './commands/databaseSetup';

const POLL_MS = 500;
const GIVE_UP_MS = 120_000;

export async function reloadWhenServingAgain(
  reload: () => void = () => window.location.reload(),
  probe: () => Promise<unknown> = getDatabaseStatus,
): Promise<boolean> {
  const until = Date.now() + GIVE_UP_MS;
  // The program answers the restore just before it stops: give it that moment first.
  await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  while (Date.now() < until) {
    try {
      await probe();
      reload();
      return true;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }
  return false;
}

import { binaryAvailable, KALVIX_BIN } from './app.mjs';

/**
 * `test(name, skipUnlessBinary(), fn)`: skips with a reason when the program is not built,
 * except under CI, where a missing program must fail the run.
 */
export function skipUnlessBinary() {
  if (binaryAvailable() || process.env.CI) return {};
  return { skip: `${KALVIX_BIN} is not built` };
}

// Runs before every UI test file (vitest.config.ts): testing-library's waits are bounded by
// WAIT_MS, not by their default second, which a busy machine may outlast.
import { configure } from '@testing-library/react';
import { afterEach, expect, vi } from 'vitest';
import { keysHeld } from '../lib/heldKeys';
import { WAIT_MS } from './wait';

configure({ asyncUtilTimeout: WAIT_MS });

// Keys a test left held behind a waiting key are replayed once its screen has gone; the next
// test starts after them, so that none of its keys is taken for them.
afterEach(async () => {
  await vi.waitFor(() => expect(keysHeld()).toBe(false), { timeout: WAIT_MS });
});

// Runs before every UI test file (vitest.config.ts): testing-library's waits are bounded by
// WAIT_MS, not by their default second, which a busy machine may outlast.
import { configure } from '@testing-library/react';
import { WAIT_MS } from './wait';

configure({ asyncUtilTimeout: WAIT_MS });

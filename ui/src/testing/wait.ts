// The bound of every wait in the UI tests (testing-library's findBy* and waitFor, and vi.waitFor):
// what a test waits for comes at once on an idle machine; the bound is for a busy one, as the
// browser tests' WAIT_MS is. A test's own time-out leaves room for a few such waits.
export const WAIT_MS = 120_000;
export const TEST_TIMEOUT_MS = 5 * 60_000;

// Harness of the browser tests: starts `kalvix-lite --serve` on a fresh temporary data
// directory and database, drives Debian's Chromium through playwright-core, and cleans up.
//
//   const app = await startApp({ acceptEula: false });
//   await app.page.getByRole('heading', { name: 'End User Licence Agreement' }).waitFor();
//   await app.screenshot('eula');
//   await app.stop();

import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import http from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const E2E_DIR = path.resolve(here, '..');
export const ARTIFACTS_DIR = path.join(E2E_DIR, 'artifacts');
// The repository's own build by default, so a clone anywhere finds its program.
export const KALVIX_BIN = process.env.KALVIX_BIN || path.resolve(E2E_DIR, '../../build/kalvix-lite');
export const CHROMIUM = process.env.KALVIX_CHROMIUM || '/usr/bin/chromium';
export const APP_DATA_DIR_NAME = 'com.brivost.kalvix-lite';
// libfaketime (Debian's faketime package), which starts the program at another instant.
export const FAKETIME_LIB = process.env.KALVIX_FAKETIME_LIB || '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';

/**
 * How long a test waits for what it expects: an answer, a line printed, a page drawn, a click
 * that lands. Generous and the same everywhere, so that a test that passes alone passes on a
 * machine busy with other work (every core looping, the suite's files side by side, a build
 * beside them), where a step can take ten or twenty times as long. A wait ends as soon as what
 * it waits for is there: only a test that fails pays the whole of it.
 */
export const WAIT_MS = 120_000;

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
  '--disable-quic',
];

/** Whether the backend binary is there; tests skip with a clear reason when it is not. */
export function binaryAvailable() {
  return existsSync(KALVIX_BIN);
}

function waitForFirstLine(stream, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    const rl = createInterface({ input: stream });
    const timer = setTimeout(() => {
      rl.close();
      reject(new Error(`${what} printed no address within ${timeoutMs} ms`));
    }, timeoutMs);
    const onClose = () => {
      clearTimeout(timer);
      reject(new Error(`${what} closed its output before printing an address`));
    };
    rl.once('line', (line) => {
      clearTimeout(timer);
      rl.off('close', onClose);
      resolve(line.trim());
      rl.close();
    });
    rl.once('close', onClose);
  });
}

/**
 * Starts the backend alone. Options:
 *  - tmpDir: the temporary directory to use (a new one by default)
 *  - dbPath: KALVIX_DB_PATH (default <tmp>/kalvix-lite.db); null leaves it unset
 *  - prepare(ctx): called with {tmpDir, dataDir, appDataDir, dbPath} before the start
 *  - env: extra environment variables
 *  - port: the --port to pass (default 0, a free port); null passes none (the program's own)
 *  - clock: an ISO instant ('2026-12-15T19:30:00Z') the program's clock starts at and ticks on
 *    from (libfaketime; monotonic clocks stay real)
 *  - timezone: the program's time zone (TZ), an IANA name such as 'Asia/Kolkata'
 */
export async function startServer(options = {}) {
  const tmpDir = options.tmpDir ?? mkdtempSync(path.join(tmpdir(), 'kalvix-e2e-'));
  const dataDir = path.join(tmpDir, 'data');
  const appDataDir = path.join(dataDir, APP_DATA_DIR_NAME);
  mkdirSync(dataDir, { recursive: true });
  const dbPath = options.dbPath === undefined ? path.join(tmpDir, 'kalvix-lite.db') : options.dbPath;
  const token = randomBytes(16).toString('hex');
  if (options.prepare) await options.prepare({ tmpDir, dataDir, appDataDir, dbPath });

  const env = {
    ...process.env,
    XDG_DATA_HOME: dataDir,
    HOME: options.home ?? tmpDir,
    KALVIX_SERVE_TOKEN: token,
    ...(options.timezone ? { TZ: options.timezone } : {}),
    ...(options.clock ? fakeClockEnv(options.clock) : {}),
    ...options.env,
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  if (dbPath === null) delete env.KALVIX_DB_PATH;
  else env.KALVIX_DB_PATH = dbPath;

  const port = options.port === undefined ? 0 : options.port;
  const args = port === null ? ['--serve'] : ['--serve', '--port', String(port)];
  const proc = spawn(KALVIX_BIN, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (chunk) => {
    stderr += chunk;
    if (process.env.KALVIX_E2E_VERBOSE) process.stderr.write(chunk);
  });
  const exited = new Promise((resolve) => {
    proc.once('exit', (code, signal) => resolve({ code, signal }));
  });
  proc.once('error', () => {});

  let url;
  try {
    url = await waitForFirstLine(proc.stdout, WAIT_MS, KALVIX_BIN);
  } catch (err) {
    proc.kill('SIGKILL');
    throw new Error(`${err.message}\nstderr:\n${stderr}`);
  }
  if (!/^http:\/\/127\.0\.0\.1:\d+\/\?token=/.test(url)) {
    proc.kill('SIGKILL');
    throw new Error(`unexpected first line from ${KALVIX_BIN}: ${url}\nstderr:\n${stderr}`);
  }
  proc.stdout.resume();
  const baseUrl = new URL(url).origin;

  // Each call on a connection of its own. The program closes an idle kept-alive connection as
  // soon as another connection waits for a worker (the page's, or another test file's on a busy
  // machine); a call sent on it at that moment fails ("other side closed") without reaching the
  // program, and a command is not a call to send again.
  async function invoke(name, args = {}) {
    const payload = JSON.stringify(args);
    const res = await new Promise((resolve, reject) => {
      const req = http.request(
        `${baseUrl}/invoke/${name}`,
        {
          method: 'POST',
          agent: false,
          headers: {
            Authorization: `Bearer ${token}`,
            'Content-Type': 'application/json',
            'Content-Length': Buffer.byteLength(payload),
          },
        },
        (answer) => {
          const chunks = [];
          answer.on('data', (chunk) => chunks.push(chunk));
          answer.on('end', () => resolve({ status: answer.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
          answer.on('error', reject);
        },
      );
      req.on('error', reject);
      req.end(payload);
    });
    const { text } = res;
    const body = text ? JSON.parse(text) : null;
    if (res.status === 200) return body;
    const err = new Error(typeof body === 'string' ? body : `HTTP ${res.status}: ${text}`);
    err.status = res.status;
    throw err;
  }

  let stopped = false;
  async function stop({ keepFiles = Boolean(process.env.KALVIX_E2E_KEEP) } = {}) {
    if (stopped) return;
    stopped = true;
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGTERM');
      // A program that has not ended by then is not going to: a test that stops it has no use
      // for an orderly end.
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    }
    if (!keepFiles && !options.tmpDir) rmSync(tmpDir, { recursive: true, force: true });
  }

  return {
    url,
    baseUrl,
    token,
    tmpDir,
    dataDir,
    appDataDir,
    dbPath,
    proc,
    exited,
    invoke,
    stderr: () => stderr,
    stop,
  };
}

/** The environment that starts a program's clock at `instant`, ticking on from there. */
function fakeClockEnv(instant) {
  if (!existsSync(FAKETIME_LIB)) throw new Error(`${FAKETIME_LIB} is missing: install the faketime package`);
  const offset = Math.round((new Date(instant).getTime() - Date.now()) / 1000);
  return {
    LD_PRELOAD: FAKETIME_LIB,
    // An offset from now, so the clock ticks; a bare number is read as seconds.
    FAKETIME: offset < 0 ? String(offset) : `+${offset}`,
    FAKETIME_DONT_FAKE_MONOTONIC: '1',
  };
}

/**
 * Runs SQL on an installation's database file beside the running program (sqlite3 waits up to
 * WAIT_MS for a write lock the program holds); answers what it printed, trimmed.
 */
export function runSql(dbPath, text) {
  return execFileSync('sqlite3', ['-cmd', `.timeout ${WAIT_MS}`, dbPath, text], { encoding: 'utf8' }).trim();
}

/** Launches headless Chromium (never a downloaded browser). */
export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, timeout: WAIT_MS });
}

/**
 * A browser context whose every wait (actions, `waitFor`, navigations) is bounded by WAIT_MS
 * rather than Playwright's 30 s; options are those of `browser.newContext`. Every page of the
 * tests is opened in one of these.
 */
export async function newContext(browser, options = {}) {
  const context = await browser.newContext(options);
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(WAIT_MS);
  return context;
}

/**
 * Polls `check` until it answers something other than null, undefined or false, and resolves
 * with that; fails naming `what` once WAIT_MS has passed. For outcomes no page shows (a file
 * on disk, a program back after a restart); a thrown error counts as "not yet".
 */
export async function eventually(what, check, { every = 100 } = {}) {
  const deadline = Date.now() + WAIT_MS;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value !== null && value !== undefined && value !== false) return value;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline) {
      throw new Error(`${what} did not happen within ${WAIT_MS} ms${last ? ` (last: ${last.message ?? last})` : ''}`);
    }
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

/**
 * Starts the backend and a browser page on it. Options are those of startServer and:
 *  - acceptEula (default true): records the agreement first, so the page opens past it
 *  - navigate (default true): opens the printed URL
 *  - viewport (default 1280 x 820, the desktop window's size)
 *  - clock, timezone: as for startServer, and the page's clock and zone alike
 */
export async function startApp(options = {}) {
  const server = await startServer(options);
  let browser;
  try {
    if (options.acceptEula !== false) await server.invoke('record_eula_acceptance', { eulaVersion: '1.0' });
    browser = await launchBrowser();
    const context = await newContext(browser, {
      viewport: options.viewport ?? { width: 1280, height: 820 },
      deviceScaleFactor: 1,
      ...(options.timezone ? { timezoneId: options.timezone } : {}),
    });
    if (options.clock) await context.clock.install({ time: new Date(options.clock) });
    const page = await context.newPage();
    const consoleLines = [];
    page.on('console', (msg) => consoleLines.push(`${msg.type()}: ${msg.text()}`));
    page.on('pageerror', (err) => consoleLines.push(`pageerror: ${err.message}`));
    if (options.navigate !== false) await page.goto(server.url);

    async function screenshot(name, opts = {}) {
      mkdirSync(ARTIFACTS_DIR, { recursive: true });
      const file = path.join(ARTIFACTS_DIR, `${name}.png`);
      await page.screenshot({ path: file, ...opts });
      return file;
    }

    async function stop(stopOptions) {
      await browser.close().catch(() => {});
      await server.stop(stopOptions);
    }

    return { ...server, browser, context, page, consoleLines, screenshot, stop };
  } catch (err) {
    await browser?.close().catch(() => {});
    await server.stop();
    throw err;
  }
}

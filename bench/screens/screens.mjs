// kalvix-bench screens: opens each screen a clinic uses many times a day in headless Chromium
// against `kalvix-lite --serve` on a database file, and prints per screen the time from the
// navigation (or the user's action) to its data shown and the command requests it made: first
// each screen alone (opened N times from a neutral page), then in a working sequence.
//
//   node bench/screens/screens.mjs --db FILE [--one-year-db FILE] [--mirror-db FILE] [--bin PATH]
//                                  [--runs N] [--only NAME] [--pause S] [--shots DIR]
//
// (`kalvix-bench screens --db FILE ...` runs this script.) The working sequence is the clinic's
// day as one browser session on the same program opens it: the screens of the table below in its
// order (reception: patients, OP registration, billing, the period report, the audit log; lab:
// lab, X-ray and USG orders and payments, the period report; pharmacy: point of sale, sales
// history, inventory, purchase history, suppliers, the reports tab by tab, the audit log), each
// opened straight from the one before (no neutral page between them; a report's next tab on the
// page as it stands) once the one before has shown its data, its requests have stopped and it has
// been looked at for S seconds (default 6: longer than the program waits, quiet, before it hands
// back memory and the pages its connections keep), moving to the next module through the frame's
// module tiles as the staff does; N rounds of it. Left out of it are the screens that open the
// route already shown (a second look at the sales history, the inventory's best-selling product)
// and the reports view (another computer's screen). With `--one-year-db` the same is timed first on
// a year's file and each line of the file timed shows that year's median beside its own: a screen
// is flat when its median is at most 1.5x the year's + 50 ms. Exits 1 when a screen's median, alone
// or in the sequence, is over 300 ms, when it is not flat, or when it sends one command more than
// twenty times while it opens (a request per row); 2 when it cannot run. The file is opened as the
// program opens it, in place: the program may write a little to it (its start-up checks, the
// upgrade of an older file), nothing else. The Reports view is timed on the reports computer's own
// file when `--mirror-db` gives it (a second program serves it), else on the clinic's file, whose
// mirror is empty. Playwright comes from the browser tests' own packages (tests/e2e/node_modules);
// the browser is Debian's Chromium.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const requireE2e = createRequire(path.join(repo, 'tests/e2e/package.json'));

const LIMIT_MS = 300;
/**
 * More sends of one command than this while a screen opens is a request per row (a long list
 * read in pages of a thousand sends a few).
 */
const SAME_COMMAND_LIMIT = 20;
/** A screen's requests are counted until none has started or been in flight for this long. */
const QUIET_MS = 400;
// How long the program is left alone before its memory is read again.
const QUIET_MEMORY_MS = 10_000;

function parseArgs(argv) {
  const opts = { db: null, oneYearDb: null, mirrorDb: null, bin: path.join(repo, 'build/kalvix-lite'), runs: 3, only: null, pauseMs: 6000, shots: null };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    if (argv[i] === '--db') opts.db = value();
    else if (argv[i] === '--mirror-db') opts.mirrorDb = value();
    else if (argv[i] === '--one-year-db') opts.oneYearDb = value();
    else if (argv[i] === '--bin') opts.bin = value();
    else if (argv[i] === '--runs') opts.runs = Math.max(1, Number(value()));
    else if (argv[i] === '--only') opts.only = value();
    else if (argv[i] === '--pause') opts.pauseMs = Math.max(0, Number(value()) * 1000);
    else if (argv[i] === '--shots') opts.shots = value();
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!opts.db) throw new Error('--db FILE is required');
  if (!existsSync(opts.db)) throw new Error(`no database at ${opts.db}`);
  if (opts.mirrorDb && !existsSync(opts.mirrorDb)) throw new Error(`no database at ${opts.mirrorDb}`);
  if (opts.oneYearDb && !existsSync(opts.oneYearDb)) throw new Error(`no database at ${opts.oneYearDb}`);
  if (!existsSync(opts.bin)) throw new Error(`no program at ${opts.bin} (build it, or give --bin)`);
  return opts;
}

async function startServer(bin, db) {
  const tmp = mkdtempSync(path.join(tmpdir(), 'kalvix-screens-'));
  const token = randomBytes(16).toString('hex');
  const env = { ...process.env, KALVIX_DB_PATH: db, XDG_DATA_HOME: tmp, HOME: tmp, KALVIX_SERVE_TOKEN: token };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const proc = spawn(bin, ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.setEncoding('utf8');
  proc.stderr.on('data', (c) => (stderr += c));
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  const url = await new Promise((resolve, reject) => {
    const rl = createInterface({ input: proc.stdout });
    const timer = setTimeout(() => reject(new Error(`no address from ${bin} in 120 s\n${stderr}`)), 120_000);
    rl.once('line', (line) => {
      clearTimeout(timer);
      rl.close();
      resolve(line.trim());
    });
    proc.once('exit', () => reject(new Error(`${bin} ended before printing its address\n${stderr}`)));
  });
  proc.stdout.resume();
  const origin = new URL(url).origin;
  const invoke = async (name, args = {}) => {
    const res = await fetch(`${origin}/invoke/${name}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`${name}: ${text}`);
    return text ? JSON.parse(text) : null;
  };
  const stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGTERM');
      const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(tmp, { recursive: true, force: true });
  };
  // The program's resident memory in MB, as the system counts it.
  const residentMb = () => {
    const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${proc.pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  };
  return { url, invoke, stop, residentMb };
}

// --- what "data shown" means, screen by screen (each a predicate run in the page) -------------

/** The diagnostics tiles hold figures (not "Loading...") and the breakdown or its empty note. */
const tilesShown = `(() => {
  const values = [...document.querySelectorAll('.dx-tile__value')];
  return values.length === 3 && values.every((v) => !v.textContent.includes('Loading')) &&
    !!document.querySelector('.dx-tile__modes li, .dx-tile__none');
})()`;
// An order card and an invoice row drawn: a date group's header, the detail pane's loading note
// or an empty note are there before the data is.
const ordersShown = `(!!document.querySelector('.dx-card') && ${tilesShown})`;
const invoicesShown = `!!document.querySelector('.dx-invoice')`;
const reportShown = (label) =>
  `(() => { const t = document.querySelector('main')?.innerText ?? document.body.innerText;
     return t.includes(${JSON.stringify(label)}) && !document.querySelector('.k-spinner, .report-loading'); })()`;
const dmy = (iso) => `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}`;

function ukDate(iso) {
  const d = new Date(`${iso}T00:00:00Z`);
  return new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(
    d,
  );
}

/**
 * The screens, in the order they run and a clinic opens them; each opens its route, then may act
 * (the action's time is what counts for it). `alone`: timed alone only, left out of the working
 * sequence.
 */
function screenTable(ctx) {
  const [y, m] = ctx.today.split('-').map(Number);
  const monthEnd = new Date(Date.UTC(y, m, 0)).toISOString().slice(0, 10);
  // "This Month" reports the whole calendar month.
  const monthRange = `${ukDate(`${ctx.today.slice(0, 7)}-01`)} - ${ukDate(monthEnd)}`;
  const thisMonth = (page) =>
    page.getByRole('group', { name: 'Report period' }).getByRole('button', { name: 'This Month' }).click();
  // A pharmacy report tab: its heading over this month's range, its figures and its first rows
  // (or its empty note) drawn.
  const tabShown = (title) =>
    `(${reportShown(`${title} report · ${dmy(`${ctx.today.slice(0, 7)}-01`)} - ${dmy(monthEnd)}`)} &&
      !!document.querySelector('.report-stat') && !!document.querySelector('.ph-report-row, .ph-report__empty'))`;
  return [
    { name: 'patients', module: 'reception', route: '/patients', shown: `!!document.querySelector('.patient-row:not(.patient-row--captions)')` },
    { name: 'op registration', module: 'reception', route: '/op', shown: `!!document.querySelector('.rcp-card')` },
    { name: 'billing', module: 'reception', route: '/billing', shown: `document.querySelectorAll('.bill-card').length > 1` },
    {
      name: 'reception reports (this month)',
      module: 'reception',
      route: '/billing/reports',
      act: thisMonth,
      shown: reportShown(monthRange),
    },
    { name: 'audit log (reception)', module: 'reception', route: '/reception/audit', shown: `!!document.querySelector('.audit-row')` },
    { name: 'lab orders', module: 'lab', route: '/lab', shown: ordersShown },
    { name: 'x-ray orders', module: 'lab', route: '/xray', shown: ordersShown },
    { name: 'usg orders', module: 'lab', route: '/usg', shown: ordersShown },
    { name: 'lab payments', module: 'lab', route: '/lab/payments', shown: invoicesShown },
    { name: 'x-ray payments', module: 'lab', route: '/xray/payments', shown: invoicesShown },
    { name: 'usg payments', module: 'lab', route: '/usg/payments', shown: invoicesShown },
    {
      name: 'lab reports (this month)',
      module: 'lab',
      route: '/lab/reports',
      act: thisMonth,
      shown: reportShown(monthRange),
    },
    {
      // The name is typed but for its last letter, and that search answered, before the clock
      // starts; the last key starts it, and it stops at the suggestions of the whole name: the
      // search asked after that key has answered and its list is drawn (the list is hidden while
      // a search runs).
      name: 'point of sale (typing)',
      module: 'pharmacy',
      route: '/pos/new',
      prepare: (page) =>
        page.getByRole('textbox', { name: 'Search products' }).pressSequentially(ctx.productPrefix.slice(0, -1), { delay: 30 }),
      act: (page) => page.getByRole('textbox', { name: 'Search products' }).press(ctx.productPrefix.slice(-1)),
      shown: `(() => {
        const input = document.querySelector('input[aria-label="Search products"]');
        const asked = window.__kalvixInvokes.timings.some((t) => t.name === 'list_products_catalog' &&
          t.started >= window.__kalvixWatchStarted && t.ms !== undefined);
        return asked && input?.value === ${JSON.stringify(ctx.productPrefix)} &&
          !!document.querySelector('.pos-results [role=option], .pos-results__empty');
      })()`,
    },
    {
      name: 'sales history (month to date)',
      module: 'pharmacy',
      route: '/pos/history',
      shown: `!!document.querySelector('.sales-detail__number')`,
    },
    {
      name: 'sales history (last month)',
      module: 'pharmacy',
      route: '/pos/history',
      alone: true,
      prepare: (page) =>
        page.evaluate(() => (window.__kalvixBillShown = document.querySelector('.sales-detail__number')?.textContent)),
      act: async (page) => {
        await page.getByLabel('From date').fill(ctx.lastMonth.from);
        await page.getByLabel('To date').fill(ctx.lastMonth.to);
      },
      before: `!!document.querySelector('.sales-detail__number')`,
      shown: `(() => { const n = document.querySelector('.sales-detail__number')?.textContent;
        return !!n && n !== window.__kalvixBillShown && n.includes(${JSON.stringify(ctx.lastMonth.from.slice(0, 4))}); })()`,
    },
    {
      name: 'sales history (today)',
      module: 'pharmacy',
      route: '/pos/history',
      alone: true,
      act: async (page) => {
        await page.getByLabel('From date').fill(ctx.today);
      },
      before: `!!document.querySelector('.sales-detail__number')`,
      // Today's bills alone: one group, no month, and the selected bill's detail.
      shown: `document.querySelectorAll('.sales-scroll .k-date-groups > section').length === 1 &&
        !document.querySelector('.sales-scroll .k-group-header button, .sales-scroll button[aria-expanded]') &&
        !!document.querySelector('.sales-row--selected') && !!document.querySelector('.sales-detail__number')`,
    },
    { name: 'inventory', module: 'pharmacy', route: '/inventory', shown: `!!document.querySelector('.inv-row') && !!document.querySelector('.inv-batch, .inv-batches, .inv-detail')` },
    {
      // Opened on the product, as the route hand-off `selectedId` opens it.
      name: 'inventory (best-selling product)',
      module: 'pharmacy',
      route: '/inventory',
      alone: true,
      state: { selectedId: ctx.bestSeller.productId },
      shown: `(() => { const title = document.querySelector('.inv-title h2');
        return !!title && title.textContent.includes(${JSON.stringify(ctx.bestSeller.name)}) &&
          document.querySelectorAll('.inv-batch:not(.inv-batch--empty)').length > 0; })()`,
    },
    { name: 'purchase history', module: 'pharmacy', route: '/purchases/history', shown: `!!document.querySelector('.ph-row')` },
    { name: 'suppliers', module: 'pharmacy', route: '/suppliers', shown: `!!document.querySelector('.supplier-row')` },
    // The pharmacy reports, tab by tab: the page opens on its Purchases tab for today; "This
    // Month" is chosen there, and each other tab is then opened on that month. In the sequence
    // the tabs follow one another on the page as it stands.
    {
      name: 'pharmacy reports: purchases (this month)',
      module: 'pharmacy',
      route: '/reports',
      // The page keeps its tab and period when it is left; opened again, it starts where a first
      // opening does (the Purchases tab, today), so each opening times the same change.
      prepare: async (page) => {
        await page.getByRole('tab', { name: 'Purchases' }).click();
        await page.getByRole('group', { name: 'Report period' }).getByRole('button', { name: 'Today' }).click();
      },
      act: thisMonth,
      shown: tabShown('Purchases'),
    },
    ...[
      ['Inventory', 'inventory', 'Inventory'],
      ['Sales', 'sales', 'Sales'],
      ['Schedule Drugs', 'schedule drugs', 'Schedule Drug'],
      ['Narcotics Movement', 'narcotics movement', 'Narcotics Movement'],
      ['Financials', 'financials', 'Financials'],
    ].map(([tab, name, title]) => ({
      name: `pharmacy reports: ${name}${tab === 'Inventory' ? '' : ' (this month)'}`,
      module: 'pharmacy',
      route: '/reports',
      // Opened from the tab before it, on the same page, in the sequence.
      onSamePage: true,
      prepare: async (page) => {
        await page.evaluate(watchInPage, { route: null, shown: tabShown('Purchases'), timeoutMs: 60_000 });
        await thisMonth(page);
        await page.evaluate(() => window.__kalvixShown);
      },
      act: (page) => page.getByRole('tab', { name: tab }).click(),
      shown: tabShown(title),
    })),
    { name: 'audit log (pharmacy)', module: 'pharmacy', route: '/pharmacy/audit', shown: `!!document.querySelector('.audit-row')` },
    { name: 'reports (mirror)', module: 'reports', mirror: true, alone: true, route: '/reports', shown: `!!document.querySelector('.mirror-table tbody tr, .mirror-viewer__empty')` },
  ];
}

// --- timing in the page -------------------------------------------------------------------------

/**
 * Runs in the page: starts the clock, optionally moves to `route`, and resolves with the time
 * at which `shown` first holds on the new screen, checked after every change of the page and
 * every frame.
 */
function watchInPage({ route, state, shown, timeoutMs }) {
  const check = new Function(`return ${shown};`);
  // Moving from another screen, what that one drew stays until the new one replaces it, and may
  // match what the new one is to show (two order screens): the new screen counts once it has.
  const leaving = route ? [...(document.querySelector('main')?.children ?? [])] : [];
  const t0 = performance.now();
  window.__kalvixWatchStarted = t0;
  window.__kalvixShown = new Promise((resolve) => {
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      observer.disconnect();
      resolve(value);
    };
    const test = () => {
      try {
        if (leaving.some((el) => el.isConnected)) return;
        if (check()) finish(performance.now() - t0);
      } catch {
        /* not there yet */
      }
    };
    const observer = new MutationObserver(test);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    const frame = () => {
      if (done) return;
      test();
      if (performance.now() - t0 > timeoutMs) finish(-1);
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  if (route && state) {
    // A navigation carrying route hand-off state, as the router itself makes one.
    const idx = (window.history.state?.idx ?? 0) + 1;
    const entry = { usr: state, key: `bench${idx}`, idx };
    window.history.pushState(entry, '', `#${route}`);
    window.dispatchEvent(new PopStateEvent('popstate', { state: entry }));
  } else if (route) {
    window.location.hash = `#${route}`;
  }
}

/** Counts the page's command requests (`POST /invoke/...`) as it sends them, in the page itself. */
function countInvokes() {
  const log = [];
  const timings = [];
  let inFlight = 0;
  let last = performance.now();
  const send = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    const name = (init?.method ?? 'GET') === 'POST' ? /\/invoke\/([a-z0-9_]+)/.exec(url)?.[1] : null;
    if (!name) return send(input, init);
    log.push(name);
    const started = performance.now();
    timings.push({ name, started });
    const entry = timings[timings.length - 1];
    inFlight++;
    last = started;
    return send(input, init).finally(() => {
      inFlight--;
      last = performance.now();
      entry.ms = last - started;
    });
  };
  window.__kalvixInvokes = { log, timings, idleFor: () => (inFlight > 0 ? 0 : performance.now() - last) };
}

function requestLog(page) {
  return {
    mark: () => page.evaluate(() => window.__kalvixInvokes.log.length),
    since: (mark) => page.evaluate((m) => window.__kalvixInvokes.log.slice(m), mark),
    /** Waits for the screen to have asked for something since `mark`, then for quiet. */
    settled: async (mark) => {
      const deadline = Date.now() + 10_000;
      while (Date.now() < deadline && (await page.evaluate(() => window.__kalvixInvokes.log.length)) <= mark) {
        await new Promise((r) => setTimeout(r, 25));
      }
    },
    quiet: async () => {
      const deadline = Date.now() + 60_000;
      while (Date.now() < deadline) {
        if ((await page.evaluate(() => window.__kalvixInvokes.idleFor())) >= QUIET_MS) return;
        await new Promise((r) => setTimeout(r, 50));
      }
    },
  };
}

async function signIn(browser, server, module, enabled) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, deviceScaleFactor: 1 });
  await context.addInitScript(countInvokes);
  const page = await context.newPage();
  // The interface signs in to the first enabled module; the benchmark asks for the one it needs.
  // A module this installation has not enabled (the reports view on a clinic's file) is signed in
  // by the page alone: `login` only checks that the module is enabled. Later sign-ins (a switch of
  // module through the tiles) pass as the page sends them.
  let first = true;
  await page.route('**/invoke/login', (route) => {
    if (!first) return route.continue();
    first = false;
    return enabled.includes(module)
      ? route.continue({ postData: JSON.stringify({ username: module }) })
      : route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ username: module }) });
  });
  const requests = requestLog(page);
  await page.goto(server.url);
  await page.getByRole('navigation', { name: 'Main menu' }).waitFor({ timeout: 120_000 });
  await requests.quiet();
  return { context, page, requests, module };
}

/** Moves the session to another module as the staff does: its tile in the frame, then its dashboard. */
async function switchModule(session, module) {
  const { page, requests } = session;
  await page.locator('button.module-tile', { hasText: new RegExp(`^${moduleLabel(module)}`) }).click();
  await page.waitForFunction(
    (label) =>
      window.location.hash === '#/dashboard' &&
      document.querySelector('.module-tile--current .module-tile__label')?.textContent === label,
    moduleLabel(module),
    { timeout: 60_000 },
  );
  await requests.quiet();
  session.module = module;
}

const moduleLabel = (module) => module[0].toUpperCase() + module.slice(1);

async function openNeutral(page, requests) {
  await page.evaluate(() => (window.location.hash = '#/about'));
  await page.waitForFunction(() => window.location.hash === '#/about');
  await requests.quiet();
}

/**
 * Opens the screen once from wherever the session is, and answers the time to its data shown
 * (-1 when not shown within a minute) and the requests counted for it, once they have stopped.
 */
async function openOnce(session, screen, label, { onSamePage = false } = {}) {
  const { page, requests } = session;
  const mark = await requests.mark();
  let ms;
  let sent;
  if (screen.act) {
    // On the page the screen before left (a report's next tab), only the action is taken.
    if (!onSamePage) {
      await page.evaluate(watchInPage, { route: screen.route, shown: screen.before ?? 'true', timeoutMs: 60_000 });
      await page.evaluate(() => window.__kalvixShown);
      await requests.settled(mark);
      await requests.quiet();
      if (screen.prepare) {
        await screen.prepare(page);
        await requests.quiet();
      }
    }
    const actMark = await requests.mark();
    await page.evaluate(watchInPage, { route: null, shown: screen.shown, timeoutMs: 60_000 });
    await screen.act(page);
    ms = await page.evaluate(() => window.__kalvixShown);
    await requests.quiet();
    sent = await requests.since(actMark);
  } else {
    await page.evaluate(watchInPage, { route: screen.route, state: screen.state ?? null, shown: screen.shown, timeoutMs: 60_000 });
    ms = await page.evaluate(() => window.__kalvixShown);
    await requests.quiet();
    sent = await requests.since(mark);
  }
  if (process.env.KALVIX_SCREENS_DEBUG) {
    const counts = new Map();
    for (const r of await requests.since(mark)) counts.set(r, (counts.get(r) ?? 0) + 1);
    console.log(`  ${label}: ${ms.toFixed(1)} ms`, [...counts].map(([n, c]) => (c > 1 ? `${n} ×${c}` : n)).join(' '));
    const t = await page.evaluate((m) => window.__kalvixInvokes.timings.slice(m), mark);
    const t0 = t[0]?.started ?? 0;
    console.log('    ' + t.map((e) => `${e.name}@${(e.started - t0).toFixed(0)}+${(e.ms ?? -1).toFixed(0)}`).join(' '));
  }
  return { ms, sent };
}

async function timeScreen(session, screen, opts) {
  const { page, requests } = session;
  const samples = [];
  let counted = null;
  for (let run = 0; run < opts.runs; run++) {
    await openNeutral(page, requests);
    const { ms, sent } = await openOnce(session, screen, `run ${run}`);
    if (!counted) counted = sent;
    samples.push(ms);
    if (ms < 0) break;
  }
  if (opts.shots) {
    mkdirSync(opts.shots, { recursive: true });
    await page.screenshot({ path: path.join(opts.shots, `${screen.name.replace(/[^a-z0-9]+/gi, '-')}.png`) });
  }
  return { samples, requests: counted ?? [] };
}

/**
 * The working sequence: the screens in the table's order, round after round, in one browser
 * session, each opened from the one before; answers per screen its samples and the requests of
 * its first opening.
 */
async function timeSequence(browser, server, enabled, screens, rounds, pauseMs) {
  const daily = screens.filter((s) => !s.alone && enabled.includes(s.module));
  const out = new Map(daily.map((s) => [s, { samples: [], requests: null }]));
  if (daily.length === 0) return out;
  const session = await signIn(browser, server, daily[0].module, enabled);
  try {
    for (let round = 0; round < rounds; round++) {
      let before = null;
      for (const screen of daily) {
        const result = out.get(screen);
        if (result.failed) continue;
        if (session.module !== screen.module) await switchModule(session, screen.module);
        const onSamePage = !!screen.onSamePage && before?.route === screen.route;
        // A screen on the route the page already shows (the reports' first tab after their last,
        // when only they are timed) is opened again from a page of its own, as a user would.
        if (!onSamePage && before?.route === screen.route) await openNeutral(session.page, session.requests);
        let opened;
        try {
          opened = await openOnce(session, screen, `round ${round} ${screen.name}`, { onSamePage });
        } catch (err) {
          opened = { ms: -1, sent: [], error: err.message.split('\n')[0] };
        }
        before = opened.ms < 0 ? null : screen;
        result.samples.push(opened.ms);
        result.requests ??= opened.sent;
        // The screen is looked at before the next one is opened.
        await new Promise((resolve) => setTimeout(resolve, pauseMs));
        if (opened.ms < 0) {
          // Not shown: the screen is left out of the rounds that follow, and the session moves on
          // from a page of its own.
          result.failed = true;
          result.error = opened.error;
          await openNeutral(session.page, session.requests);
        }
      }
    }
  } finally {
    await session.context.close();
  }
  return out;
}

/**
 * Flat from one year to ten: the ten-year median at most half as much again as the one-year
 * median, with this much room for a machine's noise.
 */
const FLAT_RATIO = 1.5;
const FLAT_ROOM_MS = 50;

/**
 * One line of a table: the fastest, median and slowest opening, the requests and the verdict;
 * with `oneYear` (the same screen's result on a year's file) also that median and whether the
 * screen stays flat.
 */
function judge(screen, result, oneYear = null) {
  const counts = new Map();
  for (const r of result.requests ?? []) counts.set(r, (counts.get(r) ?? 0) + 1);
  const top = [...counts.entries()].sort((a, b) => b[1] - a[1])[0];
  const failedRun = result.samples.length === 0 || result.samples.some((s) => s < 0);
  const med = failedRun ? -1 : median(result.samples);
  const min = failedRun ? -1 : Math.min(...result.samples);
  const max = failedRun ? -1 : Math.max(...result.samples);
  const perRow = top && top[1] > SAME_COMMAND_LIMIT;
  const over = failedRun || med > LIMIT_MS;
  const yearMed = oneYear && !oneYear.samples.some((s) => s < 0) && oneYear.samples.length ? median(oneYear.samples) : null;
  const notFlat = !failedRun && yearMed !== null && med > FLAT_RATIO * yearMed + FLAT_ROOM_MS;
  const verdict = [
    failedRun ? `NOT SHOWN${result.error ? `: ${result.error}` : ''}` : over ? 'OVER 300 ms' : '',
    notFlat ? 'NOT FLAT' : '',
  ]
    .filter(Boolean)
    .join('  ');
  const fmt = (v) => (v === null ? '' : v < 0 ? '—' : `${v.toFixed(0)} ms`);
  console.log(
    `${screen.name.padEnd(50)} ${fmt(min).padStart(8)} ${fmt(med).padStart(8)} ${fmt(max).padStart(8)}` +
      `${oneYear ? fmt(yearMed).padStart(10) : ''} ${String((result.requests ?? []).length).padStart(9)}  ` +
      `${top ? `${top[0]} ×${top[1]}` : '—'}${perRow ? '  REQUEST PER ROW' : ''}${verdict ? `  ${verdict}` : ''}`,
  );
  return { screen, over, perRow, notFlat };
}

const tableHead = (compared) =>
  `${'screen'.padEnd(50)} ${'min'.padStart(8)} ${'median'.padStart(8)} ${'max'.padStart(8)}` +
  `${compared ? '1y median'.padStart(10) : ''} ${'requests'.padStart(9)}  most sent`;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
}

function lastMonthRange(today) {
  const [y, m] = today.split('-').map(Number);
  const first = new Date(Date.UTC(y, m - 2, 1));
  const last = new Date(Date.UTC(y, m - 1, 0));
  return { from: first.toISOString().slice(0, 10), to: last.toISOString().slice(0, 10) };
}

/**
 * Times the screens on one file: each alone, then in the working sequence, printing a line per
 * screen as each table ends. `oneYear`: the same measurement on a year's file, for the flatness
 * column and verdict. Answers the judged lines and the raw results, keyed "alone NAME" and
 * "sequence NAME".
 */
async function measure(browser, opts, db, mirrorDb, oneYear = null) {
  const started = Date.now();
  const server = await startServer(opts.bin, db);
  console.log(`kalvix-lite --serve on ${db} answered in ${Date.now() - started} ms`);
  let mirrorServer = null;
  try {
    await server.invoke('record_eula_acceptance', { eulaVersion: '1.0' });
    const enabled = await server.invoke('get_enabled_modules');
    // The reports computer's file, served by a second program when given.
    let mirrorEnabled = [];
    if (mirrorDb) {
      mirrorServer = await startServer(opts.bin, mirrorDb);
      await mirrorServer.invoke('record_eula_acceptance', { eulaVersion: '1.0' });
      mirrorEnabled = await mirrorServer.invoke('get_enabled_modules');
      console.log(`kalvix-lite --serve on ${mirrorDb} for the Reports view`);
    }
    const today = new Date().toISOString().slice(0, 10);
    // The product with the most batches received: the inventory's heaviest detail.
    const products = await server.invoke('list_inventory_products', { organizationId: null, facilityId: null, search: null, status: 'all' });
    // Among those in stock: the screens wait for its batches in stock and for the point of sale to
    // offer it (a product out of stock is shown there but cannot be chosen).
    const bestSeller = products
      .filter((p) => p.currentStock > 0)
      .reduce((a, b) => (b.batchCount > (a?.batchCount ?? -1) ? b : a), null);
    if (!bestSeller) throw new Error('the file has no pharmacy products in stock');
    const ctx = { today, lastMonth: lastMonthRange(today), bestSeller, productPrefix: bestSeller.name.slice(0, 4).toLowerCase() };
    console.log(`best-selling product: ${bestSeller.name} (${bestSeller.batchCount} batches); runs per screen: ${opts.runs}\n`);

    const screens = screenTable(ctx).filter((s) => !opts.only || s.name.includes(opts.only));
    const sessions = new Map();
    const judged = [];
    const raw = new Map();
    const line = (kind, screen, result) => {
      raw.set(`${kind} ${screen.name}`, result);
      judged.push(judge(screen, result, oneYear?.get(`${kind} ${screen.name}`) ?? null));
    };
    console.log(`each screen alone, opened ${opts.runs} times from a neutral page:\n${tableHead(!!oneYear)}`);
    for (const screen of screens) {
      const onMirror = screen.mirror && mirrorServer;
      const key = `${screen.module}${onMirror ? ' (reports file)' : ''}`;
      if (!sessions.has(key)) {
        for (const s of sessions.values()) await s.context.close();
        sessions.clear();
        sessions.set(
          key,
          onMirror
            ? await signIn(browser, mirrorServer, screen.module, mirrorEnabled)
            : await signIn(browser, server, screen.module, enabled),
        );
      }
      let result;
      try {
        result = await timeScreen(sessions.get(key), screen, opts);
      } catch (err) {
        result = { samples: [-1], requests: [], error: err.message.split('\n')[0] };
      }
      line('alone', screen, result);
    }
    for (const s of sessions.values()) await s.context.close();
    sessions.clear();
    // The same screens opened one after another, as a clinic's day goes.
    const sequence = await timeSequence(browser, server, enabled, screens, opts.runs, opts.pauseMs);
    if (sequence.size > 0) {
      console.log(
        `\nin a working sequence, ${opts.runs} round${opts.runs === 1 ? '' : 's'} of ${sequence.size} screens in one session, ` +
          `each opened from the one before, looked at for ${opts.pauseMs / 1000} s:\n${tableHead(!!oneYear)}`,
      );
      for (const [screen, result] of sequence) line('sequence', screen, result);
    }
    // What the program holds once the screens are drawn, and once it has been left alone a while.
    const heldNow = server.residentMb();
    await new Promise((resolve) => setTimeout(resolve, QUIET_MEMORY_MS));
    console.log(
      `\nkalvix-lite holds ${heldNow.toFixed(0)} MB after the screens, ` +
        `${server.residentMb().toFixed(0)} MB ${QUIET_MEMORY_MS / 1000} s later`,
    );
    return { judged, raw };
  } finally {
    await server.stop();
    await mirrorServer?.stop();
  }
}

async function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(`kalvix-bench screens: ${err.message}`);
    console.error(
      'Usage: kalvix-bench screens --db FILE [--one-year-db FILE] [--mirror-db FILE] [--bin PATH] [--runs N] [--only NAME] [--pause S] [--shots DIR]',
    );
    return 2;
  }
  const { chromium } = requireE2e('playwright-core');
  const CHROMIUM = process.env.KALVIX_CHROMIUM || '/usr/bin/chromium';
  const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--no-first-run', '--disable-sync', '--disable-quic'];

  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
  try {
    const judged = [];
    let oneYear = null;
    if (opts.oneYearDb) {
      // A year's file first: the ten-year figures are then set beside it.
      console.log('--- a year of history ---');
      const year = await measure(browser, opts, opts.oneYearDb, null);
      judged.push(...year.judged);
      oneYear = year.raw;
      console.log('\n--- the file timed ---');
    }
    judged.push(...(await measure(browser, opts, opts.db, opts.mirrorDb, oneYear)).judged);
    const bad = judged.filter((r) => r.over || r.perRow || r.notFlat);
    console.log(
      bad.length === 0
        ? `\nevery screen within ${LIMIT_MS} ms alone and in the sequence, none with a request per row` +
            (oneYear ? `, each as fast as on a year's file (at most ${FLAT_RATIO}x + ${FLAT_ROOM_MS} ms)` : '')
        : `\n${bad.length} figure(s) over ${LIMIT_MS} ms` +
            (oneYear ? ', slower than on a year\'s file' : '') +
            ' or with a request per row (alone and in the sequence counted apart)',
    );
    return bad.length === 0 ? 0 : 1;
  } finally {
    await browser.close().catch(() => {});
  }
}

main().then(
  (code) => process.exit(code),
  (err) => {
    console.error(`kalvix-bench screens: ${err.stack ?? err}`);
    process.exit(2);
  },
);

// Runs inside the desktop program's page (KALVIX_SMOKE_SCRIPT): drives the native bridge the
// way the interface does and reports what came back through window.__kalvixSmokeDone.
(async () => {
  const result = { checks: {}, errors: [] };
  const check = (name, ok, detail) => {
    result.checks[name] = ok ? true : { failed: detail === undefined ? null : detail };
  };
  const settle = async (promise) => {
    try {
      return { ok: true, value: await promise };
    } catch (err) {
      return { ok: false, error: err };
    }
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    const native = window.__KALVIX_NATIVE__;
    check('bridge present', !!native && typeof native.invoke === 'function');
    check('served from the app scheme', location.origin === 'kalvix://app', location.href);

    // The embedded interface renders into #root (within a minute: a busy machine is slow).
    let rendered = false;
    for (let i = 0; i < 600 && !rendered; i += 1) {
      const root = document.getElementById('root');
      rendered = !!root && root.childElementCount > 0;
      if (!rendered) await sleep(100);
    }
    check('interface rendered', rendered);

    // A pooled command round-trips through the run time and back to the page.
    const status = await settle(native.invoke('get_database_status', {}));
    check('command answers', status.ok && status.value && status.value.connected === true, status);

    // A main-thread command answers inline.
    const period = await settle(native.invoke('resolve_report_period_range', { period: 'today' }));
    check('main-thread command answers', period.ok && typeof period.value === 'object', period);

    // Error texts reach the page unchanged, as plain strings.
    const missing = await settle(native.invoke('nope', {}));
    check('unknown command text', !missing.ok && missing.error === 'Command nope not found', missing);
    const cased = await settle(native.invoke('Get_database_status', {}));
    check('names are case-sensitive', !cased.ok && cased.error === 'Command Get_database_status not found', cased);

    // Two commands sent together both answer with their own result.
    const [a, b] = await Promise.all([
      settle(native.invoke('get_database_status', {})),
      settle(native.invoke('nope', {})),
    ]);
    check('concurrent answers', a.ok && !b.ok && b.error === 'Command nope not found', { a, b });

    // Host operations.
    const version = await settle(native.host('app_version', {}));
    check('host app_version', version.ok && version.value === '1.7.3', version);
    const badUrl = await settle(native.host('open_url', { url: 'file:///etc/passwd' }));
    check('opener refuses non-https', !badUrl.ok && badUrl.error === 'Only https addresses can be opened.', badUrl);
    const unknownOp = await settle(native.host('format_disk', {}));
    check('unknown host op refused', !unknownOp.ok, unknownOp);

    // A message without the bridge's credentials is refused: it never gets an answer.
    const handler = window.webkit.messageHandlers.kalvix;
    const forgedSettle = window.__kalvixBridgeSettle;
    handler.postMessage(JSON.stringify({ token: 'forged', id: 'forged:1', kind: 'invoke', name: 'get_database_status', args: {} }));
    handler.postMessage(JSON.stringify({ id: 'forged:2', kind: 'host', name: 'exit', args: {} }));
    // A later genuine call still answers (the window takes messages in order, so the refusals
    // are logged by then); smoke.sh checks they were and that the forged exit did not end the
    // program.
    const after = await settle(native.invoke('get_database_status', {}));
    check('forged messages refused', after.ok && typeof forgedSettle === 'function', after);

    // alert returns at once (undefined) while the native dialog shows the text. The test run
    // answers a dialog 200 ms after showing it, so an alert that waited for its dialog would
    // take that long every time; the quickest of three calls is not slowed by a busy machine.
    const took = [];
    let alerted;
    for (let i = 0; i < 3; i += 1) {
      const t0 = performance.now();
      alerted = window.alert('Hello from the smoke test');
      took.push(performance.now() - t0);
    }
    check('alert returns at once', alerted === undefined && Math.min(...took) < 200, { alerted, took });

    // confirm returns a Promise of the user's answer.
    window.__kalvixSmokeAnswer(false);
    const no = window.confirm('Proceed with no?');
    check('confirm returns a promise', no instanceof Promise);
    check('confirm resolves to no', (await no) === false);
    window.__kalvixSmokeAnswer(true);
    check('confirm resolves to yes', (await window.confirm('Proceed with yes?')) === true);

    // The bridge cannot be replaced by page code.
    try {
      window.__KALVIX_NATIVE__ = null;
    } catch (err) {
      // strict-mode pages throw; either way it must stay
    }
    check('bridge is fixed', window.__KALVIX_NATIVE__ === native);

    // Local storage is available to the interface (smoke.sh checks it survives a restart).
    localStorage.setItem('kalvix-lite:smoke', 'kept');
    check('local storage', localStorage.getItem('kalvix-lite:smoke') === 'kept');

    // Navigation to another origin is not loaded in the view: an https address goes to the
    // default browser (a script run by the test counts as a user's action), anything else is
    // dropped. The pauses are what is shown: the page stays where it was meanwhile (and the
    // window's refusals, which the page cannot see, are in its log for smoke.sh).
    const before = location.href;
    location.href = 'http://example.com/';
    await sleep(300);
    location.href = 'https://example.com/';
    await sleep(300);
    check('foreign navigation refused', location.href === before, location.href);
    const opened = await settle(native.host('open_url', { url: 'https://example.com/help' }));
    check('opener opens https', opened.ok && opened.value === null, opened);
  } catch (err) {
    result.errors.push(String(err && err.stack ? err.stack : err));
  }
  result.ok = result.errors.length === 0 && Object.values(result.checks).every((v) => v === true);
  // The report ends the run: a moment first for what the page cannot see and smoke.sh reads
  // after the program has ended (the window's log, the stored page data).
  await new Promise((r) => setTimeout(r, 500));
  window.__kalvixSmokeDone(result);
})();

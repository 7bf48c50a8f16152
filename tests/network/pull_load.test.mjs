// A pharmacy client pulling thousands of registered patients from the reception host while its
// counter keeps selling: every sale is saved while the pull applies, a pull asked for by hand
// beside the background loop's waits for it and answers its outcome, and a pull cut off half-way
// is made whole by the next. The client reaches the host through a stand-in link on another
// Tailnet address that counts the requests and can answer slowly. Runs inside the network
// namespace that run.sh prepares (100.101.1.1 host, 100.101.1.2 client, 100.101.1.5 the link).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { WAIT_MS, eventually, runSql, startServer } from '../e2e/lib/app.mjs';
import { stockBatch } from './lib/stock.mjs';
import { fakeTailscale, forwardRequest } from './lib/tailnet.mjs';

const HOST_IP = '100.101.1.1';
const CLIENT_IP = '100.101.1.2';
const LINK_IP = '100.101.1.5';
const PORT = 47831;
const LINK_URL = `http://${LINK_IP}:${PORT}`;
const CASH = '019f05ad-c2f4-7c3b-b37e-005655c479e2';
// Patients the host registers before each pull: enough that applying them takes the client
// seconds, few enough to keep the suite quick.
const PATIENTS = 4000;
// What a save that waits for the database's write lock gives up after (the pool's busy time).
const BUSY_TIMEOUT_MS = 5000;

const sql = runSql;

/** A link to the host on LINK_IP: forwards every request, counts them by path, and holds each
 * answer of the patients route for `slowMs` when asked to (a slow link). */
function startLink() {
  const counts = new Map();
  let slowMs = 0;
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, LINK_URL).pathname;
    counts.set(path, (counts.get(path) ?? 0) + 1);
    forwardRequest(req, res, { host: HOST_IP, port: PORT, localAddress: LINK_IP }, (send) => {
      if (path === '/sync/patients' && slowMs > 0) setTimeout(send, slowMs);
      else send();
    });
  });
  return new Promise((resolve) => {
    server.listen(PORT, LINK_IP, () =>
      resolve({
        count: (path) => counts.get(path) ?? 0,
        reset: () => counts.clear(),
        slow: (ms) => (slowMs = ms),
        close: () => new Promise((done) => server.close(done)),
      }),
    );
  });
}

/** `count` new patients imported at the host's reception, named after `tag`. */
async function importPatients(host, tag, count) {
  const rows = Array.from({ length: count }, (_, i) => ({
    name: `${tag} Patient ${i}`,
    phone: `9${String(800000000 + i).padStart(9, '0')}`,
    age: 20 + (i % 60),
    sex: i % 2 ? 'M' : 'F',
  }));
  const answer = await host.invoke('import_patients_csv', { rows });
  assert.equal(answer.imported, count);
}

/** Every registered patient of an installation, one line each, in id order. */
function registered(dbPath) {
  return execFileSync(
    'sqlite3',
    [
      '-cmd',
      `.timeout ${WAIT_MS}`,
      dbPath,
      "SELECT id || '|' || mrn || '|' || name || '|' || COALESCE(updated_at, created_at) FROM patients " +
        "WHERE record_type = 'registered' ORDER BY id",
    ],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 },
  );
}

function patientCursor(dbPath) {
  return sql(dbPath, "SELECT last_pulled_at FROM lan_sync_cursors WHERE entity_name = 'patients'");
}

/** Sells one unit every 100 ms on `app` until stopped; each sale is timed. */
function startSelling(app, batchId) {
  const line = { batchId, quantity: 1, unitPrice: 50, gstPercent: 12, taxAmount: 6, lineTotal: 56 };
  const sales = [];
  let stopped = false;
  const done = (async () => {
    while (!stopped) {
      const started = Date.now();
      let error = null;
      try {
        await app.invoke('save_sale', {
          patientId: null, mrnOverride: null, doctorId: null, doctorName: 'Dr. Meera Rao',
          grossAmount: 50, discountAmount: 0, taxAmount: 6, netAmount: 56,
          items: [line],
          payments: [{ paymentModeId: CASH, amount: 56, payerName: null, referenceNumber: null, settlementStatus: null, depositId: null }],
          organizationId: null, facilityId: null, createdBy: 'counter',
        });
      } catch (err) {
        error = err.message;
      }
      const ended = Date.now();
      sales.push({ started, ended, ms: ended - started, error });
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, 100 - (ended - started))));
    }
  })();
  return {
    async stop() {
      stopped = true;
      await done;
      return sales;
    },
  };
}

describe('a pull of thousands of patients beside the counter', () => {
  let host;
  let client;
  let link;
  let hostTailscale;
  let clientTailscale;
  let batchId;
  const clientConfig = { input: { moduleName: 'pharmacy', hostUrl: LINK_URL, pollIntervalSeconds: 3600 } };

  before(async () => {
    hostTailscale = fakeTailscale(HOST_IP, 'reception-desk');
    clientTailscale = fakeTailscale(CLIENT_IP, 'pharmacy-counter');
    host = await startServer({ env: hostTailscale.env });
    client = await startServer({ env: clientTailscale.env });
    link = await startLink();
    await host.invoke('setup_installation_modules', { modules: ['reception'] });
    await client.invoke('setup_installation_modules', { modules: ['pharmacy'] });
    assert.equal((await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } })).lastError, null);
    batchId = await stockBatch(client, { name: 'Paracetamol 500mg', batchNumber: 'PCM-01', quantity: 100000, expiryDate: '2029-06-30', totalAmount: 300000 });
  });

  after(async () => {
    await client?.stop();
    await host?.stop();
    await link?.close();
    hostTailscale?.remove();
    clientTailscale?.remove();
  });

  test("a new computer's first pull lets every sale at its counter be saved", async () => {
    await importPatients(host, 'First', PATIENTS);
    const selling = startSelling(client, batchId);
    const pullStarted = Date.now();
    // Configuring the client starts its background loop, which pulls at once.
    await client.invoke('save_lan_sync_config', clientConfig);
    const status = await eventually('the first pull', async () => {
      const s = await client.invoke('get_lan_sync_status');
      return s.lastSyncAt || s.lastError ? s : null;
    });
    const pullEnded = Date.now();
    const sales = await selling.stop();

    assert.equal(status.lastError, null);
    const refused = sales.filter((s) => s.error);
    assert.deepEqual(refused.map((s) => s.error), [], 'no sale is refused during the pull');
    const during = sales.filter((s) => s.started < pullEnded && s.ended > pullStarted);
    const longest = Math.max(...during.map((s) => s.ms));
    console.log(
      `# first pull of ${PATIENTS} patients: ${pullEnded - pullStarted} ms; ${during.length} sales ` +
        `during it, the longest took ${longest} ms`,
    );
    assert.ok(during.length > 0, 'sales were made while the pull ran');
    // Held to what refuses a save, the busy time, not to a speed of this machine.
    assert.ok(longest < BUSY_TIMEOUT_MS, `a sale waited ${longest} ms`);
    assert.equal(Number(sql(client.dbPath, 'SELECT count(*) FROM sales')), sales.length);
    assert.equal(registered(client.dbPath), registered(host.dbPath));
  });

  test("a pull asked for by hand beside the loop's waits for it and answers its outcome", async () => {
    await importPatients(host, 'Second', PATIENTS);
    link.reset();
    // A slow link keeps the loop's pull running while the hand-made ones are asked for.
    link.slow(1500);
    try {
      // Saving the settings again restarts the loop, which pulls at once.
      await client.invoke('save_lan_sync_config', clientConfig);
      const [first, second] = await Promise.all([client.invoke('sync_lan_now'), client.invoke('sync_lan_now')]);
      for (const s of [first, second]) {
        assert.equal(s.lastError, null);
        assert.notEqual(s.lastSyncAt, null);
      }
      assert.equal(first.lastSyncAt, second.lastSyncAt, 'both answer the outcome of one pull');
      assert.equal(first.patientCursor, second.patientCursor);
    } finally {
      link.slow(0);
    }
    assert.equal(link.count('/sync/patients'), 1, 'one pull asked the host');
    assert.equal(link.count('/sync/doctors'), 1);
    const status = await client.invoke('get_lan_sync_status');
    assert.equal(status.lastError, null);
    assert.equal(registered(client.dbPath), registered(host.dbPath));
    assert.equal(
      sql(client.dbPath, "SELECT count(*) = count(DISTINCT mrn) FROM patients WHERE record_type = 'registered'"),
      '1',
    );
  });

  test('a pull cut off half-way is applied whole by the next one', async () => {
    const held = Number(sql(client.dbPath, "SELECT count(*) FROM patients WHERE record_type = 'registered'"));
    const cursorBefore = patientCursor(client.dbPath);
    await importPatients(host, 'Third', PATIENTS);
    const pulling = client.invoke('sync_lan_now').catch(() => null);
    // Killed once a part of the answer is in.
    await eventually(
      'a part of the pull applied',
      () => Number(sql(client.dbPath, "SELECT count(*) FROM patients WHERE record_type = 'registered'")) > held,
      { every: 5 },
    );
    client.proc.kill('SIGKILL');
    await client.exited;
    await pulling;
    const kept = Number(sql(client.dbPath, "SELECT count(*) FROM patients WHERE record_type = 'registered'"));
    console.log(`# the pull was cut off with ${kept - held} of ${PATIENTS} new patients applied`);
    assert.ok(kept < held + PATIENTS, 'cut off before its end');
    assert.equal(patientCursor(client.dbPath), cursorBefore, 'the cursor waits for the whole answer');

    // The same computer starts again; its loop and a pull by hand bring the rest.
    const { tmpDir, dbPath } = client;
    client = await startServer({ tmpDir, dbPath, env: clientTailscale.env });
    try {
      assert.equal((await client.invoke('sync_lan_now')).lastError, null);
      assert.equal(registered(client.dbPath), registered(host.dbPath));
      assert.notEqual(patientCursor(client.dbPath), cursorBefore);
    } finally {
      await client.stop();
      client = null;
      rmSync(tmpDir, { recursive: true, force: true });
    }
  });
});

// What a client applies from its host's answers: an answer whose `syncThrough` is not a time
// loses nothing (a stand-in host answers one, then the real host brings everything), and an
// answer fetched earlier but applied later puts back no older copy (two programs on one client
// file, the first one's answer held back by a slow link). The client reaches the host through a
// link on another Tailnet address that forwards every request, answers as a stand-in host when
// told to, and can hold back the next answer of a route. Runs inside the network namespace that
// run.sh prepares (100.101.1.1 host, 100.101.1.2 client, 100.101.1.5 the link).
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, runSql, startServer } from '../e2e/lib/app.mjs';
import { fakeTailscale, forwardRequest } from './lib/tailnet.mjs';

const HOST_IP = '100.101.1.1';
const CLIENT_IP = '100.101.1.2';
const LINK_IP = '100.101.1.5';
const PORT = 47831;
const LINK_URL = `http://${LINK_IP}:${PORT}`;

/** The link: forwards to the host, or answers as a stand-in host whose every answer carries
 * `syncThrough`; the next answer of a route can be held back (fetched from the host at once,
 * passed on only when released), or passed on with another `syncThrough` in place of the host's
 * (a stand-in that answers once with the host's rows). */
function startLink() {
  let standIn = null;
  let holding = null; // { path, answer: Promise resolved once fetched, release }
  let rewriting = null; // { path, syncThrough }
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, LINK_URL).pathname;
    if (rewriting && rewriting.path === path) {
      const { syncThrough } = rewriting;
      rewriting = null;
      forwardRequest(req, res, { host: HOST_IP, port: PORT, localAddress: LINK_IP }, (send) => {
        const write = res.writeHead.bind(res);
        const end = res.end.bind(res);
        res.writeHead = (status, headers) => {
          const { 'content-length': _, ...rest } = headers;
          return write(status, rest);
        };
        res.end = (body) => {
          const answer = JSON.parse(body.toString('utf8'));
          answer.syncThrough = syncThrough;
          return end(JSON.stringify(answer));
        };
        send();
      });
      return;
    }
    if (standIn !== null) {
      const body =
        path === '/sync/patients'
          ? { syncThrough: standIn, patients: [] }
          : { syncThrough: standIn, specialities: [], designations: [], medicalCouncils: [], doctors: [] };
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(body));
      return;
    }
    const hold = holding && holding.path === path && !holding.taken ? holding : null;
    if (hold) hold.taken = true;
    forwardRequest(req, res, { host: HOST_IP, port: PORT, localAddress: LINK_IP }, (send) => {
      if (!hold) return send();
      hold.fetched();
      hold.released.then(send);
    });
  });
  return new Promise((resolve) => {
    server.listen(PORT, LINK_IP, () =>
      resolve({
        standIn: (syncThrough) => (standIn = syncThrough),
        /** The next answer of `path` is the host's with `syncThrough` in place of its own. */
        rewriteNext: (path, syncThrough) => (rewriting = { path, syncThrough }),
        forward: () => (standIn = null),
        /** Holds the next answer of `path`; resolves once the host's answer is in the link. */
        holdNext(path) {
          let fetched;
          let release;
          const wasFetched = new Promise((r) => (fetched = r));
          const released = new Promise((r) => (release = r));
          holding = { path, fetched, released, taken: false };
          return { wasFetched, release: () => { release(); holding = null; } };
        },
        close: () => new Promise((done) => server.close(done)),
      }),
    );
  });
}

describe("what a client applies of its host's answers", () => {
  let host;
  let client;
  let second;
  let link;
  let hostTailscale;
  let clientTailscale;
  let phone = 98480_10000;
  const config = { input: { moduleName: 'pharmacy', hostUrl: LINK_URL, pollIntervalSeconds: 3600 } };
  const register = (name) => host.invoke('save_patient', { id: null, name, phone: String(phone++) });
  const held = (sql) => runSql(client.dbPath, sql);
  const patientCursor = () => held("SELECT last_pulled_at FROM lan_sync_cursors WHERE entity_name = 'patients'");

  before(async () => {
    hostTailscale = fakeTailscale(HOST_IP, 'reception-desk');
    clientTailscale = fakeTailscale(CLIENT_IP, 'pharmacy-counter');
    host = await startServer({ env: hostTailscale.env });
    client = await startServer({ env: clientTailscale.env });
    link = await startLink();
    await host.invoke('setup_installation_modules', { modules: ['reception'] });
    await client.invoke('setup_installation_modules', { modules: ['pharmacy'] });
    assert.equal((await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } })).lastError, null);
    await eventually('the host serving', async () => (await fetch(`http://${HOST_IP}:${PORT}/health`).catch(() => null))?.status === 200);
    await client.invoke('save_lan_sync_config', config);
    // The loop's first pull, which a refresh waits for.
    assert.equal((await client.invoke('sync_lan_now')).lastError, null);
  });

  after(async () => {
    await second?.stop();
    await client?.stop();
    await host?.stop();
    await link?.close();
    hostTailscale?.remove();
    clientTailscale?.remove();
  });

  for (const notATime of ['garbage', '2263-01-01T00:00:00.000Z']) {
    test(`an answer whose syncThrough is ${JSON.stringify(notATime)} is refused, and the real host's next answer brings everything`, async () => {
      const patients = [];
      for (let i = 0; i < 6; ++i) patients.push(await register(`Registered Before ${notATime} ${i}`));
      const cursor = patientCursor();

      link.standIn(notATime);
      let refused;
      try {
        refused = await client.invoke('sync_lan_now').then(() => null, (err) => err.message);
      } finally {
        link.forward();
      }
      const why = `Invalid patient sync response: its syncThrough ${JSON.stringify(notATime)} is not a time this computer can keep`;
      assert.equal(refused, why);
      assert.equal((await client.invoke('get_lan_sync_status')).lastError, why, 'the status says why');
      assert.equal(patientCursor(), cursor, 'the cursor stays');

      assert.equal((await client.invoke('sync_lan_now')).lastError, null);
      for (const p of patients) {
        assert.equal((await client.invoke('get_patient', { patientId: p.id })).name, p.name);
      }
    });
  }

  test('an answer whose syncThrough lies in the year 2200 is applied but not kept as the cursor: the next changes arrive with the next pull', async () => {
    const asha = await register('Asha Before 2200');
    const cursor = patientCursor();
    link.rewriteNext('/sync/patients', '2200-01-01T00:00:00.000Z');
    const from = client.stderr().length;
    assert.equal((await client.invoke('sync_lan_now')).lastError, null);
    assert.equal((await client.invoke('get_patient', { patientId: asha.id })).name, 'Asha Before 2200');
    assert.equal(patientCursor(), cursor, 'the cursor stays');
    assert.match(
      client.stderr().slice(from),
      /LAN sync of patients: the source's syncThrough 2200-01-01T00:00:00.000Z lies ahead of this computer's clock by more than 48 hours; its rows are applied and the cursor stays at /,
    );

    const ravi = await register('Ravi After 2200');
    await host.invoke('save_patient', { id: asha.id, name: 'Asha Kumari After 2200', phone: asha.phone });
    assert.equal((await client.invoke('sync_lan_now')).lastError, null);
    assert.equal((await client.invoke('get_patient', { patientId: ravi.id })).name, 'Ravi After 2200');
    assert.equal((await client.invoke('get_patient', { patientId: asha.id })).name, 'Asha Kumari After 2200');
    assert.ok(patientCursor() > cursor && patientCursor() < '2200', patientCursor());
  });

  test('two programs on one client file: an answer fetched earlier but applied later puts back no older copy', async () => {
    // A second program on the client's file (a second window beside the desktop program), with
    // its own pull loop; its first pull is done before the cases begin.
    const secondDir = mkdtempSync(join(tmpdir(), 'kalvix-second-'));
    second = await startServer({ tmpDir: secondDir, dbPath: client.dbPath, env: clientTailscale.env });
    try {
      assert.equal((await second.invoke('sync_lan_now')).lastError, null);
      const asha = await register('Asha');
      const cardio = await host.invoke('save_speciality_lookup', { name: 'Cardiology' });
      const mehta = await host.invoke('save_doctor', { id: null, name: 'Dr Mehta', registrationNumber: 'KMC-1', specialityId: cardio.id });
      assert.equal((await client.invoke('sync_lan_now')).lastError, null);

      const cases = [
        {
          route: '/sync/patients',
          edit: () => host.invoke('save_patient', { id: asha.id, name: 'Asha Kumari', phone: '9848012345' }),
          sql: `SELECT name FROM patients WHERE id = '${asha.id}'`,
          newer: 'Asha Kumari',
        },
        {
          route: '/sync/doctors',
          edit: () =>
            host.invoke('save_doctor', { id: mehta.id, name: 'Dr Mehta', registrationNumber: 'KMC-2', specialityId: cardio.id }),
          sql: `SELECT registration_number FROM doctors WHERE id = '${mehta.id}'`,
          newer: 'KMC-2',
        },
      ];
      for (const c of cases) {
        // The first program's answer is fetched from the host, then held back on the link.
        const hold = link.holdNext(c.route);
        const slow = client.invoke('sync_lan_now');
        await hold.wasFetched;
        // Changed on the host after it; the second program pulls the change at once.
        await c.edit();
        assert.equal((await second.invoke('sync_lan_now')).lastError, null);
        assert.equal(held(c.sql), c.newer, `${c.route}: the second program applied the change`);
        hold.release();
        assert.equal((await slow).lastError, null);
        assert.equal(held(c.sql), c.newer, `${c.route}: the older answer applied after it left the change`);
      }
      // The next pull of either finds the same.
      assert.equal((await client.invoke('sync_lan_now')).lastError, null);
      for (const c of cases) assert.equal(held(c.sql), c.newer);
    } finally {
      await second.stop();
      second = null;
      rmSync(secondDir, { recursive: true, force: true });
    }
  });
});

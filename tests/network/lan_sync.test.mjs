// Two installations over the Tailnet: the reception host serves registered patients and doctors
// on its Tailscale address, the pharmacy client pulls them and refuses to edit them, and the
// host's server refuses what does not come from the Tailnet. Runs inside the network namespace
// that run.sh prepares (100.101.1.1 host, 100.101.1.2 client, 10.20.30.40 off the Tailnet).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { runSql, startServer } from '../e2e/lib/app.mjs';
import { askWith, fakeTailscale, holdConnections, rawRequest } from './lib/tailnet.mjs';

const HOST_IP = '100.101.1.1';
const CLIENT_IP = '100.101.1.2';
const OUTSIDE_IP = '10.20.30.40';
const DEVICE_IP = '100.101.1.5';
const HOST_URL = `http://${HOST_IP}:47831`;
// The sync server's limits (`sync::SyncServerLimits`) and the Tailscale client's, which the tests
// below hold them to.
const REQUEST_TIME_MS = 10_000; // a whole request, from the connection's start
const TAILSCALE_TIME_MS = 4_000; // an answer of the `tailscale` program
const GUARD =
  'Registered patients and doctors are managed on the reception host. Refresh LAN sync to receive changes.';

const sql = runSql;

async function health() {
  const res = await fetch(`${HOST_URL}/health`);
  return { status: res.status, body: await res.text() };
}

describe('installation sync over the Tailnet', () => {
  let host;
  let client;
  let hostTailscale;
  let clientTailscale;

  before(async () => {
    hostTailscale = fakeTailscale(HOST_IP, 'reception-desk');
    clientTailscale = fakeTailscale(CLIENT_IP, 'pharmacy-counter');
    host = await startServer({ env: hostTailscale.env });
    client = await startServer({ env: clientTailscale.env });
    await host.invoke('setup_installation_modules', { modules: ['reception'] });
    await client.invoke('setup_installation_modules', { modules: ['pharmacy'] });
  });

  after(async () => {
    await client?.stop();
    await host?.stop();
    hostTailscale?.remove();
    clientTailscale?.remove();
  });

  test('the reception host serves on its Tailscale address once configured', async () => {
    const status = await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
    assert.equal(status.machineRole, 'host');
    assert.equal(status.configured, true);
    assert.equal(status.endpoint, HOST_URL);
    assert.equal(status.tailscaleUrl, HOST_URL);
    assert.equal(status.lastError, null);
    assert.deepEqual(await health(), { status: 200, body: '{"ok":true,"service":"kalvix-lite-lan-sync"}' });
    // Only the Tailscale address: nothing answers on this computer's other addresses.
    await assert.rejects(fetch(`http://${OUTSIDE_IP}:47831/health`));
    await assert.rejects(fetch('http://127.0.0.1:47831/health'));
  });

  test('the client pulls registered patients and doctors, then edits made on the host', async () => {
    const asha = await host.invoke('save_patient', { id: null, name: 'Asha Kumari', phone: '98480 12345', age: 34, sex: 'F' });
    const ravi = await host.invoke('save_patient', { id: null, name: 'Ravi Shankar', phone: '98480 55555' });
    const cardio = await host.invoke('save_speciality_lookup', { name: 'Cardiology' });
    await host.invoke('save_doctor', {
      id: null,
      name: 'Dr Meera Iyer',
      registrationNumber: 'KMC-4411',
      specialityId: cardio.id,
    });

    let status = await client.invoke('save_lan_sync_config', {
      input: { moduleName: 'pharmacy', hostUrl: ` ${HOST_URL}/ `, pollIntervalSeconds: 3600 },
    });
    assert.equal(status.machineRole, 'client');
    assert.equal(status.hostUrl, HOST_URL);
    assert.equal(status.configured, true);

    status = await client.invoke('sync_lan_now');
    assert.equal(status.lastError, null);
    assert.notEqual(status.lastSyncAt, null);
    assert.notEqual(status.patientCursor, '1970-01-01T00:00:00.000Z');
    const pulled = await client.invoke('list_patients', {});
    assert.deepEqual(
      pulled.map((p) => [p.mrn, p.name, p.recordType]).sort(),
      [
        [asha.mrn, 'Asha Kumari', 'registered'],
        [ravi.mrn, 'Ravi Shankar', 'registered'],
      ].sort(),
    );
    const doctors = await client.invoke('list_doctors', {});
    assert.equal(doctors.length, 1);
    assert.equal(doctors[0].name, 'Dr Meera Iyer');
    assert.equal(doctors[0].specialityName, 'Cardiology');

    await host.invoke('save_patient', { id: asha.id, name: 'Asha K. Menon', phone: '98480 12345', age: 35, sex: 'F' });
    await client.invoke('sync_lan_now');
    const edited = await client.invoke('get_patient', { patientId: asha.id });
    assert.equal(edited.name, 'Asha K. Menon');
    assert.equal(edited.age, 35);
  });

  test('patients created at any time, even by a wrong clock, reach the client', async () => {
    // A reception computer whose clock was wrong once: rows created in 2300, in 1600 and at a
    // time that is no time at all, edited since, among ordinary ones.
    await host.invoke('save_patient', { id: null, name: 'Before The Odd Ones', phone: '98480 10001' });
    sql(
      host.dbPath,
      `INSERT INTO patients (id, mrn, name, legal_name, phone, created_at, updated_at) VALUES
         ('clock-2300', 'P-900001', 'Clock Ahead', 'Clock Ahead', '9848020001', '2300-01-01T00:00:00.000Z',
          strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
         ('clock-1600', 'P-900002', 'Clock Behind', 'Clock Behind', '9848020002', '1600-01-01T00:00:00.000Z',
          strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
         ('clock-none', 'P-900003', 'Clock Garbled', 'Clock Garbled', '9848020003', '13/01/2026 9:00',
          strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))`,
    );
    await host.invoke('save_patient', { id: null, name: 'After The Odd Ones', phone: '98480 10002' });

    const status = await client.invoke('sync_lan_now');
    assert.equal(status.lastError, null);
    const names = (await client.invoke('list_patients', { search: 'Odd Ones' })).map((p) => p.name).sort();
    assert.deepEqual(names, ['After The Odd Ones', 'Before The Odd Ones']);
    const clocks = await client.invoke('list_patients', { search: 'Clock' });
    // Newest first: the one from 2300 heads the list, the one from 1600 ends it.
    assert.deepEqual(
      clocks.map((p) => p.name),
      ['Clock Ahead', 'Clock Garbled', 'Clock Behind'],
    );
  });

  test('the client refuses to edit registered patients and doctors', async () => {
    await assert.rejects(client.invoke('save_patient', { id: null, name: 'New Person', phone: '1' }), { message: GUARD });
    await assert.rejects(
      client.invoke('save_doctor', { id: null, name: 'Dr New', registrationNumber: 'X-1' }),
      { message: GUARD },
    );
    await assert.rejects(client.invoke('save_speciality_lookup', { name: 'ENT' }), { message: GUARD });
  });

  test('the host refuses a peer outside the Tailnet and a request not addressed to it', async () => {
    const outside = await rawRequest({
      localAddress: OUTSIDE_IP,
      request: `GET /sync/patients HTTP/1.1\r\nHost: ${HOST_IP}:47831\r\nConnection: close\r\n\r\n`,
    });
    assert.match(outside.data, /^HTTP\/1\.1 403 Forbidden\r\n/);
    assert.doesNotMatch(outside.data, /Asha|patients/);

    // A page of another site, rebound to the host's address, names that site as Host.
    const rebound = await rawRequest({
      localAddress: CLIENT_IP,
      request: 'GET /sync/patients HTTP/1.1\r\nHost: attacker.example:47831\r\nConnection: close\r\n\r\n',
    });
    assert.match(rebound.data, /^HTTP\/1\.1 403 Forbidden\r\n/);
    assert.doesNotMatch(rebound.data, /Asha/);

    // The Tailnet's own names pass.
    const named = await rawRequest({
      localAddress: CLIENT_IP,
      request: 'GET /health HTTP/1.1\r\nHost: reception-desk.tail0a1b2c.ts.net:47831\r\nConnection: close\r\n\r\n',
    });
    assert.match(named.data, /^HTTP\/1\.1 200 OK\r\n/);
  });

  test('requests are held to size and time limits', async () => {
    const huge = await rawRequest({
      localAddress: CLIENT_IP,
      request: `GET /health HTTP/1.1\r\nHost: ${HOST_IP}\r\nX-Filler: ${'a'.repeat(6000)}\r\nX-More: ${'b'.repeat(6000)}\r\nX-Most: ${'c'.repeat(6000)}\r\n\r\n`,
    });
    assert.equal(huge.closed, true);
    assert.doesNotMatch(huge.data, /200 OK/);

    // A request that never finishes is dropped at the request time limit, not kept on.
    const slow = await rawRequest({ localAddress: CLIENT_IP, request: 'GET /health HTTP/1.1\r\nHost: 1' });
    assert.equal(slow.closed, true, 'the server kept a request open that never ended');
    assert.ok(slow.ms >= REQUEST_TIME_MS - 1000 && slow.ms < 2 * REQUEST_TIME_MS, `closed after ${slow.ms} ms`);
    assert.equal((await health()).status, 200);
  });

  test('one device holding many silent connections shuts no other peer out', async () => {
    const held = await holdConnections({ localAddress: DEVICE_IP, count: 128 });
    try {
      const health = await rawRequest({
        localAddress: CLIENT_IP,
        request: `GET /health HTTP/1.1\r\nHost: ${HOST_IP}:47831\r\nConnection: close\r\n\r\n`,
      });
      assert.match(health.data, /^HTTP\/1\.1 200 OK\r\n/);
      console.log(`# /health beside 128 silent connections of another device: ${health.ms} ms`);
      // Answered while the device still held its share: none of its connections had to reach
      // the request time limit first, however long a busy machine took.
      assert.ok(held.some((s) => !s.destroyed), `answered after ${health.ms} ms, once every held connection was dropped`);
      assert.equal((await client.invoke('sync_lan_now')).lastError, null);
      // The device itself has only its share open: one more is not served.
      const more = await rawRequest({
        localAddress: DEVICE_IP,
        request: `GET /health HTTP/1.1\r\nHost: ${HOST_IP}:47831\r\nConnection: close\r\n\r\n`,
        waitMs: 3000,
      });
      assert.doesNotMatch(more.data, /200 OK/);
    } finally {
      held.forEach((s) => s.destroy());
    }
  });

  test('a route asked for with another method is answered 405 with the methods it takes', async () => {
    for (const path of ['/health', '/sync/patients', '/sync/doctors?since=2026-01-01T00:00:00.000Z']) {
      for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS']) {
        const head = await askWith({ method, path, localAddress: CLIENT_IP });
        assert.match(head, /^HTTP\/1\.1 405 Method Not Allowed\r\n/, `${method} ${path}`);
        assert.match(head, /\r\nAllow: GET, HEAD(\r\n|$)/, `${method} ${path}`);
      }
    }
    assert.match(await askWith({ method: 'HEAD', path: '/health', localAddress: CLIENT_IP }), /^HTTP\/1\.1 200 OK\r\n/);
    assert.match(await askWith({ method: 'POST', path: '/sync/nothing', localAddress: CLIENT_IP }), /^HTTP\/1\.1 404 /);
  });

  test('a request that states its length twice or in a form read two ways is refused, and nothing after it is answered', async () => {
    const host = `Host: ${HOST_IP}:47831\r\n`;
    const hidden = `GET /sync/patients HTTP/1.1\r\n${host}Connection: close\r\n\r\n`;
    const cases = [
      ['Content-Length: 5', 'Transfer-Encoding: chunked'],
      ['Transfer-Encoding: chunked', 'Content-Length: 5'],
      ['Content-Length: 5', `Content-Length: ${5 + hidden.length}`],
      ['Content-Length: 5', 'Content-Length: 5'],
      ['Content-Length: 5, 5'],
      ['Content-Length: +5'],
      ['Transfer-Encoding: gzip, chunked'],
      ['Transfer-Encoding : chunked', 'Content-Length: 5'],
      ['Content-Length: 5', ' 0'],
      // A line ended by LF alone: a reader that skips it would see no length at all.
      ['X-Note: a\nContent-Length: 5'],
      // A value holding a NUL, which a reader may take for the value's end.
      ['X-Note: a\u0000b', 'Content-Length: 5'],
      ['Content-Length: 5\u0000'],
    ];
    for (const headers of cases) {
      for (const start of ['GET /health HTTP/1.1', 'POST /sync/patients HTTP/1.1']) {
        const what = `${start} with ${headers.join(' + ')}`;
        const answer = await rawRequest({
          localAddress: CLIENT_IP,
          request: `${start}\r\n${host}${headers.map((h) => `${h}\r\n`).join('')}\r\n0\r\n\r\n${hidden}`,
        });
        assert.match(answer.data, /^HTTP\/1\.1 400 Bad Request\r\n/, what);
        assert.equal(answer.data.match(/HTTP\/1\.1 /g).length, 1, `${what}: one answer only`);
        assert.doesNotMatch(answer.data, /Asha/, what);
        assert.equal(answer.closed, true, what);
      }
    }
    assert.equal((await health()).status, 200);
  });

  test('a chunked body out of form is answered once and nothing sent after it is answered', async () => {
    const host = `Host: ${HOST_IP}:47831\r\n`;
    const hidden = `GET /sync/patients HTTP/1.1\r\n${host}Connection: close\r\n\r\n`;
    for (const body of ['0x5\r\nhello\r\n0\r\n\r\n', ' 5\r\nhello\r\n0\r\n\r\n', '5zz\r\nhello\r\n0\r\n\r\n', '5\r\nhello0\r\n\r\n']) {
      for (const path of ['/sync/patients', '/sync/nothing']) {
        const what = `POST ${path} with ${JSON.stringify(body)}`;
        const answer = await rawRequest({
          localAddress: CLIENT_IP,
          request: `POST ${path} HTTP/1.1\r\n${host}Transfer-Encoding: chunked\r\n\r\n${body}${hidden}`,
        });
        assert.match(answer.data, /^HTTP\/1\.1 4\d\d /, what);
        assert.equal(answer.data.match(/HTTP\/1\.1 /g).length, 1, `${what}: one answer only`);
        assert.doesNotMatch(answer.data, /Asha/, what);
        assert.equal(answer.closed, true, what);
      }
    }
    assert.equal((await health()).status, 200);
  });

  test('a Tailscale client that does not answer times out and the pull says so', async () => {
    clientTailscale.hang(true);
    try {
      const started = Date.now();
      await assert.rejects(client.invoke('sync_lan_now'), {
        message: 'Tailscale is required and must be connected (Tailscale did not answer within 4 seconds)',
      });
      const took = Date.now() - started;
      // At the limit, not after the stand-in's minute of silence.
      assert.ok(took >= TAILSCALE_TIME_MS && took < 3 * TAILSCALE_TIME_MS, `the pull took ${took} ms`);
    } finally {
      clientTailscale.hang(false);
    }
    const status = await client.invoke('get_lan_sync_status');
    assert.equal(status.lastError, 'Tailscale is required and must be connected (Tailscale did not answer within 4 seconds)');
    assert.equal((await client.invoke('sync_lan_now')).lastError, null);
  });

  test('saving again replaces the running host task instead of starting a second one', async () => {
    let status = await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
    assert.equal(status.lastError, null);
    assert.equal((await health()).status, 200);

    // After a reset the installation is unconfigured; configuring it again must not leave the
    // old server holding the port.
    await host.invoke('reset_local_data');
    status = await host.invoke('get_lan_sync_status');
    assert.equal(status.machineRole, 'unconfigured');
    status = await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
    assert.equal(status.lastError, null);
    assert.equal(status.configured, true);
    assert.equal((await health()).status, 200);
    assert.doesNotMatch(host.stderr(), /Could not start LAN sync/);

    // The client's next pull asks the new server and finds the emptied host.
    const pulled = await client.invoke('sync_lan_now');
    assert.equal(pulled.lastError, null);
  });
});

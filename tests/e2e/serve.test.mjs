// The loopback bridge (`kalvix-lite --serve`) under the loads a local page or process can put on
// it: bodies without the token, oversized and deeply nested requests, slow and idle clients,
// other host names, requests that state their length twice, bursts of connections; kept-alive
// latency; the stored UI forms with their validator; a closing program that finishes what runs
// and takes nothing new; a backup cut off half-way. No browser is needed here.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { eventually, KALVIX_BIN, startServer, WAIT_MS } from './lib/app.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The bridge's own limits (`platform::ServerLimits`), which the tests below hold it to.
const HEADER_TIME_MS = 10_000; // a request head must be whole this long after its first byte
const KEEP_ALIVE_IDLE_MS = 5_000; // silence before a request's first byte
const MAX_BODY_BYTES = 64 * 1024 * 1024; // and what a refusal takes in at most before it closes
// What a delayed acknowledgement holds back a small answer written in two parts.
const DELAYED_ACK_MS = 40;

function rssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

/** One request on a connection of its own; resolves with status, headers and body (Buffer). */
function request(server, { method = 'POST', path: p, body, headers = {}, token = true, agent = false }) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: Number(new URL(server.baseUrl).port),
        method,
        path: p,
        agent,
        headers: {
          ...(token ? { Authorization: `Bearer ${server.token}` } : {}),
          ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
          ...headers,
        },
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
        res.on('error', reject);
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/** Sends raw bytes on a connection of their own; resolves with all that came back. */
function exchange(server, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(new URL(server.baseUrl).port), '127.0.0.1');
    let got = '';
    socket.on('connect', () => socket.write(text));
    socket.on('data', (d) => (got += d.toString('latin1')));
    socket.on('end', () => resolve(got));
    socket.on('error', reject);
  });
}

/**
 * Polls `check` until it holds or the clock passes `deadline` (a Date.now() instant); answers
 * whether it held.
 */
async function holdsBy(check, deadline) {
  for (;;) {
    if (check()) return true;
    if (Date.now() > deadline) return check();
    await sleep(50);
  }
}

/** Opens a raw connection to the server. */
async function connect(server) {
  const socket = net.connect(Number(new URL(server.baseUrl).port), '127.0.0.1');
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  return socket;
}

/**
 * Streams `total` bytes as the body of a POST (never held in memory here), stopping when the
 * server answers or closes. Resolves with the status seen (or null) and the bytes sent.
 */
function upload(server, { total, token, expectContinue = false, slow = false }) {
  return new Promise((resolve) => {
    const port = Number(new URL(server.baseUrl).port);
    const socket = net.connect(port, '127.0.0.1');
    const chunk = Buffer.alloc(1 << 20, 0x61);
    let sent = 0;
    let status = null;
    let response = '';
    let finished = false;
    let trickle = null;
    let giveUp = null;
    const done = () => {
      if (finished) return;
      finished = true;
      if (trickle) clearInterval(trickle);
      clearTimeout(giveUp);
      socket.destroy();
      resolve({ status, sent, response });
    };
    socket.on('data', (d) => {
      response += d.toString('latin1');
      const m = /^HTTP\/1\.1 (\d+)/.exec(response);
      if (m && Number(m[1]) !== 100) status = Number(m[1]);
      // Done once the answer is whole (or the server closes): its head and the body it announced.
      const end = response.indexOf('\r\n\r\n', response.indexOf(`${status} `));
      const length = /\r\nContent-Length: (\d+)/i.exec(response.slice(0, end));
      if (status && end >= 0 && length && response.length >= end + 4 + Number(length[1])) done();
    });
    socket.on('error', done);
    socket.on('close', done);
    socket.on('connect', () => {
      socket.write(
        `POST /invoke/get_database_status HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
          (token ? `Authorization: Bearer ${server.token}\r\n` : '') +
          `Content-Type: application/json\r\nContent-Length: ${total}\r\n` +
          (expectContinue ? 'Expect: 100-continue\r\n' : '') +
          '\r\n',
      );
      if (expectContinue) return;
      if (slow) {
        // A client that sends a little at a time reads the answer between its writes.
        const piece = chunk.subarray(0, 16 * 1024);
        trickle = setInterval(() => {
          if (finished || sent >= total) return;
          sent += piece.length;
          socket.write(piece);
        }, 20);
        return;
      }
      const pump = () => {
        while (!finished && sent < total) {
          sent += chunk.length;
          if (!socket.write(chunk)) {
            socket.once('drain', pump);
            return;
          }
        }
      };
      pump();
    });
    giveUp = setTimeout(done, WAIT_MS);
  });
}

test('bodies without the token are refused before they are read; memory stays flat', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    await server.invoke('get_database_status');
    const before = rssKiB(server.proc.pid);
    const started = Date.now();
    // Four 1 GB bodies at once, without the token, and one sent slowly beside them. A client
    // writing flat out may meet the closed connection on a write before it reads the answer;
    // the slow one reads it.
    const [slow, ...results] = await Promise.all([
      upload(server, { total: 1 << 30, token: false, slow: true }),
      ...[1, 2, 3, 4].map(() => upload(server, { total: 1 << 30, token: false })),
    ]);
    console.log(`# four refused 1 GB uploads and a slow one: ${Date.now() - started} ms, ${results.map((r) => r.sent >> 20).join(', ')} MiB sent`);
    for (const r of [slow, ...results]) {
      assert.ok(r.status === 401 || r.status === null, `answered ${r.status}`);
      // Refused from its head: the server takes in no more than a refusal drains (so that the
      // client sees the answer) and what the sockets' buffers held, however long that took.
      assert.ok(r.sent < 2 * MAX_BODY_BYTES, `${r.sent} bytes were taken in before the upload was stopped`);
    }
    assert.equal(slow.status, 401, 'the slow client saw the refusal');
    const after = rssKiB(server.proc.pid);
    assert.ok(after - before < 64 * 1024, `memory rose from ${before} KiB to ${after} KiB`);

    // With the token, a body over the limit is refused from its declared length, before it is
    // sent when the client asks first.
    const big = await upload(server, { total: 1 << 30, token: true, expectContinue: true });
    assert.equal(big.status, 413);
    assert.match(big.response, /The request is larger than the 64 MiB that Kalvix Lite accepts\./);
    assert.equal(big.sent, 0);
    const sent = await upload(server, { total: 1 << 30, token: true });
    assert.ok(sent.status === 413 || sent.status === null, `answered ${sent.status}`);
    assert.ok(rssKiB(server.proc.pid) - before < 64 * 1024);

    // The server goes on answering.
    assert.equal((await server.invoke('get_database_status')).connected, true);
  } finally {
    await server.stop();
  }
});

test('slow clients neither hold up other requests nor stay connected', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const port = new URL(server.baseUrl).port;
    const head = `POST /invoke/get_database_status HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;
    const slow = [];
    // Opened together, so that none has been silent long when the trickle starts.
    const opening = Date.now();
    for (const socket of await Promise.all(Array.from({ length: 24 }, () => connect(server)))) {
      const s = { socket, closedAt: null, sent: 0 };
      socket.on('close', () => {
        s.closedAt = Date.now();
      });
      socket.on('error', () => {});
      slow.push(s);
    }
    const started = Date.now();
    // One byte every 200 ms: never a pause long enough for a plain read time-out.
    const trickle = setInterval(() => {
      for (const s of slow) {
        if (s.closedAt === null && s.sent < head.length) s.socket.write(head[s.sent++]);
        else if (s.closedAt === null) s.socket.write('X-Slow: y\r\n'.slice(0, 1));
      }
    }, 200);
    try {
      // Every slow client has begun its request head, however late a busy machine ran the trickle.
      await eventually('every slow client sending its head', () => slow.every((s) => s.sent >= 2 || s.closedAt !== null));
      for (let i = 0; i < 5; i++) {
        const t0 = Date.now();
        assert.equal((await server.invoke('get_database_status')).connected, true);
        // Served while every slow client still holds its connection: none was cut off for it,
        // then or earlier. A request that waited for a time limit to free a worker comes only
        // after a cut, at whatever moment the limit fell.
        const cut = slow.filter((s) => s.closedAt !== null).length;
        assert.equal(cut, 0, `a normal request (${Date.now() - t0} ms, ${Date.now() - opening} ms after the slow clients connected) was served only once ${cut} slow clients were cut off`);
      }
      // Each slow client is cut off once its head has taken its time limit, not kept on.
      const cutInTime = await holdsBy(() => slow.every((s) => s.closedAt !== null), started + 2 * HEADER_TIME_MS);
      const kept = slow.filter((s) => s.closedAt === null).length;
      assert.ok(cutInTime, `${kept} of ${slow.length} slow clients still connected ${Date.now() - started} ms after their heads began`);
    } finally {
      clearInterval(trickle);
      slow.forEach((s) => s.socket.destroy());
    }
  } finally {
    await server.stop();
  }
});

test('connections that have not sent a whole request head hold no worker', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const port = new URL(server.baseUrl).port;
    const timed = async () => {
      const t0 = process.hrtime.bigint();
      const r = await request(server, { path: '/invoke/get_database_status', body: '{}' });
      assert.equal(r.status, 200);
      return Number(process.hrtime.bigint() - t0) / 1e6;
    };
    const alone = [];
    for (let i = 0; i < 5; i++) alone.push(await timed());
    // 100 connections that send nothing, and 40 (more than the server has workers) that send a
    // head a byte at a time.
    // Opened together, so that none has been silent long when the trickle starts.
    const opening = Date.now();
    const held = await Promise.all(Array.from({ length: 140 }, () => connect(server)));
    // When the server let each go.
    const closedAt = held.map(() => null);
    held.forEach((socket, i) => {
      socket.on('error', () => {});
      socket.on('close', () => {
        closedAt[i] = Date.now();
      });
    });
    const released = () => closedAt.filter((t) => t !== null).length;
    const head = `POST /invoke/get_database_status HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;
    let sent = 0;
    const trickle = setInterval(() => {
      for (const socket of held.slice(100)) socket.write(head[sent % head.length]);
      sent++;
    }, 100);
    try {
      // The slow ones have begun their heads, however late a busy machine ran the trickle.
      await eventually('the slow connections sending their heads', () => sent >= 2);
      const beside = [];
      for (let i = 0; i < 5; i++) {
        beside.push(await timed());
        // Served while every held connection stays: the server let none of them go, then or
        // earlier, to find a worker for it. A command that waited for their time limits (the
        // silent ones' 5 s, the slow ones' 10 s) to free one is served only after they are cut.
        const cut = released();
        assert.equal(cut, 0, `a command was served only once ${cut} held connections were let go (${Date.now() - opening} ms after they were opened)`);
      }
      console.log(`# get_database_status alone ${median(alone).toFixed(2)} ms, beside 140 silent or slow connections ${median(beside).toFixed(2)} ms (slowest ${Math.max(...beside).toFixed(2)} ms)`);
      // The silent ones are let go once they have been silent for their time limit, not kept on
      // (the slow ones' limit is the test above's).
      const silentOpen = () => closedAt.slice(0, 100).filter((t) => t === null).length;
      const cutInTime = await holdsBy(() => silentOpen() === 0, opening + 2 * KEEP_ALIVE_IDLE_MS);
      assert.ok(cutInTime, `${silentOpen()} of 100 silent connections still open ${Date.now() - opening} ms after they were opened`);
    } finally {
      clearInterval(trickle);
      held.forEach((s) => s.destroy());
    }
  } finally {
    await server.stop();
  }
});

test('idle kept-alive connections give way, bursts are taken, cheap commands answer at once', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const port = new URL(server.baseUrl).port;
    const raw = `POST /invoke/get_database_status HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      `Authorization: Bearer ${server.token}\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`;
    // More idle kept-alive connections than the server has threads.
    const idle = [];
    for (let i = 0; i < 40; i++) {
      const socket = await connect(server);
      await new Promise((resolve) => {
        socket.once('data', resolve);
        socket.write(raw);
      });
      idle.push(socket);
    }
    const t0 = Date.now();
    assert.equal((await server.invoke('get_database_status')).connected, true);
    // Sooner than the idle ones' own silence would have let one go.
    assert.ok(Date.now() - t0 < KEEP_ALIVE_IDLE_MS, `a request beside 40 idle connections took ${Date.now() - t0} ms`);
    idle.forEach((s) => s.destroy());

    // A burst of new connections at once: every one is answered.
    const burst = await Promise.all(
      Array.from({ length: 100 }, () => request(server, { path: '/invoke/get_database_status', body: '{}' })),
    );
    assert.deepEqual([...new Set(burst.map((r) => r.status))], [200]);

    // A kept-alive sequence of a cheap command on one connection (the server keeps one for up
    // to 100 requests): each answer comes at once, not after the 40 ms a delayed
    // acknowledgement costs when small writes are held back.
    const socket = await connect(server);
    const answerOnce = () => new Promise((resolve, reject) => {
      let got = '';
      const onClose = () => reject(new Error('the server closed the kept-alive connection'));
      const onData = (d) => {
        got += d.toString('latin1');
        const end = got.indexOf('\r\n\r\n');
        const length = /Content-Length: (\d+)/i.exec(got);
        if (end >= 0 && length && got.length >= end + 4 + Number(length[1])) {
          socket.off('data', onData);
          socket.off('close', onClose);
          resolve(got);
        }
      };
      socket.on('data', onData);
      socket.on('close', onClose);
      socket.write(raw);
    });
    const batches = [];
    for (let b = 0; b < 3; b++) {
      const times = [];
      for (let i = 0; i < 30; i++) {
        const t = process.hrtime.bigint();
        const answer = await answerOnce();
        times.push(Number(process.hrtime.bigint() - t) / 1e6);
        assert.match(answer, /^HTTP\/1\.1 200 /);
      }
      batches.push(median(times));
    }
    socket.destroy();
    const best = Math.min(...batches);
    console.log(`# kept-alive get_database_status medians: ${batches.map((m) => m.toFixed(2)).join(', ')} ms`);
    // Well under a delayed acknowledgement (under 1 ms on an idle machine): not one per answer.
    assert.ok(best < DELAYED_ACK_MS / 2, `median ${best.toFixed(2)} ms`);
  } finally {
    await server.stop();
  }
});

test('requests for other host names, deep nesting and unknown commands are refused with a text', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const port = new URL(server.baseUrl).port;
    for (const host of ['attacker.example', `attacker.example:${port}`, '127.0.0.1:1', `127.0.0.2:${port}`]) {
      const page = await request(server, { method: 'GET', path: '/', headers: { Host: host }, token: false });
      assert.equal(page.status, 403, host);
      const cmd = await request(server, { path: '/invoke/get_database_status', body: '{}', headers: { Host: host } });
      assert.equal(cmd.status, 403, host);
      assert.equal(cmd.body.toString(), `This server answers only requests for 127.0.0.1:${port}.`);
    }
    for (const host of [`127.0.0.1:${port}`, `localhost:${port}`, `LOCALHOST:${port}`]) {
      const cmd = await request(server, { path: '/invoke/get_database_status', body: '{}', headers: { Host: host } });
      assert.equal(cmd.status, 200, host);
    }

    // A request naming two hosts, whichever comes first, is refused.
    for (const hosts of [[`127.0.0.1:${port}`, 'attacker.example'], ['attacker.example', `127.0.0.1:${port}`], [`127.0.0.1:${port}`, `127.0.0.1:${port}`]]) {
      const answer = await exchange(
        server,
        `POST /invoke/get_database_status HTTP/1.1\r\n${hosts.map((h) => `Host: ${h}\r\n`).join('')}` +
          `Authorization: Bearer ${server.token}\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}`,
      );
      assert.match(answer, /^HTTP\/1\.1 400 /, hosts.join(' + '));
      assert.match(answer, /\r\n\r\nA request must name its host once\.$/);
    }
    // A page of another site is refused even when it has the token; the program's own pages pass.
    for (const origin of ['http://attacker.example', `http://127.0.0.1:${Number(port) + 1}`, 'null', `https://127.0.0.1:${port}`]) {
      const cmd = await request(server, { path: '/invoke/get_database_status', body: '{}', headers: { Origin: origin } });
      assert.equal(cmd.status, 403, origin);
      assert.equal(cmd.body.toString(), `This server answers only its own pages (http://127.0.0.1:${port}).`);
      const page = await request(server, { method: 'GET', path: '/', token: false, headers: { Origin: origin } });
      assert.equal(page.status, 403, origin);
    }
    for (const origin of [`http://127.0.0.1:${port}`, `http://LOCALHOST:${port}`]) {
      const cmd = await request(server, { path: '/invoke/get_database_status', body: '{}', headers: { Origin: origin } });
      assert.equal(cmd.status, 200, origin);
    }
    // A path that is not there is quoted in part only, however long it is.
    const reveal = await request(server, { path: '/host/reveal_path', body: JSON.stringify({ path: `/nowhere/${'a'.repeat(1 << 20)}` }) });
    assert.equal(reveal.status, 400);
    assert.equal(JSON.parse(reveal.body), `No such file or directory: /nowhere/${'a'.repeat(71)}\u2026`);

    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const invoke = await request(server, { path: '/invoke/enable_additional_module', body: `{"module":${deep}}` });
    assert.equal(invoke.status, 400);
    assert.equal(JSON.parse(invoke.body), 'invalid args for command `enable_additional_module`: nested deeper than 64 levels');
    const host = await request(server, { path: '/host/message', body: `{"text":${deep}}` });
    assert.equal(host.status, 400);
    assert.equal(JSON.parse(host.body), 'invalid args for command `message`: nested deeper than 64 levels');

    const name = 'x'.repeat(5000);
    const unknown = await request(server, { path: `/invoke/${name}-`, body: '{}' });
    assert.equal(JSON.parse(unknown.body), `Command ${'x'.repeat(80)}\u2026 not found`);
    assert.equal((await server.invoke('get_database_status')).connected, true);
  } finally {
    await server.stop();
  }
});

/**
 * Sends raw bytes on a connection of their own; resolves with all that came back and whether the
 * server closed the connection within `waitMs` (a bound for a busy machine: it closes at once).
 */
function exchangeUntilClosed(server, text, waitMs = WAIT_MS) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(new URL(server.baseUrl).port), '127.0.0.1');
    let got = '';
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({ got, closed: false });
    }, waitMs);
    socket.on('connect', () => socket.write(text));
    socket.on('data', (d) => (got += d.toString('latin1')));
    socket.on('end', () => {
      clearTimeout(timer);
      resolve({ got, closed: true });
    });
    socket.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
  });
}

/**
 * The Host and Authorization lines of a raw request to `server`, and what rides behind each
 * request on its connection in the framing tests: a command that leaves a mark (it enables the
 * lab module) if it ever runs.
 */
function rawRequestParts(server) {
  const port = new URL(server.baseUrl).port;
  const host = `Host: 127.0.0.1:${port}\r\n`;
  const auth = `Authorization: Bearer ${server.token}\r\n`;
  const hidden =
    `POST /invoke/enable_additional_module HTTP/1.1\r\n${host}${auth}` +
    'Content-Type: application/json\r\nContent-Length: 16\r\n\r\n{"module":"lab"}';
  return { host, auth, hidden };
}

test('a request that states its length twice or in a form read two ways is refused, and nothing after it runs', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const { host, auth, hidden } = rawRequestParts(server);
    const twice = 'A request must state its length once.';
    const notNumber = 'A request must state its length as a number of bytes.';
    const coding = "A request's body must be sent with its length or in chunks, and in no other coding.";
    const lines = "A request's header lines must each hold a name, a colon and a value.";
    const values = "A request's header values must not hold control characters.";
    const cases = [
      { name: 'a length and chunks', headers: ['Content-Length: 5', 'Transfer-Encoding: chunked'], body: '0\r\n\r\n', text: twice },
      { name: 'chunks and a length', headers: ['Transfer-Encoding: chunked', 'Content-Length: 5'], body: '0\r\n\r\n', text: twice },
      { name: 'chunks and a length of 0', headers: ['transfer-encoding: CHUNKED', 'content-length: 0'], body: '0\r\n\r\n', text: twice },
      { name: 'two different lengths', headers: ['Content-Length: 2', `Content-Length: ${2 + hidden.length}`], body: '{}', text: twice },
      { name: 'the same length twice', headers: ['Content-Length: 2', 'Content-Length: 2'], body: '{}', text: twice },
      { name: 'chunks twice', headers: ['Transfer-Encoding: chunked', 'Transfer-Encoding: chunked'], body: '0\r\n\r\n', text: twice },
      { name: 'a list of lengths', headers: ['Content-Length: 2, 2'], body: '{}', text: notNumber },
      { name: 'a length with a sign', headers: ['Content-Length: +2'], body: '{}', text: notNumber },
      { name: 'a negative length', headers: ['Content-Length: -1'], body: '{}', text: notNumber },
      { name: 'a length written in escapes', headers: ['Content-Length: %32'], body: '{}', text: notNumber },
      { name: 'an empty length', headers: ['Content-Length:'], body: '', text: notNumber },
      { name: 'another coding before chunks', headers: ['Transfer-Encoding: gzip, chunked'], body: '0\r\n\r\n', text: coding },
      { name: 'another coding alone', headers: ['Transfer-Encoding: identity', 'Content-Length: 2'], body: '{}', text: coding },
      { name: 'white space before the colon', headers: ['Transfer-Encoding : chunked', 'Content-Length: 5'], body: '0\r\n\r\n', text: lines },
      { name: 'a folded length', headers: ['Content-Length: 2', ' 5'], body: '{}', text: lines },
      { name: 'a line without a colon', headers: ['Content-Length 2'], body: '{}', text: lines },
      // A reader that ends a value at a NUL would see another head than the one checked here.
      { name: 'a NUL in a value', headers: ['X-Note: a\u0000b', 'Content-Length: 2'], body: '{}', text: values },
      { name: 'a NUL ending the length', headers: ['Content-Length: 2\u0000'], body: '{}', text: values },
      { name: 'a control character in a value', headers: ['X-Note: a\u0001b', 'Content-Length: 2'], body: '{}', text: values },
      { name: 'a DEL in a value', headers: ['X-Note: a\u007fb', 'Content-Length: 2'], body: '{}', text: values },
    ];
    const before = await server.invoke('get_enabled_modules');
    for (const c of cases) {
      for (const start of ['POST /invoke/get_database_status HTTP/1.1', 'GET / HTTP/1.1']) {
        const what = `${c.name}, ${start}`;
        const { got, closed } = await exchangeUntilClosed(
          server,
          `${start}\r\n${host}${auth}${c.headers.map((h) => `${h}\r\n`).join('')}\r\n${c.body}${hidden}`,
        );
        assert.match(got, /^HTTP\/1\.1 400 Bad Request\r\n/, what);
        assert.ok(got.endsWith(`\r\n\r\n${c.text}`), `${what}: ${JSON.stringify(got)}`);
        assert.equal(got.match(/HTTP\/1\.1 /g).length, 1, `${what}: one answer only`);
        assert.equal(closed, true, `${what}: the connection is closed`);
      }
    }
    // A request of HTTP/1.0 sent in chunks, which that version does not know, is answered and its
    // connection closed with the answer, even when it asks to keep it; sent with its length, the
    // same request keeps its connection for the next one.
    const chunks10 = `POST /invoke/get_database_status HTTP/1.0\r\n${host}${auth}Connection: Keep-Alive\r\n`;
    for (const coding of ['Transfer-Encoding: chunked', 'transfer-encoding: CHUNKED']) {
      const { got, closed } = await exchangeUntilClosed(server, `${chunks10}${coding}\r\n\r\n2\r\n{}\r\n0\r\n\r\n${hidden}`);
      assert.match(got, /^HTTP\/1\.1 200 OK\r\n/, `${coding}: ${JSON.stringify(got)}`);
      assert.equal(got.match(/HTTP\/1\.1 /g).length, 1, `${coding}: one answer only`);
      assert.match(got, /\r\nConnection: close\r\n/i, `${coding}: the answer says the connection closes`);
      assert.doesNotMatch(got, /\r\nKeep-Alive:/i, coding);
      assert.equal(closed, true, `${coding}: the connection is closed`);
    }
    const length10 = await exchangeUntilClosed(
      server,
      `${chunks10}Content-Length: 2\r\n\r\n{}` +
        `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\nConnection: close\r\n\r\n{}`,
    );
    assert.equal(length10.got.match(/HTTP\/1\.1 200 OK\r\n/g)?.length, 2, length10.got);

    // The command behind them never ran; sent on its own, it does.
    assert.deepEqual(await server.invoke('get_enabled_modules'), before);
    assert.ok(!before.includes('lab'));
    const alone = await exchangeUntilClosed(server, hidden.replace('\r\n\r\n', '\r\nConnection: close\r\n\r\n'));
    assert.match(alone.got, /^HTTP\/1\.1 200 OK\r\n/);
    assert.ok((await server.invoke('get_enabled_modules')).includes('lab'));

    // One length, or chunks alone, still pass, on a connection kept for the next request.
    const kept = await exchangeUntilClosed(
      server,
      `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\n\r\n{}` +
        `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n` +
        `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\nConnection: close\r\n\r\n{}`,
    );
    assert.equal(kept.got.match(/HTTP\/1\.1 200 OK\r\n/g).length, 3, kept.got);
  } finally {
    await server.stop();
  }
});

test('a chunked body out of form, or a head the library cannot read, is refused and nothing after it runs', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const { host, auth, hidden } = rawRequestParts(server);
    const before = await server.invoke('get_enabled_modules');
    assert.ok(!before.includes('lab'));
    /** Sends `text` and what rides behind it; the answer must be one refusal and a closed connection. */
    const refused = async (what, text, status = 400) => {
      const { got, closed } = await exchangeUntilClosed(server, text + hidden);
      assert.match(got, new RegExp(`^HTTP/1\\.1 ${status} `), `${what}: ${JSON.stringify(got.slice(0, 300))}`);
      assert.equal(got.match(/HTTP\/1\.1 /g).length, 1, `${what}: one answer only`);
      assert.match(got, /\r\nConnection: close\r\n/i, `${what}: the answer says the connection closes`);
      assert.doesNotMatch(got, /\r\nKeep-Alive:/i, what);
      assert.equal(closed, true, `${what}: the connection is closed`);
      return got;
    };

    // A chunk size is hexadecimal digits alone, and each chunk's data ends with CR LF: read any
    // other way here and by whoever sent it, the bytes after the body would be a request.
    const malformed = [
      ['a size with a 0x prefix', '0x2\r\n{}\r\n0\r\n\r\n'],
      ['a size with a sign', '+2\r\n{}\r\n0\r\n\r\n'],
      ['a negative size', '-2\r\n{}\r\n0\r\n\r\n'],
      ['white space before the size', ' 2\r\n{}\r\n0\r\n\r\n'],
      ['letters after the size', '2zz\r\n{}\r\n0\r\n\r\n'],
      ['no size at all', '\r\n{}\r\n0\r\n\r\n'],
      ['a size past reckoning', `${'f'.repeat(17)}\r\n{}\r\n0\r\n\r\n`],
      ['a size line ended by LF alone', '2\n{}\r\n0\r\n\r\n'],
      ['data without its line end', '2\r\n{}0\r\n\r\n'],
      ['data ended by LF alone', '2\r\n{}\n0\r\n\r\n'],
      ['data longer than its size', '1\r\n{}\r\n0\r\n\r\n'],
      ['a trailer line without a colon', '2\r\n{}\r\n0\r\nX-Sum abc\r\n\r\n'],
      ['a folded trailer line', '2\r\n{}\r\n0\r\nX-Sum: a\r\n b\r\n\r\n'],
    ];
    for (const [name, body] of malformed) {
      // A command's route reads the body, and so does the library itself for a path it has no route for.
      for (const start of ['POST /invoke/get_database_status HTTP/1.1', 'POST /nowhere HTTP/1.1']) {
        await refused(`${name}, ${start}`, `${start}\r\n${host}${auth}Transfer-Encoding: chunked\r\n\r\n${body}`);
      }
    }

    // Heads that the library answers itself, without reading what follows them.
    const lines = "A request's lines must each end with a carriage return and a line feed.";
    const heads = [
      ['a head ended by LF alone', `GET / HTTP/1.1\n${host.replace('\r\n', '\n')}\n`, 400, lines],
      ['a request line ended by LF alone', `POST /invoke/get_database_status HTTP/1.1\n${host}${auth}Content-Length: 2\r\n\r\n{}`, 400, lines],
      ['a length ended by LF alone', `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Content-Length: 2\n\r\n{}`, 400, lines],
      ['a CR inside a header line', `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}X-A: 1\rContent-Length: 2\r\n\r\n{}`, 400, lines],
      ['a NUL in the address', `POST /invoke/get_database_status\u0000 HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\n\r\n{}`, 400],
      ['an unknown version', `GET / HTTP/1.2\r\n${host}\r\n`, 400],
      ['an unknown method', `BREW / HTTP/1.1\r\n${host}\r\n`, 400],
      ['an over-long header line', `GET / HTTP/1.1\r\n${host}X-Long: ${'a'.repeat(9000)}\r\n\r\n`, 400],
      ['an over-long address', `POST /invoke/${'a'.repeat(9000)} HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\n\r\n{}`, 414],
      ['a range that cannot be read', `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Range: bytes=zz\r\nContent-Length: 2\r\n\r\n{}`, 416],
    ];
    for (const [name, text, status, sentence] of heads) {
      const got = await refused(name, text, status);
      if (sentence) assert.ok(got.endsWith(`\r\n\r\n${sentence}`), `${name}: ${JSON.stringify(got)}`);
    }
    // A body that the library reads itself (for a path without a route) and gives up on half-way.
    const notGzip = 'x'.repeat(100000);
    await refused(
      'a compressed body that is not',
      `POST /nowhere HTTP/1.1\r\n${host}${auth}Content-Encoding: gzip\r\nContent-Length: ${notGzip.length}\r\n\r\n${notGzip}`,
    );

    // The command behind them all never ran.
    assert.deepEqual(await server.invoke('get_enabled_modules'), before);

    // Chunks in every form the rule allows are answered, on a connection kept for the next request:
    // extensions, leading zeros, either case, many chunks, a large one, trailers.
    const spaced = (n) => `{}${' '.repeat(n - 2)}`;
    const valid = [
      ['an extension', `2;name=value\r\n{}\r\n0\r\n\r\n`],
      ['extensions with white space and quotes', `2 ;a=1; b="x y"\r\n{}\r\n0;last\r\n\r\n`],
      ['leading zeros', `0002\r\n{}\r\n000\r\n\r\n`],
      ['a size in capitals', `F\r\n${spaced(15)}\r\n0\r\n\r\n`],
      ['a size in small letters', `f\r\n${spaced(15)}\r\n0\r\n\r\n`],
      ['a chunk per byte', `1\r\n{\r\n1\r\n}\r\n0\r\n\r\n`],
      ['a large chunk', `${(200000).toString(16)}\r\n${spaced(200000)}\r\n0\r\n\r\n`],
      ['trailers', `2\r\n{}\r\n0\r\nX-Checksum: abc\r\nX-Note:\r\n\r\n`],
    ];
    const start = `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Transfer-Encoding: chunked\r\n\r\n`;
    const kept = await exchangeUntilClosed(
      server,
      valid.map(([, body]) => start + body).join('') +
        `POST /invoke/get_database_status HTTP/1.1\r\n${host}${auth}Content-Length: 2\r\nConnection: close\r\n\r\n{}`,
    );
    assert.equal(kept.got.match(/HTTP\/1\.1 200 OK\r\n/g)?.length, valid.length + 1, kept.got);
    assert.equal(kept.got.match(/HTTP\/1\.1 /g).length, valid.length + 1, kept.got);
    assert.equal(kept.closed, true);
  } finally {
    await server.stop();
  }
});

test('the UI is served in its stored compressed forms with a validator', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    const index = await request(server, { method: 'GET', path: '/', token: false });
    assert.equal(index.status, 200);
    const script = /src="\.?\/?(assets\/index-[^"]+\.js)"/.exec(index.body.toString())[1];
    const plain = await request(server, { method: 'GET', path: `/${script}`, token: false, headers: { 'Accept-Encoding': 'identity' } });
    assert.equal(plain.headers['content-encoding'], undefined);
    const etag = plain.headers.etag;
    assert.match(etag, /^W\/"[0-9a-f]{24}"$/);

    // The forms the build stored beside the built UI, which the program embeds.
    const built = path.join(path.dirname(KALVIX_BIN), 'ui-dist');
    assert.ok(existsSync(path.join(built, script)), `${built} does not hold the UI this program serves`);
    for (const [accept, coding, decode, suffix] of [
      ['gzip, deflate, br', 'br', zlib.brotliDecompressSync, '.br'],
      ['gzip, deflate', 'gzip', zlib.gunzipSync, '.gz'],
      ['br;q=0, gzip', 'gzip', zlib.gunzipSync, '.gz'],
    ]) {
      const r = await request(server, { method: 'GET', path: `/${script}`, token: false, headers: { 'Accept-Encoding': accept } });
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-encoding'], coding, accept);
      assert.equal(r.headers.etag, etag);
      assert.equal(r.headers.vary, 'Accept-Encoding');
      assert.ok(r.body.length < plain.body.length / 2);
      assert.ok(decode(r.body).equals(plain.body), `${coding} form differs from the file`);
      // The stored form itself, byte for byte, not one compressed again for each request.
      assert.ok(r.body.equals(readFileSync(path.join(built, `${script}${suffix}`))), `${coding} is not the stored form`);
    }
    const again = await request(server, { method: 'GET', path: `/${script}`, token: false, headers: { 'If-None-Match': etag, 'Accept-Encoding': 'br' } });
    assert.equal(again.status, 304);
    assert.equal(again.body.length, 0);
    // Commands' answers are never compressed.
    const answer = await request(server, { path: '/invoke/get_database_status', body: '{}', headers: { 'Accept-Encoding': 'br, gzip' } });
    assert.equal(answer.headers['content-encoding'], undefined);
  } finally {
    await server.stop();
  }
});

test('a closing program finishes the command under way and takes no new one', skipUnlessBinary(), async () => {
  const server = await startServer();
  try {
    await server.invoke('setup_installation_modules', { modules: ['reception'] });
    const backup = server.invoke('run_database_backup');
    // The exit is asked once the backup is under way: its file has appeared.
    const backups = path.join(path.dirname(server.dbPath), 'backups');
    await eventually('the backup file', () => existsSync(backups) && readdirSync(backups).length > 0, { every: 2 });
    const exit = await request(server, { path: '/host/exit', body: '{"code":0}' });
    assert.equal(exit.status, 200);
    // Sent after the exit was answered: refused, or the server is already gone.
    let late;
    try {
      late = await request(server, { path: '/invoke/enable_additional_module', body: '{"module":"lab"}' });
    } catch (err) {
      late = { status: err.code };
    }
    assert.notEqual(late.status, 200);
    if (typeof late.status === 'number') {
      assert.equal(late.status, 503);
      assert.equal(late.body.toString(), 'Kalvix Lite is closing.');
    }
    const file = await backup;
    assert.ok(existsSync(file.path), 'the backup under way was finished');
    const { code } = await server.exited;
    assert.equal(code, 0);
    const again = await startServer({ tmpDir: server.tmpDir });
    try {
      assert.deepEqual(await again.invoke('get_enabled_modules'), ['reception']);
    } finally {
      await again.stop({ keepFiles: true });
    }
  } finally {
    await server.stop();
    rmSync(server.tmpDir, { recursive: true, force: true });
  }
});

test('a backup cut off half-way is never listed and is cleared at the next start', skipUnlessBinary(), async () => {
  const tmpDir = mkdtempSync(path.join(tmpdir(), 'kalvix-e2e-'));
  try {
    const first = await startServer({ tmpDir });
    await first.invoke('get_database_status');
    const backups = path.join(path.dirname(first.dbPath), 'backups');
    // The process may write no more than 64 KiB into any file from now on: the backup's file
    // grows past that and the system ends the process there, half-way through it.
    execFileSync('prlimit', ['--pid', String(first.proc.pid), '--fsize=65536']);
    await first.invoke('run_database_backup').catch(() => {});
    const { signal } = await first.exited;
    assert.equal(signal, 'SIGXFSZ');
    // The half-written file, under its temporary name (with SQLite's journal beside it).
    const left = readdirSync(backups);
    assert.ok(left.some((n) => /\.part-[0-9a-f]{16}$/.test(n)), left.join(', '));
    for (const n of left) assert.match(n, /\.part-[0-9a-f]{16}(-journal)?$/);

    const second = await startServer({ tmpDir });
    try {
      assert.deepEqual(await second.invoke('list_database_backups'), []);
      assert.deepEqual(readdirSync(backups), []);
      const made = await second.invoke('run_database_backup');
      assert.deepEqual((await second.invoke('list_database_backups')).map((b) => b.path), [made.path]);
    } finally {
      await second.stop({ keepFiles: true });
    }
  } finally {
    rmSync(tmpDir, { recursive: true, force: true });
  }
});

test('a backup to a chosen folder killed half-way leaves nothing there after the next start', skipUnlessBinary(), async () => {
  const tmpDir = mkdtempSync(path.join(tmpdir(), 'kalvix-e2e-'));
  try {
    const first = await startServer({ tmpDir });
    await first.invoke('get_database_status');
    await first.stop({ keepFiles: true });
    // Some 150 MB of records, so that the copy takes long enough to be cut off.
    execFileSync('sqlite3', [
      first.dbPath,
      'CREATE TABLE bulk (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) ' +
        'INSERT INTO bulk SELECT randomblob(1000000) FROM n;',
    ]);
    const second = await startServer({ tmpDir });
    const chosen = path.join(tmpDir, 'usb stick');
    second.invoke('run_database_backup', { destinationPath: path.join(chosen, 'clinic.db') }).catch(() => {});
    // Killed as soon as the copy has begun to fill its file.
    const started = Date.now();
    let half = null;
    while (!half && Date.now() - started < WAIT_MS) {
      const part = existsSync(chosen) ? readdirSync(chosen).find((n) => /^clinic\.db\.part-[0-9a-f]{16}$/.test(n)) : null;
      if (part && statSync(path.join(chosen, part)).size > 0) half = part;
      else await sleep(2);
    }
    second.proc.kill('SIGKILL');
    await second.exited;
    assert.ok(half, 'the backup never began');
    assert.ok(readdirSync(chosen).includes(half), 'the backup finished before it was killed');

    const third = await startServer({ tmpDir });
    try {
      assert.deepEqual(readdirSync(chosen), []);
      // What was remembered for the clean-up is gone with it.
      assert.deepEqual(readdirSync(path.dirname(third.dbPath)).filter((n) => n.includes('pending')), []);
      const made = await third.invoke('run_database_backup', { destinationPath: path.join(chosen, 'clinic.db') });
      assert.deepEqual(readdirSync(chosen), ['clinic.db']);
      assert.equal(made.path, path.join(chosen, 'clinic.db'));
    } finally {
      await third.stop({ keepFiles: true });
    }
  } finally {
    rmSync(tmpDir, { recursive: true, force: true });
  }
});

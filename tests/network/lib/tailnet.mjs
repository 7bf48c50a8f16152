// Pieces shared by the tests of installations talking over the Tailnet: a stand-in `tailscale`,
// raw HTTP exchanges from a chosen source address, and a link's forwarding of a request.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { WAIT_MS } from '../../e2e/lib/app.mjs';

/** A stand-in `tailscale` in a folder of its own, answering `status --json` and `--version`. */
export function fakeTailscale(ip, hostName) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-tailscale-'));
  const bin = path.join(dir, 'bin');
  mkdirSync(bin);
  const status = path.join(dir, 'status.json');
  const hang = path.join(dir, 'hang');
  writeFileSync(
    status,
    JSON.stringify({ BackendState: 'Running', Self: { HostName: hostName, TailscaleIPs: ['fd7a:115c:a1e0::9', ip] } }),
  );
  writeFileSync(
    path.join(bin, 'tailscale'),
    [
      '#!/bin/sh',
      `if [ -e '${hang}' ]; then exec sleep 60; fi`,
      'case "$1" in',
      '  --version) echo 1.80.0 ;;',
      `  status) cat '${status}' ;;`,
      '  *) echo "unknown command" >&2; exit 1 ;;',
      'esac',
      '',
    ].join('\n'),
  );
  chmodSync(path.join(bin, 'tailscale'), 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    hang: (on) => (on ? writeFileSync(hang, '') : unlinkSync(hang)),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/** One raw HTTP exchange from a chosen source address (to the reception host of run.sh unless
 * `host` says otherwise); resolves with what came back, or with what had come once `waitMs` has
 * passed without the server closing. */
export function rawRequest({ localAddress, request, host = '100.101.1.1', port = 47831, waitMs = WAIT_MS }) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host, port, localAddress });
    let data = '';
    const started = Date.now();
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({ data, closed: false, ms: Date.now() - started });
    }, waitMs);
    socket.setEncoding('latin1');
    socket.on('connect', () => {
      if (request) socket.write(request);
    });
    socket.on('data', (chunk) => (data += chunk));
    socket.on('error', (err) => {
      if (err.code === 'ECONNRESET' || err.code === 'EPIPE') return;
      clearTimeout(timer);
      reject(err);
    });
    socket.on('close', () => {
      clearTimeout(timer);
      resolve({ data, closed: true, ms: Date.now() - started });
    });
  });
}

/** Opens `count` connections from one source address that never send a byte; resolves with the
 * sockets once all are connected (or refused). */
export async function holdConnections({ localAddress, count, host = '100.101.1.1', port = 47831 }) {
  const sockets = [];
  await Promise.all(
    Array.from({ length: count }, () => new Promise((resolve) => {
      const socket = net.connect({ host, port, localAddress });
      socket.on('error', () => resolve());
      socket.on('connect', resolve);
      sockets.push(socket);
    })),
  );
  return sockets;
}

/** The status line and headers of one raw request of `method` on `path`, from `localAddress`. */
export async function askWith({ method, path, localAddress, host = '100.101.1.1' }) {
  const r = await rawRequest({
    host,
    localAddress,
    request: `${method} ${path} HTTP/1.1\r\nHost: ${host}:47831\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`,
  });
  return r.data.split('\r\n\r\n')[0];
}

/**
 * Forwards a request a link took to `host`:`port` from `localAddress`, and once the whole answer
 * is in, hands `deliver` the function that passes it on (at once, or later: a slow link).
 */
export function forwardRequest(req, res, { host, port, localAddress }, deliver = (send) => send()) {
  const forward = http.request(
    {
      host,
      port,
      localAddress,
      method: req.method,
      path: req.url,
      agent: false,
      headers: { ...req.headers, host: `${host}:${port}` },
    },
    (answer) => {
      const chunks = [];
      answer.on('data', (c) => chunks.push(c));
      answer.on('end', () =>
        deliver(() => {
          res.writeHead(answer.statusCode, answer.headers);
          res.end(Buffer.concat(chunks));
        }),
      );
    },
  );
  forward.on('error', () => res.destroy());
  req.pipe(forward);
}

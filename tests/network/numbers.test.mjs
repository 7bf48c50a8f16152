// Numbers handed out on one computer of a site are on paper and on the other computers, so a
// restore or a reset never hands one out again: a reception host restored from a backup or reset,
// and a pharmacy restored from a backup, beside the computers that hold what they handed out
// before; and a reception or pharmacy computer replaced by a new installation that restores the
// old one's backup, on the same address or a new one, which hands out none of the numbers the
// others have seen it reach once they have pulled from it: every answer carries its computer's
// counters, and every pull tells them back. Imported patients and bills in the program's own
// form, and a busy month's numbers past /9999, need no rule of their own. A counter told from any
// Tailnet address raises the one it names, with a line naming the address. Installations inside
// the network namespace that run.sh prepares: the reception host (100.101.1.1), a pharmacy that
// pulls from it and serves its report feed (100.101.1.2), a lab (100.101.1.3), the reports
// computer (100.101.1.4); another Tailnet address (100.101.1.5) asks as no installation does, or
// carries a replaced host.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { eventually, runSql, startServer } from '../e2e/lib/app.mjs';
import { stockBatch } from './lib/stock.mjs';
import { fakeTailscale, rawRequest } from './lib/tailnet.mjs';

const HOST_IP = '100.101.1.1';
const PHARMACY_IP = '100.101.1.2';
const REPORTS_IP = '100.101.1.4';
const DEVICE_IP = '100.101.1.5';
const HOST_URL = `http://${HOST_IP}:47831`;
const FEED_URL = `http://${PHARMACY_IP}:47831`;
const CASH = '019f05ad-c2f4-7c3b-b37e-005655c479e2';

const waitFor = (what, check) => eventually(what, check, { every: 200 });

async function answers(url) {
  try {
    return (await fetch(url)).status === 200;
  } catch {
    return false;
  }
}

/** Registers each name on the host; answers the patients in order. */
async function register(host, names) {
  const out = [];
  for (const name of names) out.push(await host.invoke('save_patient', { id: null, name, phone: '98480 12345' }));
  return out;
}

const names = (prefix, count) => Array.from({ length: count }, (_, i) => `${prefix} ${i}`);

/** Whom each MRN opens on an installation: a table of MRN to name, null for nobody. */
async function assertMrnsOpen(app, what, table) {
  for (const [mrn, name] of Object.entries(table)) {
    const found = await app.invoke('lookup_patient_by_mrn', { mrn });
    assert.equal(found?.name ?? null, name, `${what}: ${mrn}`);
  }
}

/** Restores a backup on an installation and waits until the program has started again on it
 * and serves `route` (one that reads the database: until the program starts again, its pool is
 * closed and such a route and every command that needs the database fail). */
async function restore(app, backup, route) {
  await app.invoke('restore_database_backup', { backupPath: backup.path });
  await waitFor('the restored program', async () => {
    await app.invoke('get_lan_sync_status');
    return answers(route);
  });
}

/** Whom each number opens on the reports computer: the record ids mirrored under it, by the
 * number the payload carries under `key`. */
async function numbersMirrored(reports, sourceModule, dataset, key) {
  const rows = await reports.invoke('list_mirror_records', {
    sourceModule, dataset, startDate: null, endDate: null, limit: 1000,
  });
  const byNumber = new Map();
  for (const r of rows) {
    const number = JSON.parse(r.payloadJson)[key];
    byNumber.set(number, [...(byNumber.get(number) ?? []), r.recordId]);
  }
  return byNumber;
}

/** A copy of a backup in a folder of its own, which outlives the installation that wrote it. */
function keepAside(backup) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-kept-backup-'));
  const copy = path.join(dir, path.basename(backup.path));
  copyFileSync(backup.path, copy);
  return { path: copy, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** A walk-in's bill on `pharmacy` of two units at 50 with 12 % GST from `batch`, paid in cash. */
const sale = (pharmacy, batch) =>
  pharmacy.invoke('save_sale', {
    patientId: null, mrnOverride: null, doctorId: null, doctorName: 'Dr. Meera Rao',
    grossAmount: 100, discountAmount: 0, taxAmount: 12, netAmount: 112,
    items: [{ batchId: batch, quantity: 2, unitPrice: 50, gstPercent: 12, taxAmount: 12, lineTotal: 112 }],
    payments: [{ paymentModeId: CASH, amount: 112, payerName: null, referenceNumber: null, settlementStatus: null, depositId: null }],
    organizationId: null, facilityId: null, createdBy: 'meera',
  });

/** `count` such bills one after another, in the order made. */
async function sales(pharmacy, batch, count) {
  const out = [];
  for (let i = 0; i < count; ++i) out.push(await sale(pharmacy, batch));
  return out;
}

/** The reports computer's pull of `moduleName`'s feed, which must end without an error. */
async function pullFeed(reports, moduleName) {
  const overview = await reports.invoke('sync_report_source_now', { moduleName });
  assert.equal(overview.sources.find((s) => s.moduleName === moduleName).lastError, null);
}

describe('numbers handed out are never handed out again', () => {
  let host;
  let pharmacy;
  let reports;
  const tailnet = [];
  const envOf = {};
  let batch;

  const pull = () => pharmacy.invoke('sync_lan_now');
  const pullReports = (moduleName = 'pharmacy') => pullFeed(reports, moduleName);
  /** An OP bill of one consultation on the host. */
  const bill = async (patient) =>
    (
      await host.invoke('create_invoice', {
        patientId: patient.id,
        sourceType: 'OP',
        sourceId: null,
        items: [{ description: 'Consultation', quantity: 1, unitPrice: 300 }],
        discountAmount: null,
        taxAmount: null,
      })
    ).invoice.invoiceNumber;
  const mirroredUnder = (sourceModule, dataset, key) => numbersMirrored(reports, sourceModule, dataset, key);
  /** The installation on `ip` replaced by a new one on the same address, which restores `backup`
   * and waits until it serves `route` again. */
  const replace = async (app, backup, route) => {
    await app.stop();
    const fresh = await startServer({ env: envOf[app.ip] });
    fresh.ip = app.ip;
    await restore(fresh, backup, route);
    return fresh;
  };
  const configureHost = async () => {
    const status = await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
    assert.equal(status.lastError, null);
    await waitFor('the host serving', () => answers(`${HOST_URL}/health`));
  };
  const sellBills = (count) => sales(pharmacy, batch, count);

  before(async () => {
    const start = async (ip, name, module) => {
      const ts = fakeTailscale(ip, name);
      tailnet.push(ts);
      envOf[ip] = ts.env;
      const app = await startServer({ env: ts.env });
      app.ip = ip;
      await app.invoke('setup_installation_modules', { modules: [module] });
      return app;
    };
    host = await start(HOST_IP, 'reception-desk', 'reception');
    pharmacy = await start(PHARMACY_IP, 'pharmacy-counter', 'pharmacy');
    reports = await start(REPORTS_IP, 'owner-office', 'reports');
    await configureHost();
    await pharmacy.invoke('save_lan_sync_config', {
      input: { moduleName: 'pharmacy', hostUrl: HOST_URL, pollIntervalSeconds: 3600 },
    });
    await reports.invoke('save_lan_sync_config', { input: { moduleName: 'reports', pollIntervalSeconds: 3600 } });
    await waitFor('the pharmacy feed', () => answers(`${FEED_URL}/sync/reports/health`));
    await reports.invoke('save_report_sync_source', { moduleName: 'pharmacy', sourceUrl: FEED_URL, enabled: true });

    batch = await stockBatch(pharmacy, { name: 'Paracetamol 650mg', batchNumber: 'PCM-01' });
  });

  after(async () => {
    await reports?.stop();
    await pharmacy?.stop();
    await host?.stop();
    tailnet.forEach((ts) => ts.remove());
  });

  const cases = [
    {
      name: 'a host restored from a backup hands out new MRNs, and the pharmacy keeps whom the later ones name',
      async run() {
        const before = await register(host, names('Before Backup', 5));
        assert.deepEqual(before.map((p) => p.mrn), ['P-000001', 'P-000002', 'P-000003', 'P-000004', 'P-000005']);
        const backup = await host.invoke('run_database_backup', {});
        const later = await register(host, names('After Backup', 3));
        assert.deepEqual(later.map((p) => p.mrn), ['P-000006', 'P-000007', 'P-000008']);
        assert.equal((await pull()).lastError, null);

        await restore(host, backup, `${HOST_URL}/sync/patients`);
        await assertMrnsOpen(host, 'the restored host', { 'P-000005': 'Before Backup 4', 'P-000006': null });
        const fresh = await register(host, names('After Restore', 3));
        assert.deepEqual(fresh.map((p) => p.mrn), ['P-000009', 'P-000010', 'P-000011']);

        const status = await pull();
        assert.equal(status.lastError, null, 'the pull reports no clash');
        await assertMrnsOpen(pharmacy, 'the pharmacy', {
          'P-000005': 'Before Backup 4',
          'P-000006': 'After Backup 0',
          'P-000008': 'After Backup 2',
          'P-000009': 'After Restore 0',
          'P-000011': 'After Restore 2',
        });
        // The patients the host no longer has stay on the pharmacy, each once, and a pull after
        // another edit on the host leaves them so.
        await host.invoke('save_patient', { id: fresh[0].id, name: 'After Restore 0', phone: '98480 54321' });
        assert.equal((await pull()).lastError, null);
        const held = await pharmacy.invoke('list_patients', { search: 'After Backup' });
        assert.deepEqual(held.map((p) => [p.mrn, p.name]).sort(), later.map((p) => [p.mrn, p.name]).sort());
        assert.equal((await pharmacy.invoke('list_patients', {})).length, 11);
      },
    },
    {
      name: 'a host reset hands out new MRNs, and a speciality made again under its old name takes the old one\'s place with its doctors',
      async run() {
        const oldCardio = await host.invoke('save_speciality_lookup', { name: 'Cardiology' });
        await host.invoke('save_doctor', { id: null, name: 'Dr Old Heart', registrationNumber: 'KMC-1', specialityId: oldCardio.id });
        assert.equal((await pull()).lastError, null);
        assert.deepEqual(await pharmacy.invoke('list_specialities', {}), [{ id: oldCardio.id, name: 'Cardiology' }]);

        await host.invoke('reset_local_data');
        await configureHost();
        const fresh = await register(host, names('After Reset', 2));
        assert.deepEqual(fresh.map((p) => p.mrn), ['P-000012', 'P-000013']);
        const cardio = await host.invoke('save_speciality_lookup', { name: 'Cardiology' });
        assert.notEqual(cardio.id, oldCardio.id);
        await host.invoke('save_doctor', { id: null, name: 'Dr New Heart', registrationNumber: 'KMC-2', specialityId: cardio.id });

        const status = await pull();
        assert.equal(status.lastError, null, 'the pull reports no clash');
        assert.deepEqual(await pharmacy.invoke('list_specialities', {}), [{ id: cardio.id, name: 'Cardiology' }]);
        const doctors = await pharmacy.invoke('list_doctors', {});
        assert.deepEqual(
          doctors.map((d) => [d.name, d.specialityId, d.specialityName]),
          [
            ['Dr New Heart', cardio.id, 'Cardiology'],
            ['Dr Old Heart', cardio.id, 'Cardiology'],
          ],
        );
        await assertMrnsOpen(pharmacy, 'the pharmacy', {
          'P-000001': 'Before Backup 0',
          'P-000011': 'After Restore 2',
          'P-000012': 'After Reset 0',
          'P-000013': 'After Reset 1',
        });
      },
    },
    {
      name: 'a pharmacy restored from a backup gives its new bills numbers that open no other bill on the reports computer',
      async run() {
        const kept = await sellBills(2);
        const backup = await pharmacy.invoke('run_database_backup', {});
        const lost = await sellBills(3);
        await pullReports();

        await restore(pharmacy, backup, `${FEED_URL}/sync/audit/pharmacy`);
        const fresh = await sellBills(3);
        const seq = (bill) => Number(bill.billNumber.split('/').pop());
        assert.deepEqual([...kept, ...lost, ...fresh].map(seq), [1, 2, 3, 4, 5, 6, 7, 8]);
        await pullReports();

        // Every bill ever printed is on the reports computer, and each number opens its own.
        const mirrored = await reports.invoke('list_mirror_records', {
          sourceModule: 'pharmacy', dataset: 'sales', startDate: null, endDate: null, limit: 100,
        });
        assert.equal(mirrored.length, 8);
        for (const bill of [...kept, ...lost, ...fresh]) {
          const opened = mirrored.filter((r) => JSON.parse(r.payloadJson).billNumber === bill.billNumber);
          assert.deepEqual(opened.map((r) => r.recordId), [bill.saleId], bill.billNumber);
        }
      },
    },
    {
      name: 'a reception computer replaced by a new one that restored its backup hands out no MRN or bill number the others hold',
      async run() {
        await reports.invoke('save_report_sync_source', { moduleName: 'reception', sourceUrl: HOST_URL, enabled: true });
        const [kept] = await register(host, names('Kept Before', 1));
        await bill(host, kept);
        const backup = keepAside(await host.invoke('run_database_backup', {}));
        try {
          const lost = await register(host, names('Registered Before Replacing', 3));
          const lostBills = [await bill(host, lost[0]), await bill(host, lost[1])];
          assert.equal((await pull()).lastError, null);
          await pullReports('reception');

          host = await replace(host, backup, `${HOST_URL}/sync/patients`);
          // The others pull from the new computer once.
          assert.equal((await pull()).lastError, null);
          await pullReports('reception');
          const fresh = await register(host, names('New Computer', 2));
          const mrn = (p) => Number(p.mrn.slice(2));
          assert.ok(
            fresh.every((p) => lost.every((l) => mrn(p) > mrn(l))),
            `new MRNs ${fresh.map((p) => p.mrn)} after ${lost.map((p) => p.mrn)}`,
          );
          const freshBill = await bill(host, fresh[0]);
          const seq = (number) => Number(number.split('/').pop());
          assert.ok(lostBills.every((b) => seq(freshBill) > seq(b)), `${freshBill} after ${lostBills}`);

          assert.equal((await pull()).lastError, null, 'the pull reports no clash');
          const opens = {};
          lost.forEach((p, i) => (opens[p.mrn] = `Registered Before Replacing ${i}`));
          fresh.forEach((p, i) => (opens[p.mrn] = `New Computer ${i}`));
          await assertMrnsOpen(pharmacy, 'the pharmacy', opens);
          await pullReports('reception');
          const invoices = await mirroredUnder('reception', 'invoices', 'invoiceNumber');
          for (const number of [...lostBills, freshBill]) {
            assert.equal(invoices.get(number)?.length, 1, `${number} opens one bill on the reports computer`);
          }
        } finally {
          backup.remove();
        }
      },
    },
    {
      name: 'a pharmacy replaced by a new computer that restored its backup hands out no bill number the reports computer holds',
      async run() {
        await sellBills(1);
        const backup = keepAside(await pharmacy.invoke('run_database_backup', {}));
        try {
          const lost = await sellBills(3);
          await pullReports();

          pharmacy = await replace(pharmacy, backup, `${FEED_URL}/sync/audit/pharmacy`);
          await pullReports();
          const fresh = await sellBills(2);
          const seq = (b) => Number(b.billNumber.split('/').pop());
          assert.ok(
            fresh.every((f) => lost.every((l) => seq(f) > seq(l))),
            `new bills ${fresh.map((b) => b.billNumber)} after ${lost.map((b) => b.billNumber)}`,
          );
          await pullReports();
          const sales = await mirroredUnder('pharmacy', 'sales', 'billNumber');
          for (const b of [...lost, ...fresh]) {
            assert.deepEqual(sales.get(b.billNumber), [b.saleId], b.billNumber);
          }
        } finally {
          backup.remove();
        }
      },
    },
  ];

  for (const c of cases) test(c.name, c.run);
});

/** This UTC month as a document number writes it: YYYY/MM. */
function numberMonth() {
  const now = new Date();
  return `${now.getUTCFullYear()}/${String(now.getUTCMonth() + 1).padStart(2, '0')}`;
}

/** One GET from `localAddress` (a Tailnet device that is no installation) telling `counters`;
 * answers its status code. */
async function tell({ host, path: route, counters, localAddress = DEVICE_IP }) {
  const query = counters.map((c) => `counter=${encodeURIComponent(c)}`).join('&');
  const r = await rawRequest({
    host,
    localAddress,
    request: `GET ${route}?${query} HTTP/1.1\r\nHost: ${host}:47831\r\nConnection: close\r\n\r\n`,
  });
  return Number(r.data.split(' ')[1]);
}

describe('a counter told back raises a counter only to what its computer reached', () => {
  let host;
  let pharmacy;
  let reports;
  const tailnet = [];
  const envOf = {};
  let batch;
  let phone = 98480_30000;

  const register = async (name) =>
    (await host.invoke('save_patient', { id: null, name, phone: String(phone++) })).mrn;
  const pull = async () => assert.equal((await pharmacy.invoke('sync_lan_now')).lastError, null);
  const pullReports = (moduleName) => pullFeed(reports, moduleName);
  const bill = async () =>
    (
      await host.invoke('create_invoice', {
        patientId: null,
        sourceType: 'OP',
        sourceId: null,
        items: [{ description: 'Dressing', quantity: 1, unitPrice: 150 }],
        discountAmount: null,
        taxAmount: null,
      })
    ).invoice.invoiceNumber;
  const sell = async () => (await sale(pharmacy, batch)).billNumber;
  /** What the host's log says of the numbers told to it since `from` (a length of its log). */
  const hostLog = (from) => host.stderr().slice(from);

  before(async () => {
    const start = async (ip, name, module) => {
      const ts = fakeTailscale(ip, name);
      tailnet.push(ts);
      envOf[ip] = ts.env;
      const app = await startServer({ env: ts.env });
      app.ip = ip;
      await app.invoke('setup_installation_modules', { modules: [module] });
      return app;
    };
    host = await start(HOST_IP, 'reception-desk', 'reception');
    pharmacy = await start(PHARMACY_IP, 'pharmacy-counter', 'pharmacy');
    reports = await start(REPORTS_IP, 'owner-office', 'reports');
    assert.equal((await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } })).lastError, null);
    await waitFor('the host serving', () => answers(`${HOST_URL}/health`));
    await pharmacy.invoke('save_lan_sync_config', {
      input: { moduleName: 'pharmacy', hostUrl: HOST_URL, pollIntervalSeconds: 3600 },
    });
    await reports.invoke('save_lan_sync_config', { input: { moduleName: 'reports', pollIntervalSeconds: 3600 } });
    await waitFor('the pharmacy feed', () => answers(`${FEED_URL}/sync/reports/health`));
    for (const [moduleName, sourceUrl] of [['reception', HOST_URL], ['pharmacy', FEED_URL]]) {
      await reports.invoke('save_report_sync_source', { moduleName, sourceUrl, enabled: true });
    }
    batch = await stockBatch(pharmacy, { name: 'Cetirizine 10mg', batchNumber: 'CTZ-01' });
  });

  after(async () => {
    await reports?.stop();
    await pharmacy?.stop();
    await host?.stop();
    tailnet.forEach((ts) => ts.remove());
  });

  test('MRNs the host imported in its own form and in any other raise nothing: after two pulls the next is P-000003', async () => {
    assert.deepEqual([await register('First'), await register('Second')], ['P-000001', 'P-000002']);
    const imported = await host.invoke('import_patients_csv', {
      rows: ['P-20231105001', 'P-000250', 'OLD-77'].map((mrn, i) => ({ name: `Old Register ${i}`, phone: `98480 2000${i}`, mrn })),
    });
    assert.deepEqual(imported.rows.map((r) => r.mrn), ['P-20231105001', 'P-000250', 'OLD-77']);
    const from = host.stderr().length;
    for (let i = 0; i < 2; ++i) {
      await pull();
      await pullReports('reception');
    }
    assert.equal(await register('Third'), 'P-000003');
    // The pharmacy and the reports computer told the host only its own counters, which it had
    // reached already: nothing raised.
    const log = hostLog(from);
    assert.doesNotMatch(log, /told counter|numbers go on/, log);
    // Every patient is on the pharmacy under its own number.
    await assertMrnsOpen(pharmacy, 'the pharmacy', {
      'P-000002': 'Second',
      'P-20231105001': 'Old Register 0',
      'P-000250': 'Old Register 1',
      'OLD-77': 'Old Register 2',
    });
  });

  test('a counter told from a Tailnet address raises the one it names, each with a line naming the address; no number of another form does', async () => {
    const from = host.stderr().length;
    const pharmacyFrom = pharmacy.stderr().length;
    const ignored = ['patient_mrn:1234567890123456789', 'change_clock:99999999999999', 'RPN-209913:5', 'patient_mrn:12a', 'OLD-77:3'];
    const told = [
      { host: HOST_IP, path: '/sync/patients', counters: ['RPN-209901:5', ...ignored] },
      { host: HOST_IP, path: '/sync/reports/reception', counters: ['LAB-209901:10001'] },
      { host: PHARMACY_IP, path: '/sync/reports/pharmacy', counters: ['PRM-209901:999999999999999999'] },
    ];
    for (const t of told) assert.equal(await tell(t), 200, t.path);

    const m = numberMonth();
    assert.equal(await register('Fourth'), 'P-000004');
    assert.equal(await bill(), `RPN/${m}/0001`);
    assert.equal(await sell(), `PRM/${m}/0001`);
    const logs = { [HOST_IP]: hostLog(from), [PHARMACY_IP]: pharmacy.stderr().slice(pharmacyFrom) };
    for (const [log, line] of [
      [logs[HOST_IP], `LAN sync: ${DEVICE_IP} told counter RPN-209901 at 5; this computer's next number of it is RPN/2099/01/0005`],
      [logs[HOST_IP], `Report feed: ${DEVICE_IP} told counter LAB-209901 at 10001; this computer's next number of it is LAB/2099/01/10001`],
      [logs[PHARMACY_IP], `Report feed: ${DEVICE_IP} told counter PRM-209901 at 999999999999999999`],
      ...ignored.map((c) => [logs[HOST_IP], `LAN sync: ${DEVICE_IP} told a counter this computer does not keep; ignored: "${c}"`]),
    ]) {
      assert.ok(log.includes(line), `${line}:\n${log}`);
    }
  });

  test('a host with imported MRNs replaced by one that restored its backup goes on after the MRNs it lost, not after the imported ones', async () => {
    const backup = keepAside(await host.invoke('run_database_backup', {}));
    try {
      const lost = [await register('Lost 0'), await register('Lost 1'), await register('Lost 2')];
      assert.deepEqual(lost, ['P-000005', 'P-000006', 'P-000007']);
      await pull();
      await pullReports('reception');

      await host.stop();
      host = await startServer({ env: envOf[HOST_IP] });
      await restore(host, backup, `${HOST_URL}/sync/patients`);
      await pull();
      assert.equal(await register('New Computer'), 'P-000008');
      await pull();
      await assertMrnsOpen(pharmacy, 'the pharmacy', {
        'P-000005': 'Lost 0',
        'P-000007': 'Lost 2',
        'P-000008': 'New Computer',
        'P-000250': 'Old Register 1',
      });
      assert.equal((await pharmacy.invoke('get_lan_sync_status')).lastError, null);
    } finally {
      backup.remove();
    }
  });
});

// The clinics, between real installations: a computer states its counters and its
// history's id in every answer, and the computers that pull from it carry its counters back. The
// reception host (100.101.1.1) serves a pharmacy (100.101.1.2) and a lab (100.101.1.3); the
// reports computer (100.101.1.4) mirrors the host and the pharmacy. A replaced computer is a new
// installation that restores the old one's backup, on the same address or on a new one
// (100.101.1.5).
describe('a replaced computer repeats no number it handed out, whatever its records hold', () => {
  const LAB_IP = '100.101.1.3';
  const NEW_HOST_IP = DEVICE_IP;
  let host;
  let pharmacy;
  let lab;
  let reports;
  const tailnet = [];
  const envOf = {};
  let batch;
  let phone = 98480_40000;

  const start = async (ip, name, modules) => {
    if (!envOf[ip]) {
      const ts = fakeTailscale(ip, name);
      tailnet.push(ts);
      envOf[ip] = ts.env;
    }
    const app = await startServer({ env: envOf[ip] });
    app.ip = ip;
    if (modules) await app.invoke('setup_installation_modules', { modules });
    return app;
  };
  const hostUrl = (ip) => `http://${ip}:47831`;
  const registerOne = async (name) =>
    (await host.invoke('save_patient', { id: null, name, phone: String(phone++) })).mrn;
  const pullClients = async () => {
    for (const app of [pharmacy, lab]) assert.equal((await app.invoke('sync_lan_now')).lastError, null);
  };
  const pullReports = (moduleName) => pullFeed(reports, moduleName);
  const mirroredUnder = (sourceModule, dataset, key) => numbersMirrored(reports, sourceModule, dataset, key);
  /** The installation `app` stopped and a new one started on `ip` that restores `backup`. */
  const replace = async (app, backup, ip, route) => {
    await app.stop();
    const fresh = await start(ip, `new-${ip}`);
    await restore(fresh, backup, route);
    return fresh;
  };
  const sell = async () => (await sale(pharmacy, batch)).billNumber;
  const sellBills = async (count) => (await sales(pharmacy, batch, count)).map((b) => b.billNumber);
  const configureClient = (app, module, ip) =>
    app.invoke('save_lan_sync_config', { input: { moduleName: module, hostUrl: hostUrl(ip), pollIntervalSeconds: 3600 } });

  before(async () => {
    host = await start(HOST_IP, 'reception-desk', ['reception']);
    pharmacy = await start(PHARMACY_IP, 'pharmacy-counter', ['pharmacy']);
    lab = await start(LAB_IP, 'lab-bench', ['lab']);
    reports = await start(REPORTS_IP, 'owner-office', ['reports']);
    assert.equal((await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } })).lastError, null);
    await waitFor('the host serving', () => answers(`${HOST_URL}/health`));
    await configureClient(pharmacy, 'pharmacy', HOST_IP);
    await configureClient(lab, 'lab', HOST_IP);
    await reports.invoke('save_lan_sync_config', { input: { moduleName: 'reports', pollIntervalSeconds: 3600 } });
    await waitFor('the pharmacy feed', () => answers(`${FEED_URL}/sync/reports/health`));
    for (const [moduleName, sourceUrl] of [['reception', HOST_URL], ['pharmacy', FEED_URL]]) {
      await reports.invoke('save_report_sync_source', { moduleName, sourceUrl, enabled: true });
    }
    batch = await stockBatch(pharmacy, { name: 'Azithromycin 500mg', batchNumber: 'AZ-01', quantity: 1000 });
  });

  after(async () => {
    await Promise.all([reports, lab, pharmacy, host].map((app) => app?.stop()));
    tailnet.forEach((ts) => ts.remove());
  });

  test('a host with four imported MRNs of its own form above its counter, replaced from a backup: after a pull the next is P-000005, and P-000003 is the same person everywhere', async () => {
    const rows = [251, 252, 253, 254].map((n) => ({ name: `Earlier Register ${n}`, phone: `98480 3${n}`, mrn: `P-000${n}` }));
    assert.equal((await host.invoke('import_patients_csv', { rows })).imported, 4);
    assert.deepEqual([await registerOne('Asha'), await registerOne('Bala')], ['P-000001', 'P-000002']);
    const backup = keepAside(await host.invoke('run_database_backup', {}));
    try {
      assert.deepEqual([await registerOne('Chitra'), await registerOne('Deepa')], ['P-000003', 'P-000004']);
      await pullClients();
      await pullReports('reception');

      host = await replace(host, backup, HOST_IP, `${HOST_URL}/sync/patients`);
      await pullClients();
      await pullReports('reception');
      assert.equal(await registerOne('Esha'), 'P-000005');
      await pullClients();
      await pullReports('reception');
      const opens = { 'P-000003': 'Chitra', 'P-000004': 'Deepa', 'P-000005': 'Esha', 'P-000254': 'Earlier Register 254' };
      await assertMrnsOpen(pharmacy, 'the pharmacy', opens);
      await assertMrnsOpen(lab, 'the lab', opens);
      const mirrored = await mirroredUnder('reception', 'patients_summary', 'mrn');
      for (const mrn of Object.keys(opens)) assert.equal(mirrored.get(mrn)?.length, 1, `${mrn} on the reports computer`);
      for (const app of [pharmacy, lab]) assert.equal((await app.invoke('get_lan_sync_status')).lastError, null);
    } finally {
      backup.remove();
    }
  });

  test('a host replaced at a new address: the clients pointed at it carry its counters back to it', async () => {
    const backup = keepAside(await host.invoke('run_database_backup', {}));
    try {
      assert.deepEqual([await registerOne('Farah'), await registerOne('Gita')], ['P-000006', 'P-000007']);
      await pullClients();
      await pullReports('reception');

      await host.stop();
      host = await start(NEW_HOST_IP, 'reception-new');
      await restore(host, backup, `${hostUrl(NEW_HOST_IP)}/sync/patients`);
      assert.equal((await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } })).lastError, null);
      await waitFor('the new host serving', () => answers(`${hostUrl(NEW_HOST_IP)}/health`));
      await configureClient(pharmacy, 'pharmacy', NEW_HOST_IP);
      await configureClient(lab, 'lab', NEW_HOST_IP);
      await reports.invoke('save_report_sync_source', { moduleName: 'reception', sourceUrl: hostUrl(NEW_HOST_IP), enabled: true });
      await pullClients();
      assert.equal(await registerOne('Hema'), 'P-000008');
      await pullClients();
      await pullReports('reception');
      const opens = { 'P-000006': 'Farah', 'P-000007': 'Gita', 'P-000008': 'Hema' };
      await assertMrnsOpen(pharmacy, 'the pharmacy', opens);
      await assertMrnsOpen(lab, 'the lab', opens);
      const mirrored = await mirroredUnder('reception', 'patients_summary', 'mrn');
      for (const mrn of Object.keys(opens)) assert.equal(mirrored.get(mrn)?.length, 1, `${mrn} on the reports computer`);
    } finally {
      backup.remove();
    }
  });

  test('a pharmacy with four imported bills of this month\'s form above its counter, replaced: after the reports computer\'s pull its next bill follows the last it printed', async () => {
    const m = numberMonth();
    const invoices = [251, 252, 253, 254].map((n) => ({
      invoiceNumber: `PRM/${m}/0${n}`, invoiceDate: '2026-01-15', patientName: 'Old Program', phone: null, mrn: null,
      doctorName: null, paymentMethod: 'Cash', totalAmount: 50,
      items: [{ productName: 'Azithromycin 500mg', batchNumber: 'OLD', expiryDate: '2027-01-31', quantity: 1, amount: 50, gstAmount: 0, hsnCode: null }],
    }));
    assert.equal((await pharmacy.invoke('import_legacy_sales_history', { input: { invoices } })).importedInvoices, 4);
    assert.deepEqual(await sellBills(2), [`PRM/${m}/0001`, `PRM/${m}/0002`]);
    const backup = keepAside(await pharmacy.invoke('run_database_backup', {}));
    try {
      assert.deepEqual(await sellBills(2), [`PRM/${m}/0003`, `PRM/${m}/0004`]);
      await pullReports('pharmacy');

      pharmacy = await replace(pharmacy, backup, PHARMACY_IP, `${FEED_URL}/sync/audit/pharmacy`);
      await pullReports('pharmacy');
      assert.equal(await sell(), `PRM/${m}/0005`);
      await pullReports('pharmacy');
      const sales = await mirroredUnder('pharmacy', 'sales', 'billNumber');
      for (const n of ['0001', '0002', '0003', '0004', '0005', '0251', '0254']) {
        assert.equal(sales.get(`PRM/${m}/${n}`)?.length, 1, `PRM/${m}/${n} opens one bill on the reports computer`);
      }
    } finally {
      backup.remove();
    }
  });

  test('a pharmacy past /9999 in a busy month, replaced: its next bill follows /10000', async () => {
    const m = numberMonth();
    const key = `PRM-${m.replace('/', '')}`;
    runSql(pharmacy.dbPath, `UPDATE counters SET next_value = 9998 WHERE counter_key = '${key}'`);
    const backup = keepAside(await pharmacy.invoke('run_database_backup', {}));
    try {
      assert.deepEqual(await sellBills(3), [`PRM/${m}/9998`, `PRM/${m}/9999`, `PRM/${m}/10000`]);
      await pullReports('pharmacy');

      pharmacy = await replace(pharmacy, backup, PHARMACY_IP, `${FEED_URL}/sync/audit/pharmacy`);
      await pullReports('pharmacy');
      assert.equal(await sell(), `PRM/${m}/10001`);
      assert.match(pharmacy.stderr(), new RegExp(`Report feed: \\S+ told counter ${key} at 10001`));
    } finally {
      backup.remove();
    }
  });
});

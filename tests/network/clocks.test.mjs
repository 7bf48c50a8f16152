// A clock that is wrong and then corrected hides no change from the other computers. The
// reception host and a pharmacy computer run on clocks the test moves while they run
// (libfaketime reading a file of its own each time the program asks the time); a pharmacy client
// pulls the host's registered patients, and the reports computer mirrors the pharmacy's and the
// host's report feeds. Runs inside the network namespace that run.sh prepares (100.101.1.1 host,
// 100.101.1.2 client, 100.101.1.3 pharmacy, 100.101.1.4 reports).
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { FAKETIME_LIB, eventually, runSql, startServer } from '../e2e/lib/app.mjs';
import { stockBatch } from './lib/stock.mjs';
import { fakeTailscale } from './lib/tailnet.mjs';

const HOST_IP = '100.101.1.1';
const CLIENT_IP = '100.101.1.2';
const PHARMACY_IP = '100.101.1.3';
const REPORTS_IP = '100.101.1.4';
const HOST_URL = `http://${HOST_IP}:47831`;
const FEED_URL = `http://${PHARMACY_IP}:47831`;
const CASH = '019f05ad-c2f4-7c3b-b37e-005655c479e2';
const HOUR = 3600;
const DAY = 24 * HOUR;
// More than the two minutes each pull reads again behind its cursor.
const LATER = 180;

/** A computer clock the test sets while the program runs: an offset in seconds from the true
 * time, written where libfaketime reads it at every reading of the clock. Timers (monotonic
 * clocks) stay true. */
function movableClock() {
  const dir = mkdtempSync(path.join(tmpdir(), 'kalvix-clock-'));
  const file = path.join(dir, 'faketime');
  let offset = 0;
  const write = () => writeFileSync(file, offset < 0 ? `${offset}\n` : `+${offset}\n`);
  write();
  return {
    env: {
      LD_PRELOAD: FAKETIME_LIB,
      FAKETIME_TIMESTAMP_FILE: file,
      FAKETIME_NO_CACHE: '1',
      FAKETIME_DONT_FAKE_MONOTONIC: '1',
    },
    /** Sets the clock `seconds` away from the true time. */
    set(seconds) {
      offset = seconds;
      write();
    },
    /** What the clock reads now, in milliseconds since 1970. */
    reads: () => Date.now() + offset * 1000,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// Each case moves a clock through `moves` (offsets from the true time). At every move but the
// last, the computer works and is pulled from at that time (a patient registered, a bill made),
// so that the others hold what it handed out then; after the last, the change under test is made,
// the clock runs on past the pulls' look-back, and the others pull once.
const STEPS = [
  { name: 'the clock set back an hour', moves: [0, -HOUR] },
  { name: 'the clock a day ahead, then set right', moves: [0, DAY, 0] },
];

describe('a clock that moves hides no change', () => {
  let host;
  let client;
  let pharmacy;
  let reports;
  const tailscales = [];
  let hostClock;
  let pharmacyClock;
  let batch;
  let phone = 98480_70000;

  const register = (name) => host.invoke('save_patient', { id: null, name, phone: String(phone++) });
  /** When the host has a patient registered, as the registers and the reports show it. */
  const registeredOn = (id) => runSql(host.dbPath, `SELECT created_at FROM patients WHERE id = '${id}'`);
  const clientPatient = (id) => client.invoke('get_patient', { patientId: id }).catch(() => null);
  const mirror = (sourceModule, dataset, includeVoid = true) =>
    reports.invoke('list_mirror_records', { sourceModule, dataset, includeVoid, startDate: null, endDate: null, limit: 1000 });
  const syncReports = async () => {
    for (const moduleName of ['pharmacy', 'reception']) {
      const overview = await reports.invoke('sync_report_source_now', { moduleName });
      assert.equal(overview.sources.find((s) => s.moduleName === moduleName).lastError, null);
    }
  };

  before(async () => {
    hostClock = movableClock();
    pharmacyClock = movableClock();
    const [hostTs, clientTs, pharmacyTs, reportsTs] = [
      fakeTailscale(HOST_IP, 'reception-desk'),
      fakeTailscale(CLIENT_IP, 'pharmacy-counter'),
      fakeTailscale(PHARMACY_IP, 'pharmacy-two'),
      fakeTailscale(REPORTS_IP, 'owner-office'),
    ];
    tailscales.push(hostTs, clientTs, pharmacyTs, reportsTs);
    [host, client, pharmacy, reports] = await Promise.all([
      startServer({ env: { ...hostTs.env, ...hostClock.env } }),
      startServer({ env: clientTs.env }),
      startServer({ env: { ...pharmacyTs.env, ...pharmacyClock.env } }),
      startServer({ env: reportsTs.env }),
    ]);
    await host.invoke('setup_installation_modules', { modules: ['reception'] });
    await client.invoke('setup_installation_modules', { modules: ['pharmacy'] });
    await pharmacy.invoke('setup_installation_modules', { modules: ['pharmacy'] });
    await reports.invoke('setup_installation_modules', { modules: ['reports'] });
    await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
    for (const app of [client, pharmacy]) {
      await app.invoke('save_lan_sync_config', {
        input: { moduleName: 'pharmacy', hostUrl: HOST_URL, pollIntervalSeconds: 3600 },
      });
    }
    await reports.invoke('save_lan_sync_config', { input: { moduleName: 'reports', pollIntervalSeconds: 3600 } });
    await eventually('the host and the pharmacy feed', async () => {
      const answers = await Promise.all(
        [`${HOST_URL}/health`, `${FEED_URL}/sync/reports/health`].map((u) => fetch(u).catch(() => null)),
      );
      return answers.every((a) => a?.status === 200);
    });
    await reports.invoke('save_report_sync_source', { moduleName: 'pharmacy', sourceUrl: FEED_URL, enabled: true });
    await reports.invoke('save_report_sync_source', { moduleName: 'reception', sourceUrl: HOST_URL, enabled: true });

    batch = await stockBatch(pharmacy, { name: 'Paracetamol 500mg', batchNumber: 'PCM-01', quantity: 1000 });
  });

  after(async () => {
    await Promise.all([client, pharmacy, reports, host].map((app) => app?.stop()));
    for (const t of tailscales) t.remove();
    hostClock?.remove();
    pharmacyClock?.remove();
  });

  test('the programs read the clock the test sets', async () => {
    hostClock.set(-HOUR);
    const early = await register('Clock Check');
    hostClock.set(0);
    const drift = Date.parse(registeredOn(early.id)) - (Date.now() - HOUR * 1000);
    assert.ok(Math.abs(drift) < 60_000, `registered ${drift} ms from an hour ago`);
  });

  for (const [n, step] of STEPS.entries()) {
    for (const pull of ['sync_lan_now', 'the background loop']) {
      test(`${step.name}: patients registered and edited after it reach the client (${pull})`, async () => {
        const tag = `${n}${pull === 'sync_lan_now' ? 'a' : 'b'}`;
        const pullNow = async () => {
          const status = await client.invoke('sync_lan_now');
          assert.equal(status.lastError, null);
        };
        const held = [];
        for (const [i, offset] of step.moves.slice(0, -1).entries()) {
          hostClock.set(offset);
          held.push(await register(`Held ${tag}${i}`));
          await pullNow();
        }
        for (const p of held) assert.equal((await clientPatient(p.id))?.name, p.name);

        const offset = step.moves.at(-1);
        hostClock.set(offset);
        const registered = await register(`After The Step ${tag}`);
        const edits = [];
        for (const p of held) {
          const saved = await host.invoke('save_patient', {
            id: p.id, name: `${p.name} Edited`, phone: p.phone, age: 40, sex: 'F', updatedAt: p.updatedAt,
          });
          edits.push(saved);
        }
        // The registration date people read is the computer's own clock, wrong as it is.
        const drift = Date.parse(registeredOn(registered.id)) - hostClock.reads();
        assert.ok(Math.abs(drift) < 60_000, `registered ${drift} ms off the host's clock`);

        hostClock.set(offset + LATER);
        if (pull === 'sync_lan_now') {
          await pullNow();
        } else {
          // Saving the settings starts the loop again, and it pulls at once.
          const before = (await client.invoke('get_lan_sync_status')).lastSyncAt;
          await client.invoke('save_lan_sync_config', {
            input: { moduleName: 'pharmacy', hostUrl: HOST_URL, pollIntervalSeconds: 3600 },
          });
          await eventually('the loop has pulled', async () => {
            const status = await client.invoke('get_lan_sync_status');
            return status.lastSyncAt !== before && status.lastError === null;
          });
        }

        // What the client holds of the patient registered after the step and of each edit.
        const holds = async (p) => {
          const copy = await clientPatient(p.id);
          return copy && [copy.mrn, copy.name, copy.age];
        };
        assert.deepEqual(
          await Promise.all([registered, ...edits].map(holds)),
          [registered, ...edits].map((p) => [p.mrn, p.name, p.age]),
        );
      });
    }
  }

  for (const step of STEPS) {
    test(`${step.name}: a void and a payment after it reach the reports computer`, async () => {
      const sell = () => pharmacy.invoke('save_sale', {
        patientId: null, mrnOverride: null, doctorId: null, doctorName: null,
        grossAmount: 100, discountAmount: 0, taxAmount: 12, netAmount: 112,
        items: [{ batchId: batch, quantity: 2, unitPrice: 50, gstPercent: 12, taxAmount: 12, lineTotal: 112 }],
        payments: [{ paymentModeId: CASH, amount: 112, payerName: null, referenceNumber: null, settlementStatus: null, depositId: null }],
        organizationId: null, facilityId: null, createdBy: 'meera',
      });
      const bill = () => host.invoke('create_invoice', {
        patientId: null, sourceType: 'OP', sourceId: null,
        items: [{ description: 'Dressing', quantity: 1, unitPrice: 150 }],
        discountAmount: null, taxAmount: null,
      });
      const held = [];
      for (const offset of step.moves.slice(0, -1)) {
        pharmacyClock.set(offset);
        hostClock.set(offset);
        held.push({ sale: (await sell()).saleId, invoice: (await bill()).invoice.id });
        await syncReports();
      }
      const completed = (await mirror('pharmacy', 'sales', false)).map((r) => r.recordId);
      for (const h of held) assert.ok(completed.includes(h.sale), 'the sale counts as completed before the void');

      const offset = step.moves.at(-1);
      pharmacyClock.set(offset);
      hostClock.set(offset);
      for (const h of held) {
        await pharmacy.invoke('void_sale', { saleId: h.sale, voidReason: 'Billed twice' });
        await host.invoke('settle_invoice_payment', {
          invoiceId: h.invoice, amount: 150, paymentMode: 'Card', referenceNumber: `C-${h.invoice.slice(-6)}`, shortfallAction: null,
        });
      }
      pharmacyClock.set(offset + LATER);
      hostClock.set(offset + LATER);
      await syncReports();

      // What the reports computer holds of each: the sale void and no longer counted as
      // completed, the bill paid, and its payment.
      const sales = await mirror('pharmacy', 'sales');
      const stillCompleted = (await mirror('pharmacy', 'sales', false)).map((r) => r.recordId);
      const invoices = await mirror('reception', 'invoices');
      const payments = (await mirror('reception', 'invoice_payments')).map((r) => JSON.parse(r.payloadJson));
      const holds = held.map((h) => {
        const invoice = JSON.parse(invoices.find((r) => r.recordId === h.invoice).payloadJson);
        return {
          saleVoid: sales.find((r) => r.recordId === h.sale)?.isVoid,
          saleCompleted: stillCompleted.includes(h.sale),
          bill: [invoice.amountPaid, invoice.paymentStatus],
          payments: payments.filter((p) => p.invoiceNumber === invoice.invoiceNumber).map((p) => p.amount),
        };
      });
      assert.deepEqual(
        holds,
        held.map(() => ({ saleVoid: 1, saleCompleted: false, bill: [150, 'paid'], payments: [150] })),
      );
    });
  }
});

// A reception computer replaced by a new installation that restored the old one's backup, on a
// clock behind the old one's: the new computer's clock keeps local time as UTC (5.5 hours behind),
// or the old one's had run a day ahead. The pharmacy and the reports computer hold copies the old
// computer changed after the backup, stamped later than anything the new one stamps for hours; an
// edit made on the new computer reaches both within one pull all the same, and leaves no clash.
const REPLACEMENTS = [
  { name: 'the new computer 5.5 hours behind', old: 0, now: -5.5 * HOUR },
  { name: 'the old computer a day ahead', old: DAY, now: 0 },
];

describe('a reception computer replaced by one on a clock behind the old one\'s', () => {
  for (const replacement of REPLACEMENTS) {
    test(`${replacement.name}: the new computer's edits reach the pharmacy and the reports computer within one pull`, async () => {
      const tailscales = [
        fakeTailscale(HOST_IP, 'reception-desk'),
        fakeTailscale(CLIENT_IP, 'pharmacy-counter'),
        fakeTailscale(REPORTS_IP, 'owner-office'),
      ];
      const oldClock = movableClock();
      const newClock = movableClock();
      const kept = mkdtempSync(path.join(tmpdir(), 'kalvix-kept-backup-'));
      let host;
      let client;
      let reports;
      try {
        oldClock.set(replacement.old);
        newClock.set(replacement.now);
        [host, client, reports] = await Promise.all([
          startServer({ env: { ...tailscales[0].env, ...oldClock.env } }),
          startServer({ env: tailscales[1].env }),
          startServer({ env: tailscales[2].env }),
        ]);
        await host.invoke('setup_installation_modules', { modules: ['reception'] });
        await client.invoke('setup_installation_modules', { modules: ['pharmacy'] });
        await reports.invoke('setup_installation_modules', { modules: ['reports'] });
        await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
        await eventually('the host serving', async () => (await fetch(`${HOST_URL}/health`).catch(() => null))?.status === 200);
        await client.invoke('save_lan_sync_config', {
          input: { moduleName: 'pharmacy', hostUrl: HOST_URL, pollIntervalSeconds: 3600 },
        });
        await reports.invoke('save_lan_sync_config', { input: { moduleName: 'reports', pollIntervalSeconds: 3600 } });
        await reports.invoke('save_report_sync_source', { moduleName: 'reception', sourceUrl: HOST_URL, enabled: true });
        const pullBoth = async () => {
          assert.equal((await client.invoke('sync_lan_now')).lastError, null);
          const overview = await reports.invoke('sync_report_source_now', { moduleName: 'reception' });
          assert.equal(overview.sources.find((s) => s.moduleName === 'reception').lastError, null);
        };

        const patients = [];
        for (let i = 0; i < 5; ++i) {
          patients.push(await host.invoke('save_patient', { id: null, name: `Patient ${i}`, phone: `9848060${i}00` }));
        }
        const cardio = await host.invoke('save_speciality_lookup', { name: 'Cardiology' });
        const doctor = await host.invoke('save_doctor', { id: null, name: 'Dr Rao', registrationNumber: 'KMC-1', specialityId: cardio.id });
        await pullBoth();
        const backup = await host.invoke('run_database_backup', {});
        const backupPath = path.join(kept, path.basename(backup.path));
        copyFileSync(backup.path, backupPath);

        // The old computer changes two patients and the doctor after its backup; the others copy it.
        for (const p of patients.slice(0, 2)) {
          await host.invoke('save_patient', { id: p.id, name: `${p.name} On The Old Computer`, phone: '9848011111' });
        }
        await host.invoke('save_doctor', { id: doctor.id, name: 'Dr Rao', registrationNumber: 'KMC-OLD', specialityId: cardio.id });
        await pullBoth();
        assert.equal((await client.invoke('get_patient', { patientId: patients[0].id })).name, 'Patient 0 On The Old Computer');

        // The new computer on the same address restores the backup; the old one is gone.
        await host.stop();
        host = await startServer({ env: { ...tailscales[0].env, ...newClock.env } });
        await host.invoke('restore_database_backup', { backupPath });
        await eventually('the new computer serving', async () => {
          await host.invoke('get_lan_sync_status');
          return (await fetch(`${HOST_URL}/sync/patients`).catch(() => null))?.status === 200;
        });
        // It changes the two patients again, and one the old computer left alone, and the doctor.
        const edited = [patients[0], patients[1], patients[3]];
        for (const p of edited) {
          await host.invoke('save_patient', { id: p.id, name: `${p.name} On The New Computer`, phone: '9848022222' });
        }
        await host.invoke('save_doctor', { id: doctor.id, name: 'Dr Rao', registrationNumber: 'KMC-NEW', specialityId: cardio.id });

        await pullBoth();
        const onHost = await host.invoke('list_patients', {});
        assert.equal(onHost.length, 5);
        const expected = onHost.map((p) => [p.id, p.name, p.phone]).sort();
        const onClient = [];
        for (const p of onHost) {
          const copy = await client.invoke('get_patient', { patientId: p.id });
          onClient.push([copy.id, copy.name, copy.phone]);
        }
        assert.deepEqual(onClient.sort(), expected);
        assert.deepEqual(
          (await client.invoke('list_doctors', {})).map((d) => [d.name, d.registrationNumber]),
          [['Dr Rao', 'KMC-NEW']],
        );
        const mirrored = await reports.invoke('list_mirror_records', {
          sourceModule: 'reception', dataset: 'patients_summary', startDate: null, endDate: null, limit: 1000,
        });
        assert.deepEqual(
          mirrored.map((r) => [r.recordId, JSON.parse(r.payloadJson).name, JSON.parse(r.payloadJson).phone]).sort(),
          expected,
        );
        for (const p of edited) assert.match(onHost.find((h) => h.id === p.id).name, /On The New Computer$/);
        assert.equal((await client.invoke('get_lan_sync_status')).lastError, null);
      } finally {
        await Promise.all([host, client, reports].map((app) => app?.stop()));
        tailscales.forEach((t) => t.remove());
        oldClock.remove();
        newClock.remove();
        rmSync(kept, { recursive: true, force: true });
      }
    });
  }
});

// A lab computer that was off while the reception was replaced: the old reception's clock had
// run a day ahead, so the lab's cursor lies a day ahead; the new computer restored its backup with
// the clock right, registered and edited patients, and worked on until its clock passed the lab's
// cursor. Nothing in the times tells the lab; the new computer's history id does, and the lab's
// first pull, with the loop's own pull as it starts again, brings every registration and edit.
describe('a lab that was off while the reception was replaced on a clock behind its cursor', () => {
  test('its first pull, when it starts again, brings every registration and edit of the new computer', async () => {
    const tailscales = [fakeTailscale(HOST_IP, 'reception-desk'), fakeTailscale(CLIENT_IP, 'lab-bench')];
    const oldClock = movableClock();
    const newClock = movableClock();
    const kept = mkdtempSync(path.join(tmpdir(), 'kalvix-kept-backup-'));
    let host;
    let lab;
    try {
      oldClock.set(DAY);
      [host, lab] = await Promise.all([
        startServer({ env: { ...tailscales[0].env, ...oldClock.env } }),
        startServer({ env: tailscales[1].env }),
      ]);
      await host.invoke('setup_installation_modules', { modules: ['reception'] });
      await lab.invoke('setup_installation_modules', { modules: ['lab'] });
      await host.invoke('save_lan_sync_config', { input: { moduleName: 'reception' } });
      await eventually('the host serving', async () => (await fetch(`${HOST_URL}/health`).catch(() => null))?.status === 200);
      await lab.invoke('save_lan_sync_config', { input: { moduleName: 'lab', hostUrl: HOST_URL, pollIntervalSeconds: 3600 } });
      const pull = async () => assert.equal((await lab.invoke('sync_lan_now')).lastError, null);

      const patients = [];
      for (let i = 0; i < 3; ++i) {
        patients.push(await host.invoke('save_patient', { id: null, name: `Patient ${i}`, phone: `9848050${i}00` }));
      }
      await pull();
      const backup = await host.invoke('run_database_backup', {});
      const backupPath = path.join(kept, path.basename(backup.path));
      copyFileSync(backup.path, backupPath);
      await host.invoke('save_patient', { id: patients[0].id, name: 'Patient 0 On The Old Computer', phone: '9848011111' });
      await pull();
      const cursor = (await lab.invoke('get_lan_sync_status')).patientCursor;
      assert.ok(Date.parse(cursor) > Date.now() + 20 * HOUR * 1000, `the lab's cursor ${cursor} a day ahead`);

      // The lab is switched off; the new reception restores the backup with its clock right.
      await lab.stop({ keepFiles: true });
      await host.stop();
      newClock.set(0);
      host = await startServer({ env: { ...tailscales[0].env, ...newClock.env } });
      await host.invoke('restore_database_backup', { backupPath });
      await eventually('the new computer serving', async () => {
        await host.invoke('get_lan_sync_status');
        return (await fetch(`${HOST_URL}/sync/patients`).catch(() => null))?.status === 200;
      });
      const registered = [await host.invoke('save_patient', { id: null, name: 'Registered Meanwhile', phone: '9848033333' })];
      const edited = [patients[0], patients[1]];
      for (const p of edited) {
        await host.invoke('save_patient', { id: p.id, name: `${p.name} On The New Computer`, phone: '9848022222' });
      }
      // Its clock passes the lab's cursor; it registers once more.
      newClock.set(DAY + LATER);
      registered.push(await host.invoke('save_patient', { id: null, name: 'Registered Later', phone: '9848044444' }));

      // The lab starts again: its loop pulls at once.
      lab = await startServer({ tmpDir: lab.tmpDir, env: tailscales[1].env });
      await eventually('the lab has pulled', async () => {
        const status = await lab.invoke('get_lan_sync_status');
        return status.lastSyncAt !== null && status.lastError === null &&
          (await lab.invoke('get_patient', { patientId: registered[1].id }).catch(() => null)) !== null;
      });
      const onHost = await host.invoke('list_patients', {});
      assert.equal(onHost.length, 5);
      const expected = onHost.map((p) => [p.id, p.mrn, p.name, p.phone]).sort();
      const onLab = [];
      for (const p of onHost) {
        const copy = await lab.invoke('get_patient', { patientId: p.id });
        onLab.push([copy.id, copy.mrn, copy.name, copy.phone]);
      }
      assert.deepEqual(onLab.sort(), expected);
      assert.equal((await lab.invoke('get_lan_sync_status')).lastError, null);
    } finally {
      await Promise.all([host, lab].map((app) => app?.stop()));
      tailscales.forEach((t) => t.remove());
      oldClock.remove();
      newClock.remove();
      rmSync(kept, { recursive: true, force: true });
    }
  });
});

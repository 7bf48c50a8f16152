// Report sync between two installations over the Tailnet: a pharmacy computer serves its report
// feed on its Tailscale address, the reports computer pulls it into its mirror. Sales are written
// straight into the pharmacy's database file (as its point of sale would write them), so that
// the triggers of the schema stamp and audit them. Runs inside the network namespace that run.sh
// prepares (100.101.1.3 pharmacy, 100.101.1.4 reports, 10.20.30.40 off the Tailnet).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { startServer } from '../e2e/lib/app.mjs';
import { fakeTailscale, rawRequest } from './lib/tailnet.mjs';

const PHARMACY_IP = '100.101.1.3';
const REPORTS_IP = '100.101.1.4';
const OUTSIDE_IP = '10.20.30.40';
const FEED_URL = `http://${PHARMACY_IP}:47831`;

/** Runs SQL on an installation's database file beside the running program. */
function sql(dbPath, text) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', dbPath, text], { encoding: 'utf8' }).trim();
}

function sell(dbPath, id, bill, patient) {
  sql(
    dbPath,
    `INSERT INTO sales (id, bill_number, patient_name_snapshot, bill_date, gross_amount, net_amount, amount_paid, payment_status, created_by)
     VALUES ('${id}', '${bill}', '${patient}', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 250, 250, 250, 'paid', 'meera')`,
  );
}

async function waitFor(what, check, ms = 15000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch {
      // not yet
    }
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function feedHealth() {
  const res = await fetch(`${FEED_URL}/sync/reports/health`);
  return res.status === 200 ? res.json() : null;
}

describe('report sync over the Tailnet', () => {
  let pharmacy;
  let reports;
  let pharmacyTailscale;
  let reportsTailscale;

  const mirrorSales = () =>
    reports.invoke('list_mirror_records', { sourceModule: 'pharmacy', dataset: 'sales', startDate: null, endDate: null, limit: 100 });
  const syncNow = () => reports.invoke('sync_report_source_now', { moduleName: 'pharmacy' });

  before(async () => {
    pharmacyTailscale = fakeTailscale(PHARMACY_IP, 'pharmacy-counter');
    reportsTailscale = fakeTailscale(REPORTS_IP, 'owner-office');
    pharmacy = await startServer({ env: pharmacyTailscale.env });
    reports = await startServer({ env: reportsTailscale.env });
    await pharmacy.invoke('setup_installation_modules', { modules: ['pharmacy'] });
    await reports.invoke('setup_installation_modules', { modules: ['reports'] });
    // The pharmacy is a client of a reception host that is not running here: its pulls fail,
    // its report feed serves all the same.
    await pharmacy.invoke('save_lan_sync_config', {
      input: { moduleName: 'pharmacy', hostUrl: 'http://100.101.1.1:47831', pollIntervalSeconds: 3600 },
    });
    await reports.invoke('save_lan_sync_config', { input: { moduleName: 'reports', pollIntervalSeconds: 3600 } });
    await waitFor('the pharmacy feed', feedHealth);
  });

  after(async () => {
    await reports?.stop();
    await pharmacy?.stop();
    pharmacyTailscale?.remove();
    reportsTailscale?.remove();
  });

  test('the pharmacy serves its feed on its Tailscale address and the reports computer finds it', async () => {
    assert.deepEqual(await feedHealth(), {
      machine: 'pharmacy-counter',
      module: 'pharmacy',
      ok: true,
      service: 'kalvix-lite-report-feed',
    });
    const overview = await reports.invoke('save_report_sync_source', {
      moduleName: 'Pharmacy',
      sourceUrl: ` ${FEED_URL}/ `,
      enabled: true,
    });
    const source = overview.sources.find((s) => s.moduleName === 'pharmacy');
    assert.equal(source.sourceUrl, FEED_URL);
    assert.equal(source.enabled, 1);
    assert.equal(
      await reports.invoke('test_report_sync_source', { moduleName: 'pharmacy' }),
      'Connected to pharmacy-counter (pharmacy)',
    );
    await reports.invoke('save_report_sync_source', { moduleName: 'lab', sourceUrl: FEED_URL, enabled: false });
    await assert.rejects(reports.invoke('test_report_sync_source', { moduleName: 'lab' }), {
      message: "Connected, but that computer runs the 'pharmacy' module, not 'lab'",
    });
  });

  test('sales and their audit events reach the mirror; a void arrives as voided; a re-sent bill replaces its row', async () => {
    sell(pharmacy.dbPath, 'sale-1', 'PRM/2026/12/0001', 'Asha Kumari');
    sell(pharmacy.dbPath, 'sale-2', 'PRM/2026/12/0002', 'Ravi Shankar');
    let overview = await syncNow();
    let source = overview.sources.find((s) => s.moduleName === 'pharmacy');
    assert.equal(source.lastError, null);
    assert.equal(source.lastMachine, 'pharmacy-counter');
    assert.notEqual(source.lastSyncAt, null);

    let rows = await mirrorSales();
    assert.deepEqual(rows.map((r) => [r.recordId, r.isVoid, r.sourceMachine]).sort(), [
      ['sale-1', 0, 'pharmacy-counter'],
      ['sale-2', 0, 'pharmacy-counter'],
    ]);
    assert.equal(JSON.parse(rows.find((r) => r.recordId === 'sale-1').payloadJson).patientName, 'Asha Kumari');
    let trail = await reports.invoke('list_mirror_audit_events', { sourceModule: 'pharmacy', entity: 'sales' });
    assert.deepEqual(trail.events.map((e) => [e.recordId, e.action, e.actor]).sort(), [
      ['sale-1', 'insert', 'meera'],
      ['sale-2', 'insert', 'meera'],
    ]);

    sql(
      pharmacy.dbPath,
      `UPDATE sales SET bill_status = 'cancelled', void_reason = 'Billed twice', voided_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = 'sale-1';
       UPDATE sales SET amount_paid = 100, payment_status = 'partial' WHERE id = 'sale-2';`,
    );
    overview = await syncNow();
    rows = await mirrorSales();
    assert.equal(rows.length, 2, 'the re-sent rows replaced the earlier ones');
    const voided = rows.find((r) => r.recordId === 'sale-1');
    assert.equal(voided.isVoid, 1);
    assert.equal(JSON.parse(voided.payloadJson).voidReason, 'Billed twice');
    assert.equal(JSON.parse(rows.find((r) => r.recordId === 'sale-2').payloadJson).amountPaid, 100);
    trail = await reports.invoke('list_mirror_audit_events', { sourceModule: 'pharmacy', action: 'void' });
    assert.equal(trail.total, 1);
    assert.equal(trail.events[0].recordId, 'sale-1');
    assert.equal(trail.events[0].reason, 'Billed twice');
    const notVoided = await reports.invoke('list_mirror_records', {
      sourceModule: 'pharmacy',
      dataset: 'sales',
      includeVoid: false,
    });
    assert.deepEqual(notVoided.map((r) => r.recordId), ['sale-2']);
  });

  test('a pharmacy restored from a backup keeps mirroring', async () => {
    const backup = await pharmacy.invoke('run_database_backup', {});
    sell(pharmacy.dbPath, 'sale-3', 'PRM/2026/12/0003', 'Meena Pillai');
    await syncNow();
    const before = await reports.invoke('get_report_sync_overview');
    const cursorBefore = Number(before.sources.find((s) => s.moduleName === 'pharmacy').auditCursor);

    // The restore relaunches the program on the restored file; its audit seqs go back.
    await pharmacy.invoke('restore_database_backup', { backupPath: backup.path });
    // Until the program starts again its feed answers with errors, its pool being closed.
    await waitFor('the restored pharmacy', async () => (await fetch(`${FEED_URL}/sync/audit/pharmacy`)).status === 200);
    const top = Number(sql(pharmacy.dbPath, 'SELECT MAX(seq) FROM audit_events'));
    assert.ok(top < cursorBefore, `the restored trail ends at ${top}, before the cursor ${cursorBefore}`);

    sell(pharmacy.dbPath, 'sale-4', 'PRM/2026/12/0004', 'Joseph Mathew');
    const overview = await syncNow();
    assert.equal(overview.sources.find((s) => s.moduleName === 'pharmacy').lastError, null);
    const trail = await reports.invoke('list_mirror_audit_events', { sourceModule: 'pharmacy', entity: 'sales', action: 'insert' });
    assert.deepEqual(trail.events.map((e) => e.recordId).sort(), ['sale-1', 'sale-2', 'sale-3', 'sale-4']);
    // What the pharmacy lost in the restore stays in the mirror; the new bill is there too.
    assert.deepEqual((await mirrorSales()).map((r) => r.recordId).sort(), ['sale-1', 'sale-2', 'sale-3', 'sale-4']);
    assert.match(reports.stderr(), /reading it again from the start/);
  });

  test('the feed refuses a peer outside the Tailnet and a request not addressed to it', async () => {
    const outside = await rawRequest({
      host: PHARMACY_IP,
      localAddress: OUTSIDE_IP,
      request: `GET /sync/reports/pharmacy HTTP/1.1\r\nHost: ${PHARMACY_IP}:47831\r\nConnection: close\r\n\r\n`,
    });
    assert.match(outside.data, /^HTTP\/1\.1 403 Forbidden\r\n/);
    assert.doesNotMatch(outside.data, /Asha/);
    const rebound = await rawRequest({
      host: PHARMACY_IP,
      localAddress: REPORTS_IP,
      request: 'GET /sync/audit/pharmacy HTTP/1.1\r\nHost: attacker.example:47831\r\nConnection: close\r\n\r\n',
    });
    assert.match(rebound.data, /^HTTP\/1\.1 403 Forbidden\r\n/);
    const huge = await rawRequest({
      host: PHARMACY_IP,
      localAddress: REPORTS_IP,
      request: `GET /sync/reports/pharmacy?since=${'9'.repeat(20000)} HTTP/1.1\r\nHost: ${PHARMACY_IP}\r\n\r\n`,
    });
    assert.doesNotMatch(huge.data, /200 OK/);
    // Only the Tailscale address: nothing answers on this computer's other addresses.
    await assert.rejects(fetch(`http://${OUTSIDE_IP}:47831/sync/reports/health`));
  });

  test('a source that is down is recorded and the mirror stays readable', async () => {
    await pharmacy.stop();
    const error = await reports.invoke('sync_report_source_now', { moduleName: 'pharmacy' }).catch((e) => e.message);
    assert.match(error, /^Source is unavailable: error sending request for url \(http:\/\/100\.101\.1\.3:47831\/sync\/reports\/pharmacy\?since=/);
    const overview = await reports.invoke('get_report_sync_overview');
    const source = overview.sources.find((s) => s.moduleName === 'pharmacy');
    assert.equal(source.lastError, error);
    assert.equal((await mirrorSales()).length, 4);
  });
});

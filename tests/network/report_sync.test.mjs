// Report sync between two installations over the Tailnet: a pharmacy computer serves its report
// feed on its Tailscale address, the reports computer pulls it into its mirror. The pharmacy
// bills, voids and takes returns through its own commands; its stock batch is written straight
// into its database file. Runs inside the network namespace that run.sh prepares (100.101.1.3
// pharmacy, 100.101.1.4 reports, 10.20.30.40 off the Tailnet).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { eventually, runSql, startServer } from '../e2e/lib/app.mjs';
import { askWith, fakeTailscale, holdConnections, rawRequest } from './lib/tailnet.mjs';
import { stockBatch } from './lib/stock.mjs';

const PHARMACY_IP = '100.101.1.3';
const REPORTS_IP = '100.101.1.4';
const OUTSIDE_IP = '10.20.30.40';
const DEVICE_IP = '100.101.1.5';
const FEED_URL = `http://${PHARMACY_IP}:47831`;
const CASH = '019f05ad-c2f4-7c3b-b37e-005655c479e2';

/** Runs SQL on an installation's database file beside the running program. */
const sql = runSql;

/** A bill of two units at 50 with 12 % GST (112), paid in cash, for a walk-in patient. */
async function sell(app, batchId) {
  const line = { batchId, quantity: 2, unitPrice: 50, gstPercent: 12, taxAmount: 12, lineTotal: 112 };
  return app.invoke('save_sale', {
    patientId: null, mrnOverride: null, doctorId: null, doctorName: 'Dr. Meera Rao',
    grossAmount: 100, discountAmount: 0, taxAmount: 12, netAmount: 112,
    items: [line],
    payments: [{ paymentModeId: CASH, amount: 112, payerName: null, referenceNumber: null, settlementStatus: null, depositId: null }],
    organizationId: null, facilityId: null, createdBy: 'meera',
  });
}

const waitFor = (what, check) => eventually(what, check, { every: 200 });

async function feedHealth() {
  const res = await fetch(`${FEED_URL}/sync/reports/health`);
  return res.status === 200 ? res.json() : null;
}

describe('report sync over the Tailnet', () => {
  let pharmacy;
  let reports;
  let pharmacyTailscale;
  let reportsTailscale;
  let batch;
  const bills = {};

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
    batch = await stockBatch(pharmacy, { name: 'Alprazolam 0.5mg', batchNumber: 'ALP-01', drugSchedule: 'H1' });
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
    bills.first = (await sell(pharmacy, batch)).saleId;
    bills.second = (await sell(pharmacy, batch)).saleId;
    let overview = await syncNow();
    let source = overview.sources.find((s) => s.moduleName === 'pharmacy');
    assert.equal(source.lastError, null);
    assert.equal(source.lastMachine, 'pharmacy-counter');
    assert.notEqual(source.lastSyncAt, null);

    let rows = await mirrorSales();
    assert.deepEqual(
      rows.map((r) => [r.recordId, r.isVoid, r.sourceMachine]).sort(),
      [
        [bills.first, 0, 'pharmacy-counter'],
        [bills.second, 0, 'pharmacy-counter'],
      ].sort(),
    );
    const first = JSON.parse(rows.find((r) => r.recordId === bills.first).payloadJson);
    assert.equal(first.netAmount, 112);
    assert.equal(first.doctorName, 'Dr. Meera Rao');
    let trail = await reports.invoke('list_mirror_audit_events', { sourceModule: 'pharmacy', entity: 'sales' });
    assert.deepEqual(
      trail.events.map((e) => [e.recordId, e.action, e.actor]).sort(),
      [
        [bills.first, 'insert', 'meera'],
        [bills.second, 'insert', 'meera'],
      ].sort(),
    );
    // The controlled product's movements come with the bills.
    const moves = await reports.invoke('list_mirror_records', { sourceModule: 'pharmacy', dataset: 'schedule_movements' });
    assert.equal(moves.filter((m) => JSON.parse(m.payloadJson).movementType === 'sale').length, 2);

    // The first bill is voided; one unit of the second comes back.
    await pharmacy.invoke('void_sale', { saleId: bills.first, voidReason: 'Billed twice' });
    const detail = await pharmacy.invoke('get_sale_detail', { saleId: bills.second, organizationId: null, facilityId: null });
    await pharmacy.invoke('save_sale_return', {
      saleId: bills.second,
      items: [{ saleItemId: detail.items[0].saleItemId, quantity: 1, unitPrice: 50, gstPercent: 12 }],
      remarks: null,
      refundModeId: CASH,
      refundReference: null,
      organizationId: null,
      facilityId: null,
      createdBy: null,
    });
    overview = await syncNow();
    assert.equal(overview.sources.find((s) => s.moduleName === 'pharmacy').lastError, null);
    rows = await mirrorSales();
    assert.equal(rows.length, 2, 'the re-sent rows replaced the earlier ones');
    const voided = rows.find((r) => r.recordId === bills.first);
    assert.equal(voided.isVoid, 1);
    assert.equal(JSON.parse(voided.payloadJson).voidReason, 'Billed twice');
    assert.equal(JSON.parse(rows.find((r) => r.recordId === bills.second).payloadJson).amountPaid, 56);
    trail = await reports.invoke('list_mirror_audit_events', { sourceModule: 'pharmacy', entity: 'sales', action: 'void' });
    assert.equal(trail.total, 1);
    assert.equal(trail.events[0].recordId, bills.first);
    assert.equal(trail.events[0].reason, 'Billed twice');
    const returns = await reports.invoke('list_mirror_records', { sourceModule: 'pharmacy', dataset: 'sale_returns' });
    assert.equal(returns.length, 1);
    const notVoided = await reports.invoke('list_mirror_records', { sourceModule: 'pharmacy', dataset: 'sales', includeVoid: false });
    assert.deepEqual(notVoided.map((r) => r.recordId), [bills.second]);
  });

  test('a pharmacy restored from a backup keeps mirroring', async () => {
    const backup = await pharmacy.invoke('run_database_backup', {});
    bills.lost = (await sell(pharmacy, batch)).saleId;
    await syncNow();
    const before = await reports.invoke('get_report_sync_overview');
    const cursorBefore = Number(before.sources.find((s) => s.moduleName === 'pharmacy').auditCursor);

    // The restore relaunches the program on the restored file; its audit seqs go back.
    await pharmacy.invoke('restore_database_backup', { backupPath: backup.path });
    // Until the program starts again its feed answers with errors, its pool being closed.
    await waitFor('the restored pharmacy', async () => (await fetch(`${FEED_URL}/sync/audit/pharmacy`)).status === 200);
    const top = Number(sql(pharmacy.dbPath, 'SELECT MAX(seq) FROM audit_events'));
    assert.ok(top < cursorBefore, `the restored trail ends at ${top}, before the cursor ${cursorBefore}`);

    bills.after = (await sell(pharmacy, batch)).saleId;
    const overview = await syncNow();
    assert.equal(overview.sources.find((s) => s.moduleName === 'pharmacy').lastError, null);
    const all = [bills.first, bills.second, bills.lost, bills.after].sort();
    const trail = await reports.invoke('list_mirror_audit_events', { sourceModule: 'pharmacy', entity: 'sales', action: 'insert' });
    assert.deepEqual(trail.events.map((e) => e.recordId).sort(), all);
    // What the pharmacy lost in the restore stays in the mirror; the new bill is there too.
    assert.deepEqual((await mirrorSales()).map((r) => r.recordId).sort(), all);
    assert.match(reports.stderr(), /reading it again from the start/);
  });

  test('the feed refuses a peer outside the Tailnet and a request not addressed to it', async () => {
    const outside = await rawRequest({
      host: PHARMACY_IP,
      localAddress: OUTSIDE_IP,
      request: `GET /sync/reports/pharmacy HTTP/1.1\r\nHost: ${PHARMACY_IP}:47831\r\nConnection: close\r\n\r\n`,
    });
    assert.match(outside.data, /^HTTP\/1\.1 403 Forbidden\r\n/);
    assert.doesNotMatch(outside.data, /Meera/);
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

  test('one device holding many silent connections shuts no other peer out of the feed', async () => {
    const held = await holdConnections({ host: PHARMACY_IP, localAddress: DEVICE_IP, count: 128 });
    try {
      const health = await rawRequest({
        host: PHARMACY_IP,
        localAddress: REPORTS_IP,
        request: `GET /sync/reports/health HTTP/1.1\r\nHost: ${PHARMACY_IP}:47831\r\nConnection: close\r\n\r\n`,
      });
      assert.match(health.data, /^HTTP\/1\.1 200 OK\r\n/);
      console.log(`# feed health beside 128 silent connections of another device: ${health.ms} ms`);
      // Answered while the device still held its share: none of its connections had to reach
      // the request time limit first, however long a busy machine took.
      assert.ok(held.some((s) => !s.destroyed), `answered after ${health.ms} ms, once every held connection was dropped`);
      assert.equal((await syncNow()).sources.find((s) => s.moduleName === 'pharmacy').lastError, null);
    } finally {
      held.forEach((s) => s.destroy());
    }
  });

  test('a feed route asked for with another method is answered 405 with the methods it takes', async () => {
    for (const path of ['/sync/reports/health', '/sync/reports/pharmacy', '/sync/audit/pharmacy?since=0']) {
      for (const method of ['POST', 'PUT', 'DELETE', 'PATCH']) {
        const head = await askWith({ method, path, host: PHARMACY_IP, localAddress: REPORTS_IP });
        assert.match(head, /^HTTP\/1\.1 405 Method Not Allowed\r\n/, `${method} ${path}`);
        assert.match(head, /\r\nAllow: GET, HEAD(\r\n|$)/, `${method} ${path}`);
      }
    }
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

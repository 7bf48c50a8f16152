// The audit and mirror screens: the reports computer browses what its sources mirrored (records of
// the current month by default, then another module, the voided rows, the audit tab and a
// module's audit page filtered by entity); a reception desk reads its own audit log. Mirror rows
// are written into the reports computer's database as its pulls would leave them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runSql, startApp } from './lib/app.mjs';
import { expectValue, openInstallation, openMenu, openReportsComputer } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const sql = runSql;

const pad = (n) => String(n).padStart(2, '0');
/** A local calendar date, days from today, as the screens' date fields hold it. */
function localDate(daysFromToday = 0) {
  const d = new Date();
  d.setDate(d.getDate() + daysFromToday);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
const q = (text) => `'${String(text).replace(/'/g, "''")}'`;

function mirror(dbPath, module, machine, dataset, id, eventDate, isVoid, payload) {
  sql(
    dbPath,
    `INSERT INTO report_mirror_records (source_module, source_machine, dataset, record_id, event_date, is_void, payload_json)
     VALUES (${q(module)}, ${q(machine)}, ${q(dataset)}, ${q(id)}, ${q(eventDate)}, ${isVoid}, ${q(JSON.stringify(payload))})`,
  );
}

function mirrorEvent(dbPath, seq, module, machine, at, action, entity, recordId, { actor = null, reason = null, before = null, after = null } = {}) {
  sql(
    dbPath,
    `INSERT INTO report_mirror_audit_events (id, source_module, source_machine, source_seq, happened_at, actor, action, entity, record_id, reason, before_json, after_json)
     VALUES ('ev${seq}', ${q(module)}, ${q(machine)}, ${seq}, ${q(at)}, ${actor ? q(actor) : 'NULL'}, ${q(action)}, ${q(entity)}, ${q(recordId)},
             ${reason ? q(reason) : 'NULL'}, ${before ? q(JSON.stringify(before)) : 'NULL'}, ${after ? q(JSON.stringify(after)) : 'NULL'})`,
  );
}

function writeMirror(dbPath) {
  const today = localDate();
  // The reception desk's visits: two this month, one voided, one from long ago.
  mirror(dbPath, 'reception', 'reception-desk', 'op_visits', 'v1', `${today}T04:10:00.000Z`, 0, {
    visitNumber: 'RPN/2026/12/0007', patientName: 'Asha Kumari', visitDate: `${today}T04:10:00.000Z`,
    doctorName: 'Dr. Meera Rao', department: 'General Medicine', status: 'open',
  });
  mirror(dbPath, 'reception', 'reception-desk', 'op_visits', 'v2', `${today}T05:30:00.000Z`, 1, {
    visitNumber: 'RPN/2026/12/0008', patientName: 'Ravi <b>Shankar</b>', visitDate: `${today}T05:30:00.000Z`,
    doctorName: 'Dr. Meera Rao', department: 'Orthopaedics', status: 'cancelled',
  });
  mirror(dbPath, 'reception', 'reception-desk', 'op_visits', 'v0', '2024-01-10T04:00:00.000Z', 0, {
    visitNumber: 'RPN/2024/01/0001', patientName: 'Old Visit', visitDate: '2024-01-10T04:00:00.000Z', status: 'closed',
  });
  mirror(dbPath, 'reception', 'reception-desk', 'op_visits', 'v3', today, 0, 'not an object');
  // The pharmacy's bills.
  mirror(dbPath, 'pharmacy', 'pharmacy-counter', 'sales', 's1', `${today}T06:00:00.000Z`, 0, {
    billNumber: 'PRM/2026/12/0001', billDate: `${today}T06:00:00.000Z`, patientName: 'Asha Kumari',
    netAmount: 250, amountPaid: 250, paymentStatus: 'paid', billStatus: 'completed', voidReason: null,
  });
  mirror(dbPath, 'pharmacy', 'pharmacy-counter', 'sales', 's2', `${today}T07:00:00.000Z`, 1, {
    billNumber: 'PRM/2026/12/0002', billDate: `${today}T07:00:00.000Z`, patientName: 'Joseph Mathew',
    netAmount: 120.5, amountPaid: 0, paymentStatus: 'pending', billStatus: 'cancelled', voidReason: 'Billed twice',
  });
  // Their audit trails.
  const at = (h) => `${today}T${pad(h)}:00:00.000Z`;
  mirrorEvent(dbPath, 11, 'reception', 'reception-desk', at(4), 'insert', 'op_visits', 'v1', {
    after: { visitNumber: 'RPN/2026/12/0007', status: 'open' },
  });
  mirrorEvent(dbPath, 12, 'reception', 'reception-desk', at(5), 'cancel', 'op_visits', 'v2', {
    reason: 'Patient left', before: { status: 'open' }, after: { status: 'cancelled', cancelReason: 'Patient left' },
  });
  mirrorEvent(dbPath, 21, 'pharmacy', 'pharmacy-counter', at(6), 'insert', 'sales', 's1', {
    actor: 'meera', after: { billNumber: 'PRM/2026/12/0001', netAmount: 250 },
  });
  mirrorEvent(dbPath, 22, 'pharmacy', 'pharmacy-counter', at(7), 'insert', 'sales', 's2', { actor: 'meera' });
  mirrorEvent(dbPath, 23, 'pharmacy', 'pharmacy-counter', at(8), 'void', 'sales', 's2', {
    actor: 'meera', reason: 'Billed twice', before: { billStatus: 'completed' }, after: { billStatus: 'cancelled' },
  });
  mirrorEvent(dbPath, 24, 'pharmacy', 'pharmacy-counter', at(9), 'stock_change', 'purchase_items', 'b1', {
    before: { currentQuantity: 12 }, after: { currentQuantity: 10 },
  });
}

/**
 * The reports computer, signed in as `reports`. No sign-in step of the interface chooses that
 * module (it signs in to the first clinical one), so the page's sign-in request is sent for
 * `reports` instead, which the backend accepts for an installation that has it enabled.
 */
async function tableRows(page, selector) {
  return page.locator(`${selector} tbody tr`).evaluateAll((rows) =>
    rows.map((r) => Array.from(r.querySelectorAll('td')).map((td) => td.textContent.trim())),
  );
}

test('the reports computer browses its mirrored records and audit trails', skipUnlessBinary(), async () => {
  const app = await openReportsComputer();
  try {
    const { page } = app;
    writeMirror(app.dbPath);
    await page.evaluate(() => document.fonts.ready);

    // --- The mirror of the reception desk, this month by default ------------------------------
    await openMenu(page, 'Reports', '/reports');
    await page.getByRole('heading', { name: 'Reports' }).waitFor();
    await page.getByText('3 records').waitFor();
    await expectValue(page.getByLabel('Start date'), `${localDate().slice(0, 7)}-01`);
    await expectValue(page.getByLabel('End date'), localDate());
    const rows = await tableRows(page, '.mirror-table');
    // Newest first; a name sent with markup is shown as the text it is; a payload that is not an
    // object still shows its status and source; the old visit is outside the default period.
    assert.deepEqual(
      rows.map((r) => [r[0], r[1], r[6], r[7]]),
      [
        ['RPN/2026/12/0008', 'Ravi <b>Shankar</b>', 'Voided', 'Reception · reception-desk'],
        ['RPN/2026/12/0007', 'Asha Kumari', 'Active', 'Reception · reception-desk'],
        ['—', '—', 'Active', 'Reception · reception-desk'],
      ],
    );
    await app.screenshot('reports-reception-visits');

    // Voided rows can be left out; the whole history is one cleared date away, asked for once the
    // emptied field is left.
    await page.getByLabel('Show voided').uncheck();
    await page.getByText('2 records').waitFor();
    await page.getByLabel('Start date').fill('');
    await page.getByLabel('Start date').blur();
    await page.getByText('3 records').waitFor();
    await page.locator('.mirror-table').getByText('RPN/2024/01/0001').waitFor();

    // --- Another module: its first dataset, the dates and Show voided kept --------------------
    const tabs = page.getByRole('group', { name: 'Report' });
    await tabs.getByRole('button', { name: 'Pharmacy' }).click();
    await expectValue(page.getByLabel('Dataset'), 'sales');
    assert.equal(await page.getByLabel('Show voided').isChecked(), false);
    await page.getByText('1 records').waitFor();
    await page.getByLabel('Show voided').check();
    await page.getByText('2 records').waitFor();
    await page.locator('.mirror-table').getByText('Billed twice').waitFor();
    await app.screenshot('reports-pharmacy-sales');
    await page.getByLabel('Dataset').selectOption('purchases');
    await page
      .getByText('No mirrored purchases / grns in this date range yet. Data appears here after the Pharmacy computer syncs.')
      .waitFor();

    // --- Every source's trail ------------------------------------------------------------------
    await tabs.getByRole('button', { name: 'Audit' }).click();
    await page.getByText('6 events').waitFor();
    await page.getByRole('combobox', { name: 'Module' }).click();
    await page.getByRole('option', { name: 'Reception', exact: true }).click();
    await page.getByText('2 events').waitFor();
    await page.locator('.audit-table').getByText('OP Visit cancelled').waitFor();
    await app.screenshot('reports-audit-tab');

    // --- A module's audit page, filtered by entity ----------------------------------------------
    await openMenu(page, 'Pharmacy Audit', '/pharmacy/audit');
    await page.getByText('Mirrored from the pharmacy computer over Tailscale.').waitFor();
    await page.getByText('4 events').waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'Module' }).count(), 0);
    await page.getByRole('combobox', { name: 'Entity' }).click();
    assert.deepEqual(await page.getByRole('option').allTextContents(), ['All entities', 'purchase_items', 'sales']);
    await page.getByRole('option', { name: 'sales', exact: true }).click();
    await page.getByText('3 events').waitFor();
    const events = await tableRows(page, '.audit-table');
    assert.deepEqual(
      events.map((r) => [r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]]),
      [
        ['Pharmacy', 'pharmacy-counter', 'meera', 'void', 'Sale voided', 'sales', 's2', 'Billed twice'],
        ['Pharmacy', 'pharmacy-counter', 'meera', 'insert', 'Sale added', 'sales', 's2', '—'],
        ['Pharmacy', 'pharmacy-counter', 'meera', 'insert', 'Sale added', 'sales', 's1', '—'],
      ],
    );
    await page.locator('.audit-table').getByText('Sale voided').click();
    await page.locator('.audit-json').filter({ hasText: 'Before' }).getByText('"billStatus": "completed"').waitFor();
    await page.locator('.audit-json').filter({ hasText: 'After' }).getByText('"billStatus": "cancelled"').waitFor();
    await page.getByText('Page 1 of 1').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Next' }).isDisabled(), true);
    await app.screenshot('reports-pharmacy-audit');

    await page.getByPlaceholder('Search record, actor, reason…').fill('twice');
    await page.getByRole('button', { name: 'Search' }).click();
    await page.getByText('1 events').waitFor();
    assert.deepEqual(app.consoleLines.filter((l) => l.startsWith('pageerror')), []);
  } finally {
    await app.stop();
  }
});

test('a reception desk reads its own audit log, filtered by entity', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const patient = await app.invoke('save_patient', { id: null, name: 'Asha Rao', phone: '98480 12345', age: 41, sex: 'F' });
    await app.invoke('register_op_visit', {
      patientId: patient.id,
      doctorName: 'Dr. Meera Rao',
      department: 'General Medicine',
      serviceDescription: null,
      notes: null,
    });
    await openMenu(page, 'Audit Log', '/reception/audit');
    await page.getByRole('heading', { name: 'Reception Audit' }).waitFor();
    await page.locator('.audit-table').getByText('Patient added').waitFor();
    const all = await tableRows(page, '.audit-table');
    assert.ok(all.every((r) => r[3] === 'this computer'));
    await page.getByRole('combobox', { name: 'Entity' }).click();
    await page.getByRole('option', { name: 'patients', exact: true }).click();
    await page.getByText('1 events').waitFor();
    const rows = await tableRows(page, '.audit-table');
    assert.deepEqual(rows.map((r) => [r[2], r[5], r[6], r[7]]), [['Reception', 'insert', 'Patient added', 'patients']]);
    await page.locator('.audit-table').getByText('Patient added').click();
    await page.locator('.audit-json').getByText('"name": "Asha Rao"').waitFor();
    await app.screenshot('reception-audit-log');
  } finally {
    await app.stop();
  }
});

test('a long audit trail is counted only so far past the page shown', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    // Ten thousand and a hundred and twenty events of the reception desk.
    sql(
      app.dbPath,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10120)
       INSERT INTO audit_events (happened_at, action, entity, record_id)
       SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || i || ' seconds'), 'insert', 'patients', 'p' || i FROM n`,
    );
    await openMenu(page, 'Audit Log', '/reception/audit');
    await page.getByText('More than 10000 events').waitFor();
    await page.getByText('Page 1 of more than 200').waitFor();
    const next = page.getByRole('button', { name: 'Next' });
    assert.equal(await next.isDisabled(), false);
    await app.screenshot('reception-audit-long-trail');
    await next.click();
    await page.getByText('Page 2 of more than 201').waitFor();
    // Near the end of the trail the count is exact again.
    await page.getByRole('combobox', { name: 'Entity' }).click();
    await page.getByRole('option', { name: 'patients', exact: true }).click();
    await page.getByText('More than 10000 events').waitFor();
    await page.getByPlaceholder('Search record, actor, reason…').fill('p1011');
    await page.getByRole('button', { name: 'Search' }).click();
    await page.getByText('11 events').waitFor();
    await page.getByText('Page 1 of 1').waitFor();
    assert.equal(await next.isDisabled(), true);
  } finally {
    await app.stop();
  }
});

test('a long month of mirrored bills is counted whole and drawn as it is scrolled', skipUnlessBinary(), async () => {
  const app = await startApp({ navigate: false });
  try {
    const today = localDate();
    // 450 bills of today in one statement, as a busy counter's pulls would leave them.
    sql(
      app.dbPath,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 450)
       INSERT INTO report_mirror_records (source_module, source_machine, dataset, record_id, event_date, is_void, payload_json)
       SELECT 'pharmacy', 'pharmacy-counter', 'sales', 'b' || i, ${q(today)} || 'T' || printf('%02d:%02d', i / 60 % 24, i % 60) || ':00.000Z', 0,
              json_object('billNumber', printf('PRM/%04d', i), 'netAmount', i, 'billStatus', 'completed')
       FROM n`,
    );
    await app.invoke('setup_installation_modules', { modules: ['reception', 'reports'] });
    await app.page.route('**/invoke/login', (route) => route.continue({ postData: JSON.stringify({ username: 'reports' }) }));
    await app.page.goto(app.url);
    const { page } = app;
    await openMenu(page, 'Reports', '/reports');
    await page.getByRole('group', { name: 'Report' }).getByRole('button', { name: 'Pharmacy' }).click();
    await page.getByText('450 records').waitFor();
    const drawn = () => page.locator('.mirror-table tbody tr').count();
    assert.equal(await drawn(), 200);
    await page.locator('.mirror-table tbody tr').last().scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('.mirror-table tbody tr').length > 200);
    await page.locator('.mirror-table tbody tr').last().scrollIntoViewIfNeeded();
    await page.locator('.mirror-table tbody tr').last().scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('.mirror-table tbody tr').length === 450);
    await page.locator('.mirror-table').getByText('PRM/0001', { exact: true }).waitFor();
    assert.deepEqual(app.consoleLines.filter((l) => l.startsWith('pageerror')), []);
  } finally {
    await app.stop();
  }
});

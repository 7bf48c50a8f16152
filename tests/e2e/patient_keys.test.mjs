// The patient a picker chooses is the one typed, typed as a receptionist types, a key at a time:
// Tab pressed at once after a name, a search that fails under a waiting Enter, and more namesakes
// than a picker's list holds, at OP Registration and at the counter.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { afterPaint, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const MORE = 'More patients match: type more of the name, or the MRN or phone.';
const RESTORING = 'A backup is being restored into the database. Try again once the restore has finished.';

const register = (app, name, phone) =>
  app.invoke('save_patient', { id: null, name, legalName: null, phone, abhaId: null, age: null, sex: null, address: null });
const label = (p) => `${p.name} · ${p.mrn} · ${p.phone}`;

/** Opens the picker with a click, types the query a key at a time and clicks the patient's row. */
async function choose(page, picker, query, patient) {
  await picker.click();
  await page.keyboard.type(query, { delay: 25 });
  await page.getByRole('option', { name: label(patient), exact: true }).click();
  await picker.getByText(label(patient), { exact: true }).waitFor();
}

test('Tab pressed at once after a name chooses the patient typed, or nobody, and moves on', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
    const zubair = await register(app, 'Zubair Ahmed', '9840000002');
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
    const notes = page.getByLabel('Notes');
    const registerVisit = page.getByRole('button', { name: 'Register Visit' });

    for (const [n, delay] of [0, 25, 60].entries()) {
      await choose(page, picker, 'Lakshmi', lakshmi);
      await picker.click();
      await page.keyboard.type('Zubair Ahmed', { delay });
      await page.keyboard.press('Tab');
      // The focus has moved on to the doctor; the choice lands when the answer comes.
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'op-doctor');
      await notes.click();
      await page.keyboard.type(`For Zubair at ${delay} ms a key`, { delay: 10 });
      await picker.getByText(label(zubair), { exact: true }).waitFor();
      await registerVisit.click();
      await page.getByText(`${n + 1} visit${n ? 's' : ''} on record`, { exact: true }).waitFor();
    }
    const visits = await app.invoke('list_op_visits', { patientId: null });
    assert.deepEqual(
      visits.map((v) => [v.patientId, v.notes]).sort(),
      [0, 25, 60].map((d) => [zubair.id, `For Zubair at ${d} ms a key`]).sort(),
    );

    // A name that matches nobody, typed fast: nobody is chosen, and the visit waits for one.
    for (const delay of [0, 60]) {
      await choose(page, picker, 'Lakshmi', lakshmi);
      await picker.click();
      await page.keyboard.type('Qxz Nobody', { delay });
      await page.keyboard.press('Tab');
      await picker.getByText('Search patient by name/MRN/phone', { exact: true }).waitFor();
      assert.equal(await registerVisit.isDisabled(), true);
    }
    await app.screenshot('patient-keys-tab-nobody');
    assert.equal((await app.invoke('list_op_visits', { patientId: lakshmi.id })).length, 0);
  } finally {
    await app.stop();
  }
});

test('a search that fails under a waiting Enter chooses nobody, says why, and the next key asks again', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const later = await register(app, 'Zqp Later 399', '9840000399');
    let failing = false;
    let asked = 0;
    await page.route('**/invoke/list_patients', (route) => {
      asked += 1;
      if (!failing) return route.continue();
      return route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify(RESTORING) });
    });
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
    await picker.click();
    await page.keyboard.type('Zqp Later', { delay: 40 });
    await page.getByRole('option', { name: label(later), exact: true }).waitFor();

    failing = true;
    await page.keyboard.type(' 9x', { delay: 40 });
    await page.keyboard.press('Enter');
    const listbox = page.getByRole('listbox');
    await listbox.getByText(RESTORING, { exact: true }).waitFor();
    assert.equal(await listbox.getByRole('option').count(), 0);
    await page.keyboard.press('Enter');
    await afterPaint(page);
    assert.equal(await page.getByRole('button', { name: 'Register Visit' }).isDisabled(), true);
    await app.screenshot('patient-keys-failed-search');

    // The next key asks the register again.
    failing = false;
    const before = asked;
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.getByRole('option', { name: label(later), exact: true }).waitFor();
    assert.ok(asked > before);
    assert.equal(await listbox.getByText(RESTORING).count(), 0);
    assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);
  } finally {
    await app.stop();
  }
});

test('twelve namesakes show four rows and a line that is no choice, at OP Registration and the counter; the oldest is found by MRN', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    const namesakes = [];
    for (let n = 1; n <= 12; n++) {
      namesakes.push(await register(app, 'Lakshmi Venkataraman', `98400${String(n).padStart(5, '0')}`));
    }
    const oldest = namesakes[0];
    assert.equal(oldest.mrn, 'P-000001');
    const newestFour = namesakes.slice(-4).reverse().map(label);

    const desks = [
      { module: null, menu: 'OP Registration', path: '/op' },
      { module: 'Control+2', menu: 'POS / Billing', path: '/pos/new' },
    ];
    for (const desk of desks) {
      if (desk.module) {
        await page.locator('body').click();
        await page.keyboard.press(desk.module);
        await waitForPath(page, '/dashboard');
      }
      await openMenu(page, desk.menu, desk.path);
      const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
      await picker.click();
      await page.keyboard.type('Lakshmi Venkataraman', { delay: 25 });
      const listbox = page.getByRole('listbox');
      await listbox.getByText(MORE, { exact: true }).waitFor();
      const rows = await listbox.getByRole('option').allTextContents();
      assert.deepEqual(rows, [...newestFour, 'New patient "Lakshmi Venkataraman"'], desk.menu);
      await app.screenshot(`patient-keys-namesakes-${desk.path.split('/')[1]}`);
      // The line is no row: Arrow Up from the first row goes to the last row, the fourth patient.
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Enter');
      await picker.getByText(newestFour[3], { exact: true }).waitFor();

      await picker.click();
      await page.keyboard.type(oldest.mrn, { delay: 25 });
      await page.getByRole('option', { name: label(oldest), exact: true }).waitFor();
      await page.keyboard.press('Enter');
      await picker.getByText(label(oldest), { exact: true }).waitFor();
    }
  } finally {
    await app.stop();
  }
});

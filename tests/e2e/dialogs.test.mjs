// A dialog holds the keyboard: the "New patient" dialog opened from a desk's patient picker has
// the cursor in its Name field, Tab goes round its own controls, and closing it gives the
// keyboard back to the picker; a patient import, once started, runs to its end in a dialog that
// says so and cannot be closed until it has.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { eventually, runSql } from './lib/app.mjs';
import {
  afterPaint,
  countRequests,
  expectValue,
  openInstallation,
  openMenu,
  addPatientAndTwoDoctors,
  waitForPath,
} from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const type = (page, text) => page.keyboard.type(text, { delay: 15 });

/** Whether the locator's element has the focus, once what was set going has been painted. */
async function hasFocus(page, locator) {
  await afterPaint(page);
  return locator.evaluate((el) => el === document.activeElement);
}

async function assertFocus(page, locator, what) {
  assert.equal(await hasFocus(page, locator), true, `${what} has the focus`);
}

const desks = [
  {
    desk: 'OP Registration',
    modules: ['reception'],
    path: '/op',
    nobody: 'Search patient by name/MRN/phone',
    // The form behind the dialog, which must not take what is typed for the dialog.
    behind: (page) => ({ Department: page.getByLabel('Department'), Notes: page.getByLabel('Notes') }),
    settled: (page) => page.getByText('No OP visits yet').waitFor(),
  },
  {
    desk: 'POS / Billing',
    modules: ['pharmacy'],
    path: '/pos/new',
    nobody: 'Counter sale — no patient',
    behind: (page) => ({ Discount: page.getByLabel('Discount', { exact: true }) }),
    settled: (page) => page.getByText('No items yet').waitFor(),
  },
];

for (const desk of desks) {
  test(`${desk.desk}: the "New patient" dialog takes the keyboard from the picker and gives it back`, skipUnlessBinary(), async () => {
    const app = await openInstallation(desk.modules);
    try {
      const { page } = app;
      await page.evaluate(() => document.fonts.ready);
      const meena = await addPatientAndTwoDoctors(app);
      await openMenu(page, desk.desk, desk.path);
      await desk.settled(page);

      const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
      const dialog = page.getByRole('dialog', { name: 'Register patient' });
      const name = dialog.getByLabel('Name *');
      const behind = desk.behind(page);
      const before = {};
      for (const [label, field] of Object.entries(behind)) before[label] = await field.inputValue();
      const newcomer = 'Ravi Shankar';

      // Meena chosen by typing; then the next person's name typed over her in the picker.
      await picker.click();
      await type(page, 'Meena');
      await page.getByRole('option', { name: /^Meena Iyer · / }).waitFor();
      await page.keyboard.press('Enter');
      await picker.getByText(/^Meena Iyer · /).waitFor();
      await assertFocus(page, picker, 'the picker, after choosing');

      /** Types the newcomer's name into the focused picker and chooses "New patient". */
      async function openDialog(how) {
        await type(page, newcomer);
        const create = page.getByRole('option', { name: `New patient "${newcomer}"` });
        await create.waitFor();
        if (how === 'enter') await page.keyboard.press('Enter');
        else await create.click();
        await dialog.waitFor();
        assert.equal(await name.inputValue(), newcomer);
        await assertFocus(page, name, `the dialog's Name field (chosen by ${how})`);
      }

      // Round the dialog's controls both ways: its first is the Close button, its last Save.
      await openDialog('enter');
      await page.keyboard.press('Shift+Tab');
      await assertFocus(page, dialog.getByRole('button', { name: 'Close' }), 'the Close button');
      await page.keyboard.press('Shift+Tab');
      await assertFocus(page, dialog.getByRole('button', { name: 'Save Patient' }), 'Save Patient, from the first control');
      await page.keyboard.press('Tab');
      await assertFocus(page, dialog.getByRole('button', { name: 'Close' }), 'the Close button, from the last control');
      await page.keyboard.press('Tab');
      await assertFocus(page, name, 'the Name field again');
      // Escape closes it, and the keyboard is on the picker again, which holds nobody: the name
      // typed over Meena no longer names her.
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await assertFocus(page, picker, 'the picker, after Escape');
      await picker.getByText(desk.nobody, { exact: true }).waitFor();

      // Chosen with the mouse this time; Cancel reached with Shift+Tab and pressed with Enter.
      await openDialog('click');
      for (let i = 0; i < 3; i += 1) await page.keyboard.press('Shift+Tab');
      await assertFocus(page, dialog.getByRole('button', { name: 'Cancel' }), 'Cancel');
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      await assertFocus(page, picker, 'the picker, after Cancel');

      // Name, Legal Name, Phone: two Tabs, the phone typed, Enter saves the patient.
      await openDialog('enter');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Tab');
      const phone = '90031 45566';
      await type(page, phone);
      assert.equal(await dialog.getByLabel('Phone *').inputValue(), phone);
      for (const [label, field] of Object.entries(behind)) {
        assert.equal(await field.inputValue(), before[label], `${label} behind the dialog is untouched`);
      }
      const requests = countRequests(page);
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      await requests.settled();
      requests.stop();
      assert.equal(requests.sent.get('save_patient'), 1);
      assert.equal(requests.sent.get('register_op_visit'), undefined);
      assert.equal(requests.sent.get('save_sale'), undefined);

      const [saved] = await app.invoke('list_patients', { search: newcomer });
      assert.equal(saved.phone, '9003145566');
      await picker.getByText(`${newcomer} · ${saved.mrn} · ${saved.phone}`, { exact: true }).waitFor();
      await assertFocus(page, picker, 'the picker, after the save');
      for (const [label, field] of Object.entries(behind)) await expectValue(field, before[label]);
      assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);
      assert.deepEqual(await app.invoke('list_op_visits', { patientId: meena.id }), []);
      await app.screenshot(`dialogs-new-patient-${desk.path.split('/')[1]}`);

      const errors = app.consoleLines.filter((l) => l.startsWith('pageerror'));
      assert.deepEqual(errors, []);
    } finally {
      await app.stop();
    }
  });
}

// Holds the page's patient import on its way to the program: `sent` settles once it has been
// sent, and it goes on as sent when `release` is called.
async function holdImport(page) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let reached;
  const sent = new Promise((resolve) => (reached = resolve));
  await page.route('**/invoke/import_patients_csv', async (route) => {
    reached();
    await held;
    await route.continue();
  });
  return { sent, release };
}

test('a patient import, once started, cannot be closed until it has finished, and says so; the count is what it says', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  const scratch = mkdtempSync(path.join(tmpdir(), 'kalvix-dialogs-'));
  try {
    const { page } = app;
    await page.evaluate(() => document.fonts.ready);
    const rows = 6000;
    const csv = path.join(scratch, 'register.csv');
    const lines = ['Name,Phone,Age,Sex,Address'];
    for (let i = 1; i <= rows; i += 1) {
      lines.push(`Patient ${i},98${String(40000000 + i).padStart(8, '0')},${20 + (i % 60)},${i % 2 ? 'F' : 'M'},"${i} Anna Salai, Chennai"`);
    }
    writeFileSync(csv, `${lines.join('\n')}\n`);
    const count = () => Number(runSql(app.dbPath, 'SELECT count(*) FROM patients'));

    await openMenu(page, 'Patients', '/patients');
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import patients' });
    await assertFocus(page, dialog.getByRole('button', { name: /Choose a CSV file/ }), 'the file chooser');
    await dialog.getByLabel('CSV file').setInputFiles(csv);
    await dialog.getByText(`${rows} rows found.`).waitFor();

    // The command is held on its way until the dialog has been tried; then it runs as sent.
    const { sent, release } = await holdImport(page);
    await dialog.getByRole('button', { name: `Import ${rows} patients` }).click();
    await sent;
    const running = dialog.getByText('The import runs on to the last row of the file; this dialog can be closed once it has finished.');
    await running.waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Cancel' }).count(), 0, 'no Cancel while it runs');
    assert.equal(await dialog.getByRole('button', { name: 'Close' }).count(), 0, 'no close button while it runs');
    await app.screenshot('dialogs-import-running');
    // Neither Escape, nor a click beside the dialog, nor a module shortcut takes it away.
    const asked = countRequests(page);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await page.keyboard.press('Control+2');
    await page.keyboard.press('Tab');
    await asked.settled();
    asked.stop();
    assert.equal(asked.sent.get('login'), undefined, 'no module switch');
    await running.waitFor();
    assert.equal(await page.evaluate(() => window.location.hash.replace(/^#/, '')), '/patients');
    assert.equal(await dialog.evaluate((el) => el.contains(document.activeElement)), true, 'the keyboard stays in the dialog');
    assert.equal(count(), 0);

    release();
    await dialog.getByText(`Imported ${rows} of ${rows} rows.`).waitFor();
    assert.equal(count(), rows);
    assert.equal(await running.count(), 0);
    await page.unroute('**/invoke/import_patients_csv');
    await app.screenshot('dialogs-import-done');

    // Closed, the page shows the newest of the register.
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await dialog.waitFor({ state: 'detached' });
    await assertFocus(page, page.getByRole('button', { name: 'Import CSV' }), 'Import CSV, which opened the dialog');
    await page.getByText(`Patient ${rows}`, { exact: true }).waitFor();
    await page.getByText('250 patients', { exact: true }).waitFor();
    assert.equal(count(), rows);

    const errors = app.consoleLines.filter((l) => l.startsWith('pageerror'));
    assert.deepEqual(errors, []);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    await app.stop();
  }
});

test('while a patient import runs, the page asks before it is left or reloaded', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  const scratch = mkdtempSync(path.join(tmpdir(), 'kalvix-dialogs-'));
  try {
    const { page } = app;
    const csv = path.join(scratch, 'register.csv');
    writeFileSync(csv, 'Name,Phone\nRavi,9840011111\nSita,9840022222\nArun,9840033333\n');
    const count = () => Number(runSql(app.dbPath, 'SELECT count(*) FROM patients'));
    const where = () => page.evaluate(() => window.location.hash.replace(/^#/, ''));

    await openMenu(page, 'Patients', '/patients');
    // A listener added after the app started, as the router's is: a move the question holds
    // must reach it never, whatever the order the browser runs the window's listeners in.
    await page.evaluate(() => {
      window.heardMoves = 0;
      window.addEventListener('popstate', () => (window.heardMoves += 1));
    });
    const heard = () => page.evaluate(() => window.heardMoves);
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import patients' });
    await dialog.getByLabel('CSV file').setInputFiles(csv);
    await dialog.getByText('3 rows found.').waitFor();
    // The command is held on its way, so the import runs as long as the test needs.
    const { sent, release } = await holdImport(page);
    await dialog.getByRole('button', { name: 'Import 3 patients' }).click();
    await sent;
    const running = dialog.getByText('The import runs on to the last row of the file; this dialog can be closed once it has finished.');
    await running.waitFor();

    // The browser's Back: the page's own question, and the page stays until it is answered.
    const question = page.getByRole('dialog', { name: 'Leave while the import runs?' });
    await page.evaluate(() => window.history.back());
    await question.waitFor();
    await app.screenshot('dialogs-import-leave-question');
    assert.equal(await where(), '/patients');
    await question.getByRole('button', { name: 'Stay on This Page' }).click();
    await question.waitFor({ state: 'detached' });
    await running.waitFor();
    assert.equal(await where(), '/patients');
    assert.equal(await heard(), 0);

    // A reload: the browser's own question; declined, the page and its import stay.
    const asked = page.waitForEvent('dialog');
    // Declined, the reload never ends: its promise is left to fail with the page.
    page.reload().catch(() => null);
    const browserQuestion = await asked;
    assert.equal(browserQuestion.type(), 'beforeunload');
    await browserQuestion.dismiss();
    await running.waitFor();
    assert.equal(await where(), '/patients');

    // Answered "Leave", the move is made; the import runs on to its end in the program.
    await page.evaluate(() => window.history.back());
    await question.getByRole('button', { name: 'Leave' }).click();
    await waitForPath(page, '/dashboard');
    assert.equal(await heard(), 1);
    release();
    await eventually('the import has registered the file', () => count() === 3);
    await page.unroute('**/invoke/import_patients_csv');

    // No import runs now: the page is left without a question.
    await openMenu(page, 'Patients', '/patients');
    await page.evaluate(() => window.history.back());
    await waitForPath(page, '/dashboard');
    assert.equal(await question.count(), 0);
    assert.deepEqual(app.consoleLines.filter((l) => l.startsWith('pageerror')), []);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    await app.stop();
  }
});

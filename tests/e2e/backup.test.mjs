// The backup reminder, the Backup & Restore panel, the Export Data panel and Reset Data, on a
// fresh installation with Reception enabled.
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { eventually, runSql } from './lib/app.mjs';
import { answerDialog, countRequests, openInstallation, openSettingsTab, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const REMINDER = 'Time to back up your data';
const DISMISS_KEY = 'kalvix-lite:reminder:backup-dismissed';
const THIRTY_DAYS = 30 * 24 * 60 * 60 * 1000;

/** Waits until the banner's list request has answered, so its absence is meaningful. */
async function settle(page) {
  await page.waitForLoadState('networkidle');
}

test('the reminder shows on a fresh install, leads to Backup & Restore, and its dismissal lasts', skipUnlessBinary(), async () => {
  const app = await openInstallation();
  try {
    const { page } = app;
    const banner = page.getByRole('region', { name: REMINDER });
    await banner.waitFor();
    await banner.getByText('Create a backup at least once a month and keep a copy on an external drive or shared folder.').waitFor();
    await app.screenshot('backup-reminder');

    await banner.getByRole('button', { name: 'Open Backup & Restore' }).click();
    await waitForPath(page, '/settings');
    await page.getByRole('heading', { name: 'Backup & Restore' }).waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Backup & Restore' }).getAttribute('aria-selected'), 'true');

    const before = Date.now();
    await banner.getByRole('button', { name: `Dismiss ${REMINDER}` }).click();
    await banner.waitFor({ state: 'detached' });
    const stored = Number(await page.evaluate((k) => localStorage.getItem(k), DISMISS_KEY));
    assert.ok(stored >= before + THIRTY_DAYS && stored <= Date.now() + THIRTY_DAYS, String(stored));

    // A new start of the page keeps it hidden.
    await page.reload();
    await page.getByRole('navigation', { name: 'Main menu' }).waitFor();
    await settle(page);
    assert.equal(await page.getByRole('region', { name: REMINDER }).count(), 0);

    // An expired dismissal shows it again; a fresh backup in the backups folder hides it.
    await page.evaluate((k) => localStorage.setItem(k, String(Date.now() - 1)), DISMISS_KEY);
    await page.reload();
    await page.getByRole('region', { name: REMINDER }).waitFor();
    await app.invoke('run_database_backup', {});
    await page.reload();
    await page.getByRole('navigation', { name: 'Main menu' }).waitFor();
    await settle(page);
    assert.equal(await page.getByRole('region', { name: REMINDER }).count(), 0);
  } finally {
    await app.stop();
  }
});

test('a backup saved from the panel is listed; restores ask first and show refusals', skipUnlessBinary(), async () => {
  const app = await openInstallation();
  try {
    const { page } = app;
    await openSettingsTab(page, 'Backup & Restore');
    await page.getByText('No saved backup files have been imported or created from this screen yet.').waitFor();

    // Cancelled dialog: nothing happens.
    await answerDialog(page, 'save_file_dialog', null);
    const cancelled = page.waitForResponse('**/host/save_file_dialog');
    const counter = countRequests(page);
    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    await cancelled;
    await counter.settled();
    counter.stop();
    assert.equal(counter.sent.size, 0, 'no backup is written');
    assert.equal(await page.getByRole('status').count(), 0);
    await page.unroute('**/host/save_file_dialog');

    const chosen = path.join(path.dirname(app.dbPath), 'backups', "Dr. Rao's clinic.db");
    await answerDialog(page, 'save_file_dialog', chosen);
    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    await page.getByText(`Backup saved to ${chosen}.`, { exact: true }).waitFor();
    assert.ok(existsSync(chosen));
    const row = page.locator('.backup-row', { hasText: "Dr. Rao's clinic.db" });
    await row.waitFor();
    assert.match(await row.locator('.backup-row__subtitle').innerText(), /^\d\d\/\d\d\/\d{4}, .+ · \d+(\.\d)? (KB|MB|B)$/);
    await app.screenshot('backup-panel');

    // A file that is not a database, imported through the open dialog.
    const notes = path.join(app.tmpDir, 'import', 'notes.db');
    mkdirSync(path.dirname(notes), { recursive: true });
    writeFileSync(notes, 'plain words, not a database\n');
    await answerDialog(page, 'open_file_dialog', notes);
    await page.getByRole('button', { name: 'Import backup file...' }).click();
    const importedRow = page.locator('.backup-row', { hasText: `Imported from ${notes}` });
    await importedRow.waitFor();

    // The first press asks; a press on another row moves the question; Cancel ends it.
    await row.getByRole('button', { name: /^Restore / }).click();
    await row.getByRole('button', { name: /Confirm & Restart App/ }).waitFor();
    await row
      .getByText("This replaces everything currently on this computer with this backup and restarts the app. This can't be undone.")
      .waitFor();
    await app.screenshot('backup-panel-confirm');
    await importedRow.getByRole('button', { name: /^Restore / }).click();
    await importedRow.getByRole('button', { name: /Confirm & Restart App/ }).waitFor();
    assert.equal(await row.getByRole('button', { name: /Confirm & Restart App/ }).count(), 0);
    await importedRow.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.getByRole('button', { name: /Confirm & Restart App/ }).count(), 0);

    await importedRow.getByRole('button', { name: /^Restore / }).click();
    await importedRow.getByRole('button', { name: /Confirm & Restart App/ }).click();
    await page.getByText('Backup file failed validation: file is not a database', { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: /Confirm & Restart App/ }).count(), 0);
    assert.ok(await row.getByRole('button', { name: /^Restore / }).isEnabled());
    await app.screenshot('backup-panel-refused');
    // The database is still open.
    assert.ok(Array.isArray(await app.invoke('get_enabled_modules')));
  } finally {
    await app.stop();
  }
});

test('export offers the module datasets; reset needs the typed phrase', skipUnlessBinary(), async () => {
  const app = await openInstallation();
  try {
    const { page } = app;
    await openSettingsTab(page, 'Export Data');
    await page.getByText('Download CSV files from this reception workstation.', { exact: false }).waitFor();
    const titles = await page.locator('.export-card .k-card__title').allInnerTexts();
    assert.deepEqual(titles, [
      'Patients',
      'Doctors',
      'OP Visits',
      'IP Admissions',
      'Discharge Summaries',
      'Invoices',
      'Invoice Items',
      'Invoice Payments',
    ]);
    // In the browser the path is asked in the page; cancelled there, the export is cancelled.
    await page.getByRole('button', { name: 'Export CSV: Patients' }).click();
    await page.getByRole('dialog', { name: 'Export Patients' }).getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Export cancelled.', { exact: true }).waitFor();
    await app.screenshot('export-panel');

    await app.invoke('run_database_backup', {});
    await page.getByRole('tab', { name: 'Reset Data' }).click();
    const input = page.getByLabel('Type reset all data to confirm');
    const button = page.getByRole('button', { name: 'Reset All Data' });
    assert.equal(await input.getAttribute('placeholder'), 'reset all data');
    assert.ok(await button.isDisabled());
    await input.fill('reset all');
    assert.ok(await button.isDisabled());
    await input.fill('  RESET ALL DATA ');
    assert.ok(await button.isEnabled());
    await app.screenshot('reset-armed');
    await button.click();
    const result = page.getByText(/^Reset complete\. Removed \d+ rows? from \d+ tables\.$/);
    await result.waitFor();
    assert.equal(await input.inputValue(), '');
    assert.ok(await button.isDisabled());
    await app.screenshot('reset-done');
    // The backup history went with the rest; the enabled modules stayed.
    assert.deepEqual(await app.invoke('get_enabled_modules'), ['reception']);
    // Typing again clears the earlier result.
    await input.fill('r');
    assert.equal(await result.count(), 0);
  } finally {
    await app.stop();
  }
});

test('restoring a backup from the panel brings the program back with its records', skipUnlessBinary(), async () => {
  const app = await openInstallation();
  try {
    const { page } = app;
    const backup = await app.invoke('run_database_backup', {});
    await app.invoke('enable_additional_module', { module: 'pharmacy' });
    await openSettingsTab(page, 'Backup & Restore');
    const row = page.locator('.backup-row', { hasText: backup.fileName });
    await row.getByRole('button', { name: /^Restore / }).click();
    // The page loads itself again once the program is back.
    const reloaded = page.waitForEvent('load');
    // Polled only once the restore has answered (or its request went down with the restart): a
    // poll sent sooner can reach the program before the restore has begun, when a busy machine
    // delivers the click late, and read the modules as they were.
    const isRestore = (request) => request.url().includes('/invoke/restore_database_backup');
    const answered = page.waitForResponse((r) => isRestore(r.request())).catch(() => null);
    const dropped = page.waitForEvent('requestfailed', { predicate: isRestore }).catch(() => null);
    await row.getByRole('button', { name: /Confirm & Restart App/ }).click();
    await Promise.race([answered, dropped]);

    const modules = await eventually('the program back after the restore', () => app.invoke('get_enabled_modules'));
    assert.deepEqual(modules, ['reception']);
    assert.ok(existsSync(path.join(path.dirname(app.dbPath), 'kalvix-lite.pre-restore.db')));
    await reloaded;
    await page.getByRole('navigation', { name: 'Main menu' }).waitFor();
    assert.equal(await page.getByText('Pharmacy', { exact: true }).locator('xpath=..').getByText('Disabled').count(), 1);
  } finally {
    await app.stop();
  }
});

/** Types a path into the path field key by key, over what it held. */
async function typePath(field, text) {
  await field.press('Control+a');
  await field.press('Delete');
  await field.pressSequentially(text, { delay: 5 });
}

test('in the browser an export over a file asks first, the database is never a destination, and a refused backup keeps its path', skipUnlessBinary(), async () => {
  const app = await openInstallation();
  try {
    const { page } = app;
    await app.invoke('save_patient', {
      id: null,
      name: 'Lakshmi Narayanan',
      legalName: null,
      phone: '9840033333',
      abhaId: null,
      age: 52,
      sex: 'F',
      address: null,
    });
    const chosen = path.join(app.tmpDir, 'chosen');
    mkdirSync(chosen, { recursive: true });
    const taken = path.join(chosen, 'patients.csv');
    writeFileSync(taken, 'an earlier export\n');

    await openSettingsTab(page, 'Export Data');
    const prompt = page.getByRole('dialog', { name: 'Export Patients' });
    const field = prompt.getByLabel('Save to');
    const questions = [];
    const answerNext = (accept) =>
      page.once('dialog', (dialog) => {
        questions.push(dialog.message());
        void (accept ? dialog.accept() : dialog.dismiss());
      });

    // No: the file stays as it was, and the field keeps the typed path for another name.
    await page.getByRole('button', { name: 'Export CSV: Patients' }).click();
    await typePath(field, taken);
    answerNext(false);
    await prompt.getByRole('button', { name: 'Save' }).click();
    await eventually('the replace question', () => questions.length === 1 || undefined);
    assert.deepEqual(questions, ['A file named patients.csv already exists. Replace it?']);
    await prompt.getByRole('button', { name: 'Save' }).and(page.locator(':enabled')).waitFor();
    assert.equal(await field.inputValue(), taken);
    assert.equal(readFileSync(taken, 'utf8'), 'an earlier export\n');

    // Yes: replaced whole.
    answerNext(true);
    await prompt.getByRole('button', { name: 'Save' }).click();
    await page.getByText(`Patients exported to ${taken} (1 rows).`, { exact: true }).waitFor();
    assert.equal(questions.length, 2);
    assert.match(readFileSync(taken, 'utf8'), /^id,.*\n.*Lakshmi Narayanan/s);

    // The program's own database behind a name the field takes, even after a yes: refused with
    // a sentence, nothing written.
    const link = path.join(chosen, 'clinic.csv');
    symlinkSync(app.dbPath, link);
    await page.getByRole('button', { name: 'Export CSV: Patients' }).click();
    await typePath(field, link);
    answerNext(true);
    await prompt.getByRole('button', { name: 'Save' }).click();
    await page
      .getByText("That file is Kalvix Lite's own database, which holds every record. Choose another name or folder.", {
        exact: true,
      })
      .waitFor();
    assert.equal(questions.length, 3);
    assert.equal(runSql(app.dbPath, 'PRAGMA quick_check; SELECT count(*) FROM patients;'), 'ok\n1');
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.equal((await app.invoke('list_patients', { search: null })).length, 1);

    // A backup never replaces a file: refused in the program's words, and the next attempt
    // starts from the typed path, so only the name needs changing.
    const kept = path.join(chosen, 'clinic.db');
    writeFileSync(kept, 'precious');
    await openSettingsTab(page, 'Backup & Restore');
    const backupPrompt = page.getByRole('dialog', { name: 'Save Backup As' });
    const backupField = backupPrompt.getByLabel('Save to');
    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    await typePath(backupField, kept);
    await backupPrompt.getByRole('button', { name: 'Save' }).click();
    await page
      .getByText('A file named clinic.db already exists. A backup never replaces a file: choose another name.', {
        exact: true,
      })
      .waitFor();
    assert.equal(readFileSync(kept, 'utf8'), 'precious');
    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    assert.equal(await backupField.inputValue(), kept);
    await backupField.press('End');
    for (let i = 0; i < '.db'.length; i += 1) await backupField.press('Backspace');
    await backupField.pressSequentially(' 2.db', { delay: 5 });
    await backupPrompt.getByRole('button', { name: 'Save' }).click();
    const second = path.join(chosen, 'clinic 2.db');
    await page.getByText(`Backup saved to ${second}.`, { exact: true }).waitFor();
    assert.equal(runSql(second, 'SELECT count(*) FROM patients;'), '1');
    // Saved once, the next one starts from a new suggested name again.
    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    assert.match(await backupField.inputValue(), /\/kalvix-lite-[^/]*\.db$/);
    await backupPrompt.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(questions.length, 3, 'a backup asks no replace question');
  } finally {
    await app.stop();
  }
});

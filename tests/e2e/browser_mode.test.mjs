// The browser mode whole (`kalvix-lite --serve` opened in a browser): the program comes back on
// the same port, so what the page keeps in the browser survives a restart; a taken port is
// said plainly; Print opens the browser's print dialog; Save Backup As, Import backup file and
// CSV export ask for a path in the page and do their job; links open in a new tab.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { KALVIX_BIN, launchBrowser, newContext, startApp, startServer, WAIT_MS } from './lib/app.mjs';
import { menu, openConsultationPrintPreview, openInstallation, openSettingsTab } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const DEFAULT_PORT = 47830;

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** Waits for a process's exit; its status, signal and what it wrote to standard error. */
function run(args, env) {
  const proc = spawn(KALVIX_BIN, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => (stdout += d));
  proc.stderr.on('data', (d) => (stderr += d));
  const timer = setTimeout(() => proc.kill('SIGKILL'), WAIT_MS);
  return new Promise((resolve) => {
    proc.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

test('--serve starts on its own port every time, so a saved letterhead survives a restart', skipUnlessBinary(), async () => {
  const tmpDir = mkdtempSync(path.join(tmpdir(), 'kalvix-restart-'));
  let server = await startServer({ tmpDir, port: null });
  const browser = await launchBrowser();
  try {
    assert.equal(new URL(server.url).port, String(DEFAULT_PORT));
    await server.invoke('record_eula_acceptance', { eulaVersion: '1.0' });
    await server.invoke('setup_installation_modules', { modules: ['reception'] });
    const context = await newContext(browser);
    let page = await context.newPage();
    await page.goto(server.url);
    await menu(page).waitFor();
    await openSettingsTab(page, 'Printer');
    await page.locator('#print-header-1').fill('Sri Murugan Clinic');
    await page.locator('#print-header-2').fill('12 Car Street, Madurai');

    await server.stop({ keepFiles: true });
    server = await startServer({ tmpDir, port: null });
    assert.equal(new URL(server.url).port, String(DEFAULT_PORT));
    // The same browser (its storage) opens the address printed by the new start.
    page = await context.newPage();
    await page.goto(server.url);
    await menu(page).waitFor();
    await openSettingsTab(page, 'Printer');
    assert.equal(await page.locator('#print-header-1').inputValue(), 'Sri Murugan Clinic');
    assert.equal(await page.locator('#print-header-2').inputValue(), '12 Car Street, Madurai');
  } finally {
    await browser.close();
    await server.stop({ keepFiles: true });
    rmSync(tmpDir, { recursive: true, force: true });
  }
});

test('a taken port is refused with a plain message and its own exit status', skipUnlessBinary(), async () => {
  const port = await freePort();
  const first = await startServer({ port });
  const scratch = mkdtempSync(path.join(tmpdir(), 'kalvix-port-'));
  try {
    const second = await run(['--serve', '--port', String(port)], {
      XDG_DATA_HOME: path.join(scratch, 'data'),
      KALVIX_DB_PATH: path.join(scratch, 'kalvix-lite.db'),
      DISPLAY: '',
    });
    assert.equal(second.code, 2, second.stdout + second.stderr);
    assert.equal(second.stdout, '');
    assert.match(second.stderr, new RegExp(`Port ${port} on 127\\.0\\.0\\.1 is already in use`));
    assert.match(second.stderr, /--port N/);
    // The first one still answers, alone.
    assert.ok(Array.isArray(await first.invoke('get_enabled_modules')));
  } finally {
    await first.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('Print in the browser opens its print dialog with the print view', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await page.evaluate(() => {
      window.__printed = [];
      window.print = () =>
        window.__printed.push(
          matchMedia('print').matches || document.querySelectorAll('.pos-bill-print-only .pos-bill-sheet').length,
        );
    });
    const patient = await app.invoke('save_patient', {
      id: null,
      name: 'Asha Rao',
      legalName: 'Asha Rao',
      phone: '9840033333',
      abhaId: null,
      age: 40,
      sex: 'F',
      address: null,
    });
    await openConsultationPrintPreview(app, patient.id);
    await page.locator('.pos-bill-screen-only').getByRole('button', { name: 'Print', exact: true }).click();
    await page.waitForFunction(() => window.__printed.length === 1);
    // The print-only copy of the sheet is what the browser prints.
    assert.deepEqual(await page.evaluate(() => window.__printed), [1]);
  } finally {
    await app.stop();
  }
});

test('Save Backup As, Import backup file and CSV export ask for a path in the page and do their job', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await app.invoke('save_patient', {
      id: null,
      name: 'முருகன் செல்வம்',
      legalName: 'முருகன் செல்வம்',
      phone: '9840011111',
      abhaId: null,
      age: 40,
      sex: 'M',
      address: null,
    });
    await openSettingsTab(page, 'Backup & Restore');
    const prompt = page.getByRole('dialog', { name: 'Save Backup As' });

    // The path starts in the Desktop (here the home, which has none) with the suggested name.
    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    await prompt.waitFor();
    const field = prompt.getByLabel('Save to');
    assert.match(await field.inputValue(), new RegExp(`^${app.tmpDir}/kalvix-lite-\\d{4}-\\d\\d-\\d\\dT\\d{4}[+-]\\d{4}\\.db$`));
    await app.screenshot('browser-save-backup-prompt');
    // Cancel: nothing happens.
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    await prompt.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Save Backup As...' }).click();
    await field.fill('backup.db');
    await prompt.getByRole('button', { name: 'Save' }).click();
    await prompt.getByText('Type the full path, starting with /.').waitFor();
    const chosen = path.join(app.tmpDir, 'usb', 'clinic backup.db');
    await field.fill(chosen);
    await prompt.getByRole('button', { name: 'Save' }).click();
    await page.getByText(`Backup saved to ${chosen}.`, { exact: true }).waitFor();
    assert.ok(existsSync(chosen));

    // A patient added after the backup, then the backup imported by its typed path and restored.
    await app.invoke('save_patient', {
      id: null,
      name: 'Added Later',
      legalName: 'Added Later',
      phone: '9840022222',
      abhaId: null,
      age: 30,
      sex: 'F',
      address: null,
    });
    await page.getByRole('button', { name: 'Import backup file...' }).click();
    const open = page.getByRole('dialog', { name: 'Import backup file' });
    await open.getByLabel('File to open').fill(chosen);
    await open.getByRole('button', { name: 'Open' }).click();
    const row = page.locator('.backup-row', { hasText: `Imported from ${chosen}` });
    await row.getByRole('button', { name: /^Restore / }).click();
    // The program starts again on the same port; the page loads itself again.
    const reloaded = page.waitForEvent('load');
    await row.getByRole('button', { name: /Confirm & Restart App/ }).click();
    await reloaded;
    await menu(page).waitFor();
    const names = (await app.invoke('list_patients', { search: null })).map((p) => p.name);
    assert.deepEqual(names, ['முருகன் செல்வம்']);

    // CSV export to a typed path.
    await openSettingsTab(page, 'Export Data');
    await page.getByRole('button', { name: 'Export CSV: Patients' }).click();
    const exportPrompt = page.getByRole('dialog', { name: 'Export Patients' });
    const exportField = exportPrompt.getByLabel('Save to');
    assert.match(await exportField.inputValue(), new RegExp(`^${app.tmpDir}/patients_\\d{8}_\\d{6}\\.csv$`));
    const csv = path.join(app.tmpDir, 'patients.csv');
    await exportField.fill(csv);
    await exportPrompt.getByRole('button', { name: 'Save' }).click();
    await page.getByText(`Patients exported to ${csv} (1 rows).`, { exact: true }).waitFor();
    assert.match(readFileSync(csv, 'utf8'), /முருகன் செல்வம்/);
    // Cancelled: said so.
    await page.getByRole('button', { name: 'Export CSV: Patients' }).click();
    await exportPrompt.getByRole('button', { name: 'Cancel' }).click();
    await page.getByText('Export cancelled.', { exact: true }).waitFor();
  } finally {
    await app.stop();
  }
});

test('links open in a new tab of the browser', skipUnlessBinary(), async () => {
  const app = await startApp({ acceptEula: false });
  try {
    const { page, context } = app;
    await page.getByRole('heading', { name: 'End User Licence Agreement' }).waitFor();
    // The tab opens (its address on the internet is not reached from here: the test records
    // what the page asked for).
    await page.evaluate(() => {
      const open = window.open.bind(window);
      window.__opened = [];
      window.open = (...args) => {
        window.__opened.push(args[0]);
        return open(...args);
      };
    });
    const opened = context.waitForEvent('page');
    await page.getByRole('button', { name: 'View Privacy Notice' }).click();
    await opened;
    assert.deepEqual(await page.evaluate(() => window.__opened), ['https://kalvix.example.com/privacy']);
  } finally {
    await app.stop();
  }
});

// The frame of the program: first-run setup on a new computer, the signed-in frame with its
// menu and module switching, the route guard, and enabling/disabling modules in Settings.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startApp } from './lib/app.mjs';
import { afterPaint, expectValue, hashPath, menu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const ORGANISATION = {
  'Legal organisation / clinic name': 'Sunrise Multispeciality Clinic',
  'Contact person': 'Dr. Asha Mehta',
  Email: 'frontdesk@sunriseclinic.in',
  Phone: '9876543210',
  State: 'Maharashtra',
  'PIN code': '411001',
  'Billing address': '12 MG Road, Camp, Pune',
};

async function menuLabels(page) {
  return menu(page).getByRole('link').allInnerTexts();
}

/** Walks the first-run wizard with the given modules ticked (Reception starts ticked). */
async function completeFirstRun(page, { untick = [], tick = [], legacyImport = false }) {
  await page.getByRole('heading', { name: 'Set up your workspace' }).waitFor();
  const modules = page.getByRole('group', { name: 'Modules' });
  for (const label of untick) await modules.getByRole('button', { name: label }).click();
  for (const label of tick) await modules.getByRole('button', { name: label }).click();
  await page.getByRole('button', { name: 'Continue' }).click();

  await page.getByRole('heading', { name: 'Organisation and billing details' }).waitFor();
  for (const [label, value] of Object.entries(ORGANISATION)) {
    await page.getByLabel(label, { exact: true }).fill(value);
  }
  await page.getByRole('button', { name: 'Continue' }).click();

  await page.getByRole('heading', { name: 'Import previous pharmacy data' }).waitFor();
  if (legacyImport) await page.getByLabel('Open the legacy pharmacy import after setup').check();
  await page.getByRole('button', { name: 'Finish setup' }).click();
}

test('a new computer accepts the agreement, sets up two modules and works in both', skipUnlessBinary(), async () => {
  const app = await startApp({ acceptEula: false });
  try {
    const { page } = app;
    await page.getByLabel('I have read and agree to the Kalvix-Lite End User Licence Agreement.').check();
    await page.getByRole('button', { name: 'Accept and continue' }).click();

    // Step 1: deselecting every module blocks the way on.
    await page.getByRole('heading', { name: 'Set up your workspace' }).waitFor();
    const modules = page.getByRole('group', { name: 'Modules' });
    await modules.getByRole('button', { name: 'Reception' }).click();
    assert.equal(await page.getByRole('button', { name: 'Continue' }).isDisabled(), true);
    await modules.getByRole('button', { name: 'Reception' }).click();
    await modules.getByRole('button', { name: 'Lab' }).click();
    assert.equal(await modules.getByRole('button', { name: 'Lab' }).getAttribute('aria-pressed'), 'true');
    await page.evaluate(() => document.fonts.ready);
    await app.screenshot('root-setup-modules');
    await page.getByRole('button', { name: 'Continue' }).click();

    // Step 2: a blank required detail (after trimming) keeps the wizard here.
    await page.getByRole('heading', { name: 'Organisation and billing details' }).waitFor();
    for (const [label, value] of Object.entries(ORGANISATION)) {
      await page.getByLabel(label, { exact: true }).fill(value);
    }
    await page.getByLabel('Contact person', { exact: true }).fill('   ');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByText('Complete the organisation and billing details before continuing.').waitFor();
    await page.getByLabel('Contact person', { exact: true }).fill(ORGANISATION['Contact person']);
    await page.getByLabel('Reception tax (%)').fill('250');
    assert.equal(await page.getByLabel('Reception tax (%)').inputValue(), '100', 'tax is clamped as typed');
    await page.getByLabel('Reception tax (%)').fill('5');
    // The card scrolls inside the window; a tall window shows all of it at once.
    await page.setViewportSize({ width: 1280, height: 1500 });
    await app.screenshot('root-setup-organisation');
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.getByRole('button', { name: 'Continue' }).click();

    // Step 3: the legacy import needs the pharmacy.
    await page.getByRole('heading', { name: 'Import previous pharmacy data' }).waitFor();
    await page.getByLabel('Open the legacy pharmacy import after setup').check();
    await page.getByText('Enable the Pharmacy module to import legacy pharmacy data.').waitFor();
    await app.screenshot('root-setup-import');
    await page.getByRole('button', { name: 'Finish setup' }).click();

    // Signed in to the first module, on the dashboard.
    await waitForPath(page, '/dashboard');
    assert.deepEqual(await app.invoke('get_enabled_modules'), ['reception', 'lab']);
    const stored = await page.evaluate(() => ({
      profile: JSON.parse(localStorage.getItem('kalvix-lite:installation-profile')),
      reception: JSON.parse(localStorage.getItem('kalvix-lite:print-settings:reception')),
      lab: JSON.parse(localStorage.getItem('kalvix-lite:print-settings:lab')),
      pharmacy: localStorage.getItem('kalvix-lite:print-settings:pharmacy'),
      legacy: localStorage.getItem('kalvix-lite:open-legacy-import'),
    }));
    assert.equal(stored.profile.hospital.name, ORGANISATION['Legal organisation / clinic name']);
    assert.equal(stored.profile.lab.phone, '+91 9876543210');
    assert.equal(stored.profile.pharmacy.name, '', 'a module not enabled keeps an empty letterhead');
    assert.equal(stored.profile.taxes.reception, 5);
    assert.equal(stored.reception.printerType, 'thermal');
    assert.equal(stored.lab.printerType, 'ink_laser');
    assert.deepEqual(stored.reception.headerLines.slice(0, 3), [
      ORGANISATION['Legal organisation / clinic name'],
      ORGANISATION['Billing address'],
      '+91 9876543210',
    ]);
    assert.equal(stored.pharmacy, null);
    assert.equal(stored.legacy, null, 'no import without the pharmacy');

    assert.deepEqual(await menuLabels(page), [
      'Dashboard', 'OP Registration', 'IP Admissions', 'Billing', 'Form 25.C', 'Patients', 'Doctors',
      'Reports', 'Audit Log', 'Settings', 'Help', 'About',
    ]);
    const tiles = page.locator('.module-tiles');
    await tiles.getByText('Ctrl+1').waitFor();
    await tiles.getByText('Ctrl+2').waitFor();
    await tiles.getByText('Disabled').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await app.screenshot('root-signed-in-reception');

    // The "Billing" entry stays highlighted on its sub-page beside "Reports".
    await menu(page).getByRole('link', { name: 'Reports' }).click();
    await waitForPath(page, '/billing/reports');
    // The menu follows once the page's code has loaded.
    await menu(page).locator('[aria-current="page"]', { hasText: 'Reports' }).waitFor();
    const current = await menu(page).locator('[aria-current="page"]').allInnerTexts();
    assert.deepEqual(current, ['Billing', 'Reports']);

    // Switch by tile: Lab.
    await tiles.getByRole('button', { name: /^Lab/ }).click();
    await waitForPath(page, '/dashboard');
    await menu(page).getByRole('link', { name: 'Lab Orders & Reports' }).waitFor();
    assert.equal(await menu(page).getByRole('link', { name: 'OP Registration' }).count(), 0);
    await app.screenshot('root-signed-in-lab');

    // Collapsed, the menu keeps its icons with the labels as tooltips, and the tiles go away.
    await page.getByRole('button', { name: 'Collapse sidebar' }).click();
    await menu(page).getByRole('link', { name: 'Lab Payments' }).waitFor();
    assert.equal(await menu(page).getByRole('link', { name: 'Lab Payments' }).getAttribute('title'), 'Lab Payments');
    assert.equal(await page.locator('.module-tiles').count(), 0);
    // The sidebar narrows in a transition: shoot it once it has come to rest.
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
    await app.screenshot('root-sidebar-collapsed');
    await page.getByRole('button', { name: 'Expand sidebar' }).click();

    // `/lab/payments` is the payments page, not a report with the id "payments".
    await page.evaluate(() => (window.location.hash = '#/lab/payments'));
    await page.getByRole('heading', { name: 'Lab Payments' }).waitFor();

    // Ctrl+1 goes back to reception (first enabled), Ctrl+3 does nothing with two modules.
    await page.keyboard.press('Control+1');
    await menu(page).getByRole('link', { name: 'OP Registration' }).waitFor();
    await waitForPath(page, '/dashboard');
    await page.keyboard.press('Control+3');
    await page.keyboard.press('Control+Shift+2');
    await afterPaint(page);
    assert.equal(await menu(page).getByRole('link', { name: 'OP Registration' }).count(), 1, 'still reception');
    await page.keyboard.press('Control+2');
    await menu(page).getByRole('link', { name: 'Lab Payments' }).waitFor();

    // Lab may not open a reception route: the guard sends it to the dashboard.
    await page.evaluate(() => (window.location.hash = '#/billing'));
    await waitForPath(page, '/dashboard');
    // A route open to every module stays; an unknown one keeps the frame with an empty page.
    await page.evaluate(() => (window.location.hash = '#/reception/audit'));
    await waitForPath(page, '/reception/audit');

    // The disabled Pharmacy tile explains itself and leads to Settings → Admin.
    await tiles.getByRole('button', { name: /^Pharmacy/ }).click();
    const dialog = page.getByRole('dialog', { name: 'Module disabled' });
    await dialog.getByText('Pharmacy is disabled on this computer.', { exact: false }).waitFor();
    await app.screenshot('root-module-disabled-dialog');
    await dialog.getByRole('button', { name: 'Go to Settings' }).click();
    await waitForPath(page, '/settings');
    await page.getByRole('tab', { name: 'Admin', selected: true }).waitFor();
  } finally {
    await app.stop();
  }
});

test('the Admin tab enables and disables modules, and the tiles follow at once', skipUnlessBinary(), async () => {
  const app = await startApp({
    prepare: async () => {},
  });
  try {
    const { page } = app;
    await completeFirstRun(page, { tick: ['Pharmacy'] });
    await waitForPath(page, '/dashboard');
    const tiles = page.locator('.module-tiles');
    await tiles.getByText('Ctrl+2').waitFor();

    await page.evaluate(() => (window.location.hash = '#/settings'));
    await page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    const tabs = await page.getByRole('tablist', { name: 'Settings' }).getByRole('tab').allInnerTexts();
    assert.deepEqual(tabs.map((t) => t.trim()), [
      'Organisation', 'Printer', 'Backup & Restore', 'Export Data', 'Reset Data', 'Admin',
    ]);

    // Organisation opens first; saving fills the signed-in module's letterhead and print header.
    await page.getByRole('tab', { name: 'Organisation', selected: true }).waitFor();
    await page.getByRole('button', { name: 'Saved' }).waitFor();
    await page.getByLabel('Legal organisation / clinic name').fill('Sunrise Clinic & Diagnostics');
    await page.getByRole('button', { name: 'Save organisation details' }).click();
    await page.getByText('Organisation and billing details saved on this computer.').waitFor();
    await page.getByRole('button', { name: 'Saved' }).waitFor();
    const saved = await page.evaluate(() => ({
      profile: JSON.parse(localStorage.getItem('kalvix-lite:installation-profile')),
      print: JSON.parse(localStorage.getItem('kalvix-lite:print-settings:reception')),
    }));
    assert.equal(saved.profile.hospital.name, 'Sunrise Clinic & Diagnostics');
    assert.equal(saved.profile.pharmacy.name, ORGANISATION['Legal organisation / clinic name']);
    assert.equal(saved.print.headerLines[0], 'Sunrise Clinic & Diagnostics');
    await app.screenshot('root-settings-organisation');

    await page.getByRole('tab', { name: 'Printer' }).click();
    await page.getByRole('tab', { name: 'Billing printer', selected: true }).waitFor();
    await page.getByText('No footer lines set').waitFor({ state: 'detached' });
    await page.getByLabel('Line 1').first().waitFor();
    await expectValue(page.getByLabel('Line 1').first(), 'Sunrise Clinic & Diagnostics');
    await page.getByText('Billing letterhead').scrollIntoViewIfNeeded();
    await app.screenshot('root-settings-printer');

    await page.getByRole('tab', { name: 'Admin' }).click();
    await page.getByText('This computer can log into: Reception, Pharmacy.').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Disable Reception' }).count(), 0, 'not the signed-in module');

    // Enable Lab: the list, the tiles and the shortcuts change without a reload.
    await page.getByRole('button', { name: 'Enable Lab' }).click();
    await page.getByText('This computer can log into: Reception, Pharmacy, Lab.').waitFor();
    await tiles.getByText('Ctrl+3').waitFor();
    assert.deepEqual(await app.invoke('get_enabled_modules'), ['reception', 'pharmacy', 'lab']);

    // Disable Pharmacy: armed first, then confirmed.
    await page.getByRole('button', { name: 'Disable Pharmacy' }).click();
    await page.getByRole('button', { name: 'Confirm disable Pharmacy' }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Disable Pharmacy' }).waitFor();
    await page.getByRole('button', { name: 'Disable Pharmacy' }).click();
    await app.screenshot('root-settings-admin-armed');
    await page.getByRole('button', { name: 'Confirm disable Pharmacy' }).click();
    await page.getByText('This computer can log into: Reception, Lab.').waitFor();
    assert.deepEqual(await app.invoke('get_enabled_modules'), ['reception', 'lab']);
    await tiles.getByRole('button', { name: /^Pharmacy/ }).getByText('Disabled').waitFor();
    await tiles.getByRole('button', { name: /^Lab/ }).getByText('Ctrl+2').waitFor();
    await page.getByRole('button', { name: 'Enable Pharmacy' }).waitFor();
    await app.screenshot('root-settings-admin');

    // A second start signs in to the first enabled module without asking.
    await page.reload();
    await waitForPath(page, '/settings');
    await menu(page).getByRole('link', { name: 'OP Registration' }).waitFor();
  } finally {
    await app.stop();
  }
});

test('choosing the legacy import with the pharmacy opens Settings on Import Old Data once', skipUnlessBinary(), async () => {
  const app = await startApp();
  try {
    const { page } = app;
    await completeFirstRun(page, { untick: ['Reception'], tick: ['Pharmacy', 'Lab'], legacyImport: true });
    await waitForPath(page, '/settings');
    await page.getByRole('tab', { name: 'Import Old Data', selected: true }).waitFor();
    await menu(page).getByRole('link', { name: 'POS / Billing' }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('kalvix-lite:open-legacy-import')), null);

    // Shared audit routes open by address; another module's route sends the pharmacy home.
    for (const path of ['/reception/audit', '/pharmacy/audit', '/products']) {
      await page.evaluate((p) => (window.location.hash = `#${p}`), path);
      await waitForPath(page, path);
    }
    for (const path of ['/op', '/lab/audit', '/xray']) {
      await page.evaluate((p) => (window.location.hash = `#${p}`), path);
      await waitForPath(page, '/dashboard');
    }

    await page.goto(app.url);
    await waitForPath(page, '/dashboard');
    await menu(page).getByRole('link', { name: 'POS / Billing' }).waitFor();
    assert.equal(await hashPath(page), '/dashboard');
  } finally {
    await app.stop();
  }
});

// A reload of the window keeps the user in the module and on the page they were working in; a
// new window still opens the first enabled module.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { hashPath, menu, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

test('a reload on Reception → Billing comes back to Reception → Billing', skipUnlessBinary(), async () => {
  // The pharmacy is the first enabled module: a start signs in to it.
  const app = await openInstallation(['pharmacy', 'reception']);
  try {
    const { page } = app;
    await waitForPath(page, '/dashboard');
    await menu(page).getByRole('link', { name: 'POS / Billing' }).waitFor();

    await page.locator('.module-tiles').getByRole('button', { name: /^Reception/ }).click();
    await menu(page).getByRole('link', { name: 'OP Registration' }).waitFor();
    await openMenu(page, 'Billing', '/billing');
    await page.reload();
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    await menu(page).getByRole('link', { name: 'OP Registration' }).waitFor();
    assert.equal(await hashPath(page), '/billing');
    await page.locator('.module-tiles').getByRole('button', { name: /^Pharmacy/ }).getByText('Ctrl+1').waitFor();
    await app.screenshot('reload-reception-billing');

    // A page every module may open stays in the module too.
    await openMenu(page, 'Patients', '/patients');
    await page.reload();
    await menu(page).getByRole('link', { name: 'OP Registration' }).waitFor();
    assert.equal(await hashPath(page), '/patients');

    // A new window starts as a start does: in the first enabled module.
    const other = await app.context.newPage();
    await other.goto(app.url);
    await menu(other).getByRole('link', { name: 'POS / Billing' }).waitFor();
    await waitForPath(other, '/dashboard');
  } finally {
    await app.stop();
  }
});

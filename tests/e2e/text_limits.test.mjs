// A typed text stops at the length the backend holds it to: a form takes no character past a
// name's 200 or a note's 1,000, so what was typed is saved as the form shows it, never refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectValue, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

test('a supplier typed past the limits is held at them by the form and saved as shown', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Suppliers', '/suppliers');
    await page.getByRole('button', { name: 'Add Supplier' }).click();

    const name = page.locator('.supplier-form input').first();
    const typedName = `Medline ${'d'.repeat(197)}`; // 205 characters
    await name.pressSequentially(typedName);
    await expectValue(name, typedName.slice(0, 200));

    const address = page.getByPlaceholder('Street, city, pincode');
    const typedAddress = `12 MG Road ${'a'.repeat(994)}`; // 1,005 characters
    await address.pressSequentially(typedAddress);
    await expectValue(address, typedAddress.slice(0, 1000));

    await page.getByRole('button', { name: 'Create', exact: true }).click();
    await page.getByRole('button', { name: /Medline d+/ }).waitFor();
    const [supplier] = await app.invoke('list_suppliers_directory', { search: 'Medline' });
    assert.equal(supplier.name, typedName.slice(0, 200));
    assert.equal(supplier.address, typedAddress.slice(0, 1000));
  } finally {
    await app.stop();
  }
});

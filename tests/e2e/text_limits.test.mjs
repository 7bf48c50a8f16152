// A typed text stops at the length the backend holds it to: a form takes no character past a
// name's 200 or a note's 1,000, so what was typed is saved as the form shows it, never refused.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { ARTIFACTS_DIR, runSql } from './lib/app.mjs';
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

// A peripheral smear's whole written report is its one result: the field wraps it, stops at a
// note's 1,000 characters, and the saved report prints every word of it.
test('a written lab result typed past a note is held at it, saved and printed whole', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    runSql(
      app.dbPath,
      `INSERT INTO patients (id, mrn, name, legal_name, phone, age, sex)
       VALUES ('p-smear', 'P-000077', 'Lakshmi Rao', 'Lakshmi Rao', '9840012399', 41, 'F');`,
    );
    const order = await app.invoke('order_lab_reports', {
      patientId: 'p-smear',
      templateIds: ['lab_ind_peripheral_smear'],
    });
    await page.goto(`${app.url}#/lab/${order.report.id}`);
    await page.getByRole('heading', { name: 'Peripheral Smear' }).waitFor();

    const findings =
      'RBC: predominantly normocytic normochromic with mild anisopoikilocytosis; a few microcytic ' +
      'hypochromic cells and occasional pencil cells. WBC: total count within normal limits; ' +
      'neutrophils 62%, lymphocytes 30%, eosinophils 5%, monocytes 3%; no immature cells. ' +
      'Platelets: adequate on smear. No haemoparasites seen. Impression: mild microcytic ' +
      'hypochromic picture, suggestive of early iron deficiency.';
    let typed = findings;
    for (let n = 1; typed.length < 1005; n += 1) typed += ` Advice ${n}: correlate clinically.`;
    typed = typed.slice(0, 1005);
    const result = page.getByLabel('Peripheral Smear result');
    await result.pressSequentially(typed);
    await expectValue(result, typed.slice(0, 1000));
    // The report wraps in its field: taller than one line, no wider than the card.
    const box = await result.boundingBox();
    assert.ok(box.height > 60, `the result field is ${box.height} px high`);
    await app.screenshot('lab-written-result');

    await page.getByRole('button', { name: 'Save Draft' }).click();
    await page.getByText('Draft saved.').waitFor();
    const saved = await app.invoke('get_lab_report', { reportId: order.report.id });
    assert.equal(saved.fields[0].value, typed.slice(0, 1000));

    await page.getByRole('button', { name: 'Finalize Report' }).click();
    await page.getByText(/— read-only$/).waitFor();
    await page.getByRole('button', { name: 'Print', exact: true }).click();
    const sheet = page.locator('.pos-bill-screen-only .lab-sheet');
    await sheet.getByText('Laboratory Report').waitFor();
    await app.screenshot('lab-written-result-print');

    // On paper (A4, as the browser's print makes it): every word of the result.
    await page.evaluate(() => {
      window.__printCalls = 0;
      window.print = () => {
        window.__printCalls += 1;
      };
    });
    await page.getByRole('dialog', { name: 'Print preview' }).getByRole('button', { name: 'Print', exact: true }).click();
    await page.waitForFunction(() => window.__printCalls === 1);
    await page.emulateMedia({ media: 'print' });
    const dir = path.join(ARTIFACTS_DIR, 'report-pdfs');
    mkdirSync(dir, { recursive: true });
    const file = path.join(dir, 'lab-written-result.pdf');
    await page.pdf({ path: file, format: 'A4', printBackground: true });
    await page.emulateMedia({ media: null });
    const printed = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).split(/\s+/).join(' ');
    const words = typed.slice(0, 1000).split(/\s+/).join(' ');
    assert.ok(printed.includes(words), `the printed report holds the whole result (${file})`);
  } finally {
    await app.stop();
  }
});

// The patients page after a save: the saved patient stays open in its form, so the next person
// may be typed over it. The page names the patient it edits and asks before a save that would
// change their name, whatever the phone (a family shares one), offering to register a new
// patient instead. Two windows on one patient never undo each other's save.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { ARTIFACTS_DIR, eventually } from './lib/app.mjs';
import { expectValue, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

/** Types over a field as a receptionist does: select all, then the new text key by key. */
async function typeOver(locator, text) {
  await locator.click();
  await locator.press('ControlOrMeta+a');
  await locator.pressSequentially(text, { delay: 15 });
}

async function patientsByMrn(app) {
  return Object.fromEntries((await app.invoke('list_patients', { search: null })).map((p) => [p.mrn, p]));
}

const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');

async function waitForFocus(page, id) {
  await page.waitForFunction((want) => document.activeElement?.id === want, id);
}

/**
 * A save reads the list again, and its answer refills the open form as every reload does: a
 * receptionist types over the form once the list is back, and so does the test.
 */
const listBack = (page) => page.getByRole('button', { name: 'Refresh', disabled: false }).waitFor();

/** A patient's card in the list, found by MRN: its row as the receptionist reads it. */
const card = (page, mrn) => page.locator('section.patient-card', { has: page.getByText(mrn, { exact: true }) });

test('the next walk-in typed over a saved patient is registered, not saved over them', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await openMenu(page, 'Patients', '/patients');
    await page.getByRole('button', { name: 'New Patient' }).click();
    await page.locator('#new-name').pressSequentially('Asha Rao', { delay: 15 });
    await page.locator('#new-phone').pressSequentially('98480 12345', { delay: 15 });
    await page.locator('#new-age').pressSequentially('41', { delay: 15 });
    await page.getByRole('button', { name: 'Save Patient' }).click();
    await page.getByText('Patient saved as P-000001.').waitFor();
    // The form stays open on the saved patient and says so.
    await page.getByText('Editing P-000001 · Asha Rao').waitFor();
    await expectValue(page.locator('#edit-mrn'), 'P-000001');
    await listBack(page);

    // The next person, typed over that form key by key.
    await typeOver(page.locator('#edit-name'), 'Ravi Kumar');
    await typeOver(page.locator('#edit-phone'), '90000 00001');
    await page.getByRole('button', { name: 'Save Patient' }).click();
    const question = page.getByRole('dialog', { name: 'Is this a new patient?' });
    await question.getByText('Saving would rename P-000001 · Asha Rao to Ravi Kumar.').waitFor();

    // Cancel leaves everything as typed and unsaved.
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    await expectValue(page.locator('#edit-name'), 'Ravi Kumar');
    assert.equal((await app.invoke('list_patients', { search: null })).length, 1);

    await page.getByRole('button', { name: 'Save Patient' }).click();
    await question.getByRole('button', { name: 'Register as a new patient' }).click();
    await page.getByText('Patient saved as P-000002.').waitFor();
    await page.getByText('Editing P-000002 · Ravi Kumar').waitFor();
    await app.screenshot('patients-next-walk-in-registered');

    const byMrn = await patientsByMrn(app);
    assert.deepEqual(Object.keys(byMrn).sort(), ['P-000001', 'P-000002']);
    // The first patient is as saved; the new one has only what was typed for them.
    assert.deepEqual(
      [byMrn['P-000001'].name, byMrn['P-000001'].legalName, byMrn['P-000001'].phone, byMrn['P-000001'].age],
      ['Asha Rao', 'Asha Rao', '9848012345', 41],
    );
    assert.deepEqual(
      [byMrn['P-000002'].name, byMrn['P-000002'].legalName, byMrn['P-000002'].phone, byMrn['P-000002'].age],
      ['Ravi Kumar', 'Ravi Kumar', '9000000001', null],
    );

    // Correcting the phone of the same person is an update, without a question.
    await typeOver(page.locator('#edit-phone'), '90000 00002');
    await page.getByRole('button', { name: 'Save Patient' }).click();
    await page.getByText('Patient updated.').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    const ravi = (await app.invoke('list_patients', { search: 'P-000002' }))[0];
    assert.equal(ravi.phone, '9000000002');
  } finally {
    await app.stop();
  }
});

test('a family member with the same phone is registered beside the patient just saved', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await openMenu(page, 'Patients', '/patients');
    await page.getByRole('button', { name: 'New Patient' }).click();
    await page.locator('#new-name').pressSequentially('Karthik Iyer', { delay: 15 });
    await page.locator('#new-phone').pressSequentially('9840066601', { delay: 15 });
    await page.locator('#new-age').pressSequentially('42', { delay: 15 });
    await page.locator('#new-address').pressSequentially('12 North Mada Street, Mylapore', { delay: 15 });
    await page.locator('#new-address').press('Enter');
    await page.getByText('Patient saved as P-000001.').waitFor();
    await page.getByText('Editing P-000001 · Karthik Iyer').waitFor();
    // The cursor stays in the saved patient's form.
    await waitForFocus(page, 'edit-name');
    await listBack(page);

    // His wife, typed over his form: another name and age, the family's one phone.
    await typeOver(page.locator('#edit-name'), 'Meena Iyer');
    await typeOver(page.locator('#edit-age'), '36');
    await page.locator('#edit-age').press('Enter');
    const question = page.getByRole('dialog', { name: 'Is this a new patient?' });
    await question.getByText('Saving would rename P-000001 · Karthik Iyer to Meena Iyer.').waitFor();
    await question.getByRole('button', { name: 'Update P-000001' }).waitFor();
    await app.screenshot('patients-new-patient-question');

    // Escape cancels: nothing is saved, the form keeps what was typed and the cursor is back.
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    await expectValue(page.locator('#edit-name'), 'Meena Iyer');
    assert.equal(await focusedId(page), 'edit-age');
    assert.deepEqual(Object.keys(await patientsByMrn(app)), ['P-000001']);
    assert.equal((await patientsByMrn(app))['P-000001'].name, 'Karthik Iyer');

    await page.locator('#edit-age').press('Enter');
    await question.getByRole('button', { name: 'Register as a new patient' }).click();
    await page.getByText('Patient saved as P-000002.').waitFor();
    await page.getByText('Editing P-000002 · Meena Iyer').waitFor();
    await waitForFocus(page, 'edit-name');
    await listBack(page);

    // Both are listed; Karthik's row reads as he was saved, with no legal name of another.
    await page.getByText('2 patients').waitFor();
    const karthikRow = card(page, 'P-000001').locator('.patient-row');
    assert.deepEqual(
      await karthikRow.locator(':scope > span').allInnerTexts(),
      ['Karthik Iyer', 'P-000001', '9840066601', '42', '—'],
    );
    const meenaRow = card(page, 'P-000002').locator('.patient-row');
    assert.deepEqual(
      await meenaRow.locator(':scope > span').allInnerTexts(),
      ['Meena Iyer', 'P-000002', '9840066601', '36', '—'],
    );
    const byMrn = await patientsByMrn(app);
    const fields = (p) => ({ name: p.name, legalName: p.legalName, phone: p.phone, age: p.age, address: p.address });
    assert.deepEqual(fields(byMrn['P-000001']), {
      name: 'Karthik Iyer',
      legalName: 'Karthik Iyer',
      phone: '9840066601',
      age: 42,
      address: '12 North Mada Street, Mylapore',
    });
    // Meena has what was typed for her and the family's phone; none of Karthik's own details.
    assert.deepEqual(fields(byMrn['P-000002']), {
      name: 'Meena Iyer',
      legalName: 'Meena Iyer',
      phone: '9840066601',
      age: 36,
      address: null,
    });

    // Correcting her age is an update of the same person, without a question.
    await typeOver(page.locator('#edit-age'), '37');
    await page.locator('#edit-age').press('Enter');
    await page.getByText('Patient updated.').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.equal((await patientsByMrn(app))['P-000002'].age, 37);
    await listBack(page);

    // A spelling fixed on Karthik's form is asked about, and Update renames him.
    await card(page, 'P-000001').locator('.patient-row').click();
    await page.getByText('Editing P-000001 · Karthik Iyer').waitFor();
    await typeOver(page.locator('#edit-name'), 'Karthick Iyer');
    await page.getByRole('button', { name: 'Save Patient' }).click();
    await question.getByText('Saving would rename P-000001 · Karthik Iyer to Karthick Iyer.').waitFor();
    await question.getByRole('button', { name: 'Update P-000001' }).click();
    await page.getByText('Patient updated.').waitFor();
    await page.getByText('Editing P-000001 · Karthick Iyer').waitFor();
    const after = await patientsByMrn(app);
    assert.deepEqual(Object.keys(after).sort(), ['P-000001', 'P-000002']);
    assert.deepEqual([after['P-000001'].name, after['P-000001'].age], ['Karthick Iyer', 42]);
    assert.equal(after['P-000002'].name, 'Meena Iyer');
  } finally {
    await app.stop();
  }
});

test('two tabs on one patient: the second save from an older copy is refused, not saved over the first', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    await app.invoke('save_patient', { id: null, name: 'Rekha Iyer', phone: '98400 12345', age: 27 });
    const first = app.page;
    const second = await app.context.newPage();
    await second.goto(app.url);
    // Both open Rekha Iyer as she is stored: age 27, no address.
    for (const page of [first, second]) {
      await openMenu(page, 'Patients', '/patients');
      await card(page, 'P-000001').locator('.patient-row').click();
      await page.getByText('Editing P-000001 · Rekha Iyer').waitFor();
      await expectValue(page.locator('#edit-age'), '27');
    }

    await typeOver(first.locator('#edit-age'), '28');
    await first.getByRole('button', { name: 'Save Patient' }).click();
    await first.getByText('Patient updated.').waitFor();

    // The second tab adds an address to its older copy: refused with the reason, what was typed
    // kept, and the stored record as the first tab left it.
    await typeOver(second.locator('#edit-address'), '12 North Mada Street, Mylapore');
    await second.getByRole('button', { name: 'Save Patient' }).click();
    await second.getByText('This patient was changed in another window. Open it again to see the change.').waitFor();
    await expectValue(second.locator('#edit-address'), '12 North Mada Street, Mylapore');
    await expectValue(second.locator('#edit-age'), '27');
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    await second.screenshot({ path: path.join(ARTIFACTS_DIR, 'patients-save-over-another-window-refused.png') });
    let stored = (await patientsByMrn(app))['P-000001'];
    assert.deepEqual([stored.age, stored.address], [28, null]);
    // Saving again from the same copy is refused again: the typed age 27 never overwrites 28.
    await second.getByRole('button', { name: 'Save Patient' }).click();
    await second.getByText('This patient was changed in another window. Open it again to see the change.').waitFor();
    assert.equal((await patientsByMrn(app))['P-000001'].age, 28);

    // Opened again, the second tab shows the first tab's change and saves its own over it.
    const row = card(second, 'P-000001').locator('.patient-row');
    await row.click();
    await second.locator('#edit-age').waitFor({ state: 'detached' });
    await row.click();
    await expectValue(second.locator('#edit-age'), '28');
    await expectValue(second.locator('#edit-address'), '');
    await typeOver(second.locator('#edit-address'), '12 North Mada Street, Mylapore');
    await second.getByRole('button', { name: 'Save Patient' }).click();
    await second.getByText('Patient updated.').waitFor();
    stored = (await patientsByMrn(app))['P-000001'];
    assert.deepEqual([stored.age, stored.address], [28, '12 North Mada Street, Mylapore']);

    // A second save from the same form goes through: the form took its own save's stamp.
    await typeOver(second.locator('#edit-address'), '14 North Mada Street, Mylapore');
    await second.getByRole('button', { name: 'Save Patient' }).click();
    await eventually('the second save from one form to be stored', async () => {
      const p = (await patientsByMrn(app))['P-000001'];
      return p.address === '14 North Mada Street, Mylapore' && p.age === 28;
    });
    assert.equal(
      await second.getByText('This patient was changed in another window. Open it again to see the change.').count(),
      0,
    );
  } finally {
    await app.stop();
  }
});

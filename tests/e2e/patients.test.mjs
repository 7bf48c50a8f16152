// The patients page after a save: the saved patient stays open in its form, so the next walk-in
// may be typed over it. The page names the patient it edits and asks before a save that would
// change both the name and the phone, offering to register a new patient instead.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { expectValue, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

async function typeOver(locator, text) {
  await locator.fill('');
  await locator.pressSequentially(text, { delay: 15 });
}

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

    // The next person, typed over that form key by key.
    await typeOver(page.locator('#edit-name'), 'Ravi Kumar');
    await typeOver(page.locator('#edit-phone'), '90000 00001');
    await page.getByRole('button', { name: 'Save Patient' }).click();
    const question = page.getByRole('dialog', { name: 'Is this a new patient?' });
    await question.getByText('The name and the phone are both different from P-000001 · Asha Rao.').waitFor();
    await app.screenshot('patients-new-patient-question');

    // Cancel leaves everything as typed and unsaved.
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    await expectValue(page.locator('#edit-name'), 'Ravi Kumar');
    assert.equal((await app.invoke('list_patients', { search: null })).length, 1);

    await page.getByRole('button', { name: 'Save Patient' }).click();
    await question.getByRole('button', { name: 'Register New Patient' }).click();
    await page.getByText('Patient saved as P-000002.').waitFor();
    await page.getByText('Editing P-000002 · Ravi Kumar').waitFor();
    await app.screenshot('patients-next-walk-in-registered');

    const byMrn = Object.fromEntries((await app.invoke('list_patients', { search: null })).map((p) => [p.mrn, p]));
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

    // Correcting one of the two is an update, without a question.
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

// A day at the reception desk on a fresh installation: a doctor is added, patients are registered,
// found and imported, an OP visit is opened, another patient is admitted and discharged with a
// finalised summary and its print view, and the dashboard counts what happened.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { countRequests, expectValue, openInstallation, openMenu, waitForPath, addPatientAndTwoDoctors } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

/** Opens a Combobox by its label, types the query and picks the option with that text. */
async function pick(page, label, query, option) {
  await page.getByRole('combobox', { name: label, exact: true }).click();
  if (query) await page.keyboard.type(query);
  await page.getByRole('option', { name: option, exact: true }).click();
}

test('the reception desk runs a day: doctors, patients, import, OP, IP and discharge', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  const scratch = mkdtempSync(path.join(tmpdir(), 'kalvix-reception-'));
  try {
    const { page } = app;
    await page.evaluate(() => document.fonts.ready);

    // --- Doctors: the first doctor, with a new council and speciality --------------------------
    await openMenu(page, 'Doctors', '/doctors');
    await page.getByText('No doctors found').waitFor();
    await page.getByText('Create the first doctor record from here or from billing.').waitFor();
    await page.getByRole('button', { name: 'New Doctor' }).click();
    await page.getByRole('button', { name: 'Save Doctor' }).click();
    await page.getByText('Doctor name is required.').waitFor();
    await page.getByLabel('Name *').fill('Meera Rao');
    // Councils write registration numbers with letters and slashes.
    await page.getByLabel('Registration Number *').fill('TNMC/45821');
    await page.getByLabel('Medical Council *').fill('Tamil Nadu Medical Council');
    await page.getByLabel('Degree').fill('MD');
    await page.getByLabel('Speciality').fill('Cardiology');
    await app.screenshot('reception-doctor-form');
    await page.getByRole('button', { name: 'Save Doctor' }).click();
    await page.getByText('Doctor saved.').waitFor();
    await page.getByText('1 doctor', { exact: true }).waitFor();
    const card = page.locator('.doctor-card', { hasText: 'Dr. Meera Rao' });
    await card.getByText('Tamil Nadu Medical Council').waitFor();
    await card.getByText('TNMC/45821', { exact: true }).waitFor();
    await card.getByText('Cardiology').waitFor();
    await page.getByText('Practice Snapshot').waitFor();
    await page.locator('.doctor-snapshot').getByText('No bills yet').waitFor();
    await app.screenshot('reception-doctors');

    // --- Patients: register one, find by name and by MRN ----------------------------------------
    await openMenu(page, 'Patients', '/patients');
    await page.getByText('No patients found').waitFor();
    await page.getByRole('button', { name: 'New Patient' }).click();
    await page.locator('#new-name').fill('Asha Rao');
    assert.equal(await page.locator('#new-legal').inputValue(), 'Asha Rao');
    await page.locator('#new-phone').fill('+91 98480-12345');
    await page.locator('#new-age').fill('41');
    await app.screenshot('reception-patient-new');
    await page.getByRole('button', { name: 'Save Patient' }).click();
    await page.getByText('Patient saved as P-000001.').waitFor();
    await expectValue(page.locator('#edit-mrn'), 'P-000001');
    await expectValue(page.locator('#edit-phone'), '919848012345');

    // --- Patients: import a small register with one bad row -------------------------------------
    const csv = path.join(scratch, 'register.csv');
    writeFileSync(
      csv,
      'Patient Name,Mobile,Gender,Age,MRN No\nRavi Kumar,98400 11111,male,34,OLD-77\n,12345,F,20,\nLakshmi Devi,90000 22222,f,58,\n',
    );
    await page.getByRole('button', { name: 'Import CSV' }).click();
    const importDialog = page.getByRole('dialog', { name: 'Import patients' });
    await importDialog.getByText('Choose a CSV file').waitFor();
    await importDialog.getByLabel('CSV file').setInputFiles(csv);
    await importDialog.getByText('3 rows found.').waitFor();
    await importDialog.getByText('1 row missing name or phone -- will be skipped.').waitFor();
    await app.screenshot('reception-import-loaded');
    await importDialog.getByRole('button', { name: 'Import 2 patients' }).click();
    await importDialog.getByText('Imported 2 of 3 rows.').waitFor();
    await importDialog.getByText('Row 2: Missing name or phone').waitFor();
    await app.screenshot('reception-import-done');
    await importDialog.getByRole('button', { name: 'Close', exact: true }).last().click();
    await page.getByText('3 patients', { exact: true }).waitFor();

    const search = page.getByLabel('Search patients');
    await search.fill('lakshmi');
    await page.getByText('1 patient', { exact: true }).waitFor();
    await page.locator('.patient-row__name', { hasText: 'Lakshmi Devi' }).waitFor();
    await search.fill('old-77');
    await page.locator('.patient-row__name', { hasText: 'Ravi Kumar' }).waitFor();
    await search.fill('P-000001');
    await page.locator('.patient-row__name', { hasText: 'Asha Rao' }).waitFor();
    await page.getByText('1 patient', { exact: true }).waitFor();
    await app.screenshot('reception-patients-found');
    await search.fill('nobody-like-this');
    await page.getByText('Try a broader search.').waitFor();
    await search.fill('');
    await page.getByText('3 patients', { exact: true }).waitFor();
    await app.screenshot('reception-patients');

    // --- OP registration: the only doctor is chosen, a new patient registered on the spot --------
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    await page.getByRole('combobox', { name: 'Doctor', exact: true }).getByText('Meera Rao').waitFor();
    await expectValue(page.getByLabel('Department'), 'Cardiology');
    await pick(page, 'Patient', 'asha', 'Asha Rao · P-000001 · 919848012345');
    await page.getByLabel('Notes').fill('Chest pain review');
    await page.getByRole('button', { name: 'Register Visit' }).click();
    const firstVisit = page.locator('.rcp-card', { hasText: 'Asha Rao' });
    await firstVisit.getByText('Chest pain review', { exact: true }).waitFor();
    await firstVisit.getByText(/RPN\/\d{4}\/\d{2}\/0001 · Cardiology/).waitFor();
    await page.getByText('1 visit on record').waitFor();

    await page.getByRole('combobox', { name: 'Patient', exact: true }).click();
    await page.keyboard.type('Kiran Das');
    await page.getByRole('option', { name: 'New patient "Kiran Das"' }).click();
    const register = page.getByRole('dialog', { name: 'Register patient' });
    assert.equal(await register.getByLabel('Name *').inputValue(), 'Kiran Das');
    await register.getByLabel('Phone *').fill('70000 33333');
    await app.screenshot('reception-register-dialog');
    await register.getByRole('button', { name: 'Save Patient' }).click();
    await register.waitFor({ state: 'detached' });
    await page.getByRole('combobox', { name: 'Patient', exact: true }).getByText('Kiran Das · P-000003 · 7000033333').waitFor();
    await page.getByRole('button', { name: 'Register Visit' }).click();
    await page.getByText('2 visits on record').waitFor();
    await page.locator('.rcp-card', { hasText: 'Kiran Das' }).getByText('Close the visit to bill it').waitFor();
    await app.screenshot('reception-op');

    // A no-show is cancelled with a reason.
    const kiran = page.locator('.rcp-card', { hasText: 'Kiran Das' });
    await kiran.getByRole('button', { name: 'Cancel visit' }).click();
    const cancelDialog = page.getByRole('dialog', { name: 'Cancel visit?' });
    assert.equal(await cancelDialog.getByLabel('Reason').inputValue(), 'No show');
    await cancelDialog.getByRole('button', { name: 'Cancel visit' }).click();
    await kiran.getByText('Cancelled — No show').waitFor();
    await kiran.getByText('Not billable — visit cancelled').waitFor();

    // --- IP: admit the imported patient ---------------------------------------------------------
    await openMenu(page, 'IP Admissions', '/ip');
    await page.getByText('No admissions found').waitFor();
    await pick(page, 'Patient', 'ravi', 'Ravi Kumar · OLD-77 · 9840011111');
    await page.getByLabel('Ward').fill('General');
    await page.getByLabel('Bed').fill('12A');
    await pick(page, 'Admitting Doctor', '', 'Meera Rao');
    await page.getByLabel('Reason').fill('Dengue fever');
    await page.getByRole('button', { name: 'Admit Patient' }).click();
    const stay = page.locator('.rcp-card', { hasText: 'Ravi Kumar' });
    await stay.getByText(/RPN\/\d{4}\/\d{2}\/0003 · Ward General · Bed 12A/).waitFor();
    await stay.getByText('Dr. Meera Rao', { exact: false }).waitFor();
    await page.getByText('1 record', { exact: true }).waitFor();
    await app.screenshot('reception-ip');

    // --- Discharge summary: draft, finalise, print -----------------------------------------------
    await stay.getByRole('button', { name: 'Discharge' }).click();
    await page.getByRole('heading', { name: 'Discharge Summary' }).waitFor();
    await expectValue(page.getByLabel('Diagnosis *'), 'Dengue fever');
    await page.getByLabel('Clinical Course').fill('IV fluids for three days.\nPlatelets monitored daily.');
    await pick(page, 'Condition at Discharge', '', 'Improved');
    await page.getByLabel('Medications on Discharge').fill('Paracetamol 500 mg, 1-0-1, 5 days');
    await page.getByLabel('Instructions').fill('Review in one week with a platelet count');
    await page.getByRole('button', { name: 'Save Draft' }).click();
    await page.getByText('Draft saved.').waitFor();
    await page.locator('.ds-head').getByText('Draft', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Finalize & Discharge' }).click();
    await page.getByText('Discharging doctor is required to finalize a discharge.').waitFor();
    await page.getByLabel('Discharging Doctor *').fill('Meera Rao');
    await pick(page, 'Discharge Type', '', 'DAMA');
    await app.screenshot('reception-discharge-draft');
    await page.getByRole('button', { name: 'Finalize & Discharge' }).click();
    await page.locator('.ds-head').getByText('Final', { exact: true }).waitFor();
    await page.getByText(/Finalized .* — read-only/).waitFor();
    await page.locator('.ds-info').getByText('Discharged', { exact: true }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Finalize & Discharge' }).count(), 0);
    assert.equal(await page.getByLabel('Diagnosis *').isDisabled(), true);
    await page.locator('.ds-page').evaluate((el) => el.scrollTo(0, 0));
    await app.screenshot('reception-discharge-final');

    await page.getByRole('button', { name: 'Print' }).click();
    const preview = page.getByRole('dialog', { name: 'Print preview' });
    const sheet = preview.locator('.pos-bill-screen-only .ds-sheet');
    await sheet.getByText('Discharge Summary', { exact: true }).waitFor();
    const typeRow = sheet.locator('.ds-sheet__pair', { hasText: 'Discharge type:' });
    assert.equal((await typeRow.locator('dd').innerText()).trim(), 'dama');
    await sheet.getByText('Improved', { exact: true }).waitFor();
    await app.screenshot('reception-discharge-print');
    await preview.getByRole('button', { name: 'Close', exact: true }).click();
    await preview.waitFor({ state: 'detached' });

    // Edit a final summary: it stays final.
    await page.getByRole('button', { name: 'Edit' }).click();
    await page.getByLabel('Condition Note').fill('Afebrile for 48 hours');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByText('Discharge summary updated.').waitFor();
    await page.getByText(/Finalized .* — read-only/).waitFor();

    await page.getByRole('link', { name: 'Back to IP Admissions' }).click();
    await waitForPath(page, '/ip');
    await page.locator('.rcp-card', { hasText: 'Ravi Kumar' }).getByRole('button', { name: 'View Discharge Summary' }).waitFor();

    // --- Dashboard ----------------------------------------------------------------------------
    await openMenu(page, 'Dashboard', '/dashboard');
    const openTile = page.locator('.dash-tile', { hasText: 'Open OP Visits' });
    await openTile.locator('.dash-tile__value', { hasText: '1' }).waitFor();
    await page.locator('.dash-tile', { hasText: 'Active Admissions' }).locator('.dash-tile__value', { hasText: '0' }).waitFor();
    await app.screenshot('reception-dashboard');

    const errors = app.consoleLines.filter((l) => l.startsWith('pageerror'));
    assert.deepEqual(errors, []);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    await app.stop();
  }
});

const visitsOnRecord = (n) => `${n} visit${n === 1 ? '' : 's'} on record`;

test('a patient registered from the OP form is saved in the dialog alone; "Register Visit" registers one visit, for them', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await page.evaluate(() => document.fonts.ready);
    const meena = await addPatientAndTwoDoctors(app);
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();

    const patient = page.getByRole('combobox', { name: 'Patient', exact: true });
    const doctor = page.getByRole('combobox', { name: 'Doctor', exact: true });
    const department = page.getByLabel('Department');
    const notes = page.getByLabel('Notes');
    const dialog = page.getByRole('dialog', { name: 'Register patient' });
    const type = (text) => page.keyboard.type(text, { delay: 15 });

    /** Opens a picker with a click and types the query; Enter takes the first row. */
    async function choose(field, query, option) {
      await field.click();
      await type(query);
      await page.getByRole('option', { name: option }).first().waitFor();
      await page.keyboard.press('Enter');
    }

    const ways = [
      {
        how: 'enter',
        newcomer: 'Ravi Shankar',
        phone: '90031 45566',
        age: '34',
        note: 'Ear pain, left side',
        save: () => page.keyboard.press('Enter'),
      },
      {
        how: 'click',
        newcomer: 'Sunita Rao',
        phone: '90031 77889',
        age: '61',
        note: 'Blocked nose since a week',
        save: () => dialog.getByRole('button', { name: 'Save Patient' }).click(),
      },
    ];
    for (const [round, way] of ways.entries()) {
      // Meena chosen, a doctor, the department and a note typed: the visit meant for her.
      await choose(patient, 'Meena', /^Meena Iyer · /);
      await patient.getByText(/^Meena Iyer · /).waitFor();
      await choose(doctor, 'Farah', 'Farah Khan');
      await doctor.getByText('Farah Khan', { exact: true }).waitFor();
      await department.click();
      await type('ENT');
      await notes.click();
      await type(way.note);

      // Then another person walks in: their name in the Patient field, "New patient".
      await choose(patient, way.newcomer, `New patient "${way.newcomer}"`);
      await dialog.waitFor();
      assert.equal(await dialog.getByLabel('Name *').inputValue(), way.newcomer);
      if (round === 0) {
        // Escape still closes the dialog, and leaves the rest of the form as it was; the name
        // typed over Meena no longer names her, so nobody is chosen and no visit can be saved.
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await patient.getByText('Search patient by name/MRN/phone', { exact: true }).waitFor();
        assert.equal(await page.getByRole('button', { name: 'Register Visit' }).isDisabled(), true);
        await expectValue(department, 'ENT');
        await choose(patient, way.newcomer, `New patient "${way.newcomer}"`);
        await dialog.waitFor();
      }
      await dialog.getByLabel('Phone *').click();
      await type(way.phone);
      await dialog.getByLabel('Age').click();
      await type(way.age);
      if (round === 0) await app.screenshot('reception-op-newcomer-dialog');

      const requests = countRequests(page);
      await way.save();
      await dialog.waitFor({ state: 'detached' });
      await requests.settled();
      requests.stop();
      assert.equal(requests.sent.get('save_patient'), 1, way.how);
      assert.equal(requests.sent.get('register_op_visit'), undefined, way.how);

      // The newcomer is chosen, and what was typed for the visit stays.
      const [saved] = await app.invoke('list_patients', { search: way.newcomer });
      assert.equal(saved.name, way.newcomer);
      await patient.getByText(`${way.newcomer} · ${saved.mrn} · ${saved.phone}`, { exact: true }).waitFor();
      await doctor.getByText('Farah Khan', { exact: true }).waitFor();
      await expectValue(department, 'ENT');
      await expectValue(notes, way.note);
      // No visit was registered, for Meena or anyone: at the commands and on the screen's list.
      assert.equal((await app.invoke('list_op_visits', { patientId: null })).length, round, way.how);
      await page.getByText(visitsOnRecord(round), { exact: true }).waitFor();
      assert.equal(await page.locator('.rcp-card').count(), round);
      await app.screenshot(`reception-op-newcomer-chosen-${way.how}`);

      // "Register Visit" registers one visit, for the newcomer, with what was typed for it.
      await page.getByRole('button', { name: 'Register Visit' }).click();
      await page.getByText(visitsOnRecord(round + 1), { exact: true }).waitFor();
      const visits = await app.invoke('list_op_visits', { patientId: null });
      assert.equal(visits.length, round + 1);
      const theirs = visits.filter((v) => v.patientId === saved.id);
      assert.equal(theirs.length, 1);
      assert.equal(theirs[0].department, 'ENT');
      assert.equal(theirs[0].notes, way.note);
      assert.equal(theirs[0].doctorName, 'Farah Khan');
      assert.deepEqual(await app.invoke('list_op_visits', { patientId: meena.id }), []);
      await page.locator('.rcp-card', { hasText: way.newcomer }).getByText(theirs[0].visitNumber, { exact: false }).waitFor();
    }
    await app.screenshot('reception-op-newcomer-visits');

    const errors = app.consoleLines.filter((l) => l.startsWith('pageerror'));
    assert.deepEqual(errors, []);
  } finally {
    await app.stop();
  }
});

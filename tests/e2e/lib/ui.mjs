// Helpers shared by the browser tests: the route of the page, the main menu, a signed-in
// installation (a reports computer among them), settings tabs and scripted native dialogs.
import assert from 'node:assert/strict';
import { startApp, WAIT_MS } from './app.mjs';

/** The route the page shows (the hash path without its query). */
export const hashPath = (page) => page.evaluate(() => window.location.hash.replace(/^#/, '').split('?')[0]);

export async function waitForPath(page, path) {
  await page.waitForFunction((p) => window.location.hash.replace(/^#/, '').split('?')[0] === p, path);
}

/**
 * Waits until the field holds `expected`, failing with what it held last: a field filled from
 * an answer can show for a moment before its value arrives.
 */
export async function expectValue(locator, expected, timeoutMs = WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  let actual = await locator.inputValue();
  while (actual !== expected && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    actual = await locator.inputValue();
  }
  assert.equal(actual, expected);
}

export function menu(page) {
  return page.getByRole('navigation', { name: 'Main menu' });
}

export async function openMenu(page, label, path) {
  await menu(page).getByRole('link', { name: label, exact: true }).click();
  await waitForPath(page, path);
}

/**
 * A fresh installation set up with these modules and signed in to the first of them; options
 * are those of startApp.
 */
export async function openInstallation(modules = ['reception'], options = {}) {
  const app = await startApp({ ...options, navigate: false });
  try {
    await app.invoke('setup_installation_modules', { modules });
    await app.page.goto(app.url);
    await menu(app.page).waitFor();
    return app;
  } catch (err) {
    await app.stop();
    throw err;
  }
}

/** A reports computer (beside a reception desk), signed in to the reports module. */
export async function openReportsComputer() {
  const app = await startApp({ navigate: false });
  try {
    await app.invoke('setup_installation_modules', { modules: ['reception', 'reports'] });
    await app.page.route('**/invoke/login', (route) => route.continue({ postData: JSON.stringify({ username: 'reports' }) }));
    await app.page.goto(app.url);
    await menu(app.page).getByRole('link', { name: 'Reception Audit', exact: true }).waitFor();
    return app;
  } catch (err) {
    await app.stop();
    throw err;
  }
}

export async function openSettingsTab(page, label) {
  await openMenu(page, 'Settings', '/settings');
  await page.getByRole('tab', { name: label }).click();
}

/** Answers the page's next native dialogs of that kind (`save_dialog`, `open_dialog`, ...). */
export async function answerDialog(page, op, answer) {
  await page.route(`**/host/${op}`, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }),
  );
}

/** Bills the patient a consultation of 300 and opens its print preview from the Billing page. */
export async function openConsultationPrintPreview(app, patientId) {
  const bill = await app.invoke('create_invoice', {
    patientId,
    sourceType: 'OP',
    sourceId: null,
    items: [{ description: 'Consultation', quantity: 1, unitPrice: 300 }],
    discountAmount: null,
    taxAmount: null,
  });
  await openMenu(app.page, 'Billing', '/billing');
  await app.page.locator('.bill-card__head', { hasText: bill.invoice.invoiceNumber }).click();
  await app.page.locator('.payment-panel').getByRole('button', { name: 'Print' }).click();
  return bill;
}

/**
 * Waits until no form of the page is saving: from its save's press until the save is made (or
 * refused) and the form is drawn as it left it, a form takes no input (`.k-saving`).
 */
export async function saveDone(page) {
  await page.locator('.k-saving').waitFor({ state: 'detached' });
}

/** Resolves once the page has drawn twice more: what a handler set going has been painted. */
export async function afterPaint(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

/**
 * Counts the commands the page sends (`POST /invoke/NAME`) from now on. `settled()` resolves when
 * none is in flight and none follows within two painted frames: an answer that sets off another
 * request has done so by then, so "sent once" is checked on what the screen did, not on a pause.
 */
export function countRequests(page) {
  const sent = new Map();
  const pending = new Set();
  const commandOf = (req) => /\/invoke\/([a-z0-9_]+)$/.exec(new URL(req.url()).pathname)?.[1];
  const onRequest = (req) => {
    const name = commandOf(req);
    if (req.method() !== 'POST' || !name) return;
    sent.set(name, (sent.get(name) ?? 0) + 1);
    pending.add(req);
  };
  let wake = () => {};
  const onDone = (req) => {
    pending.delete(req);
    wake();
  };
  page.on('request', onRequest);
  page.on('requestfinished', onDone);
  page.on('requestfailed', onDone);
  return {
    sent,
    async settled() {
      for (;;) {
        while (pending.size > 0) await new Promise((resolve) => (wake = resolve));
        await afterPaint(page);
        if (pending.size === 0) return;
      }
    },
    stop: () => {
      page.off('request', onRequest);
      page.off('requestfinished', onDone);
      page.off('requestfailed', onDone);
    },
  };
}

// A returning patient (Meena Iyer, 52) and two doctors, as a reception desk has them before the
// morning's first visit; answers the patient as saved.
export async function addPatientAndTwoDoctors(app) {
  const meena = await app.invoke('save_patient', {
    id: null,
    name: 'Meena Iyer',
    legalName: null,
    phone: '98401 22334',
    abhaId: null,
    age: 52,
    sex: 'F',
    address: null,
  });
  for (const [name, registrationNumber] of [['Anil Menon', 'TNMC-2001'], ['Farah Khan', 'TNMC-2002']]) {
    await app.invoke('save_doctor', { id: null, name, registrationNumber });
  }
  return meena;
}

// One OP visit of Cardiology billed ₹1,000 and paid in `receipts` receipts of ₹1 each: that many
// rows of Form 25.C from one patient.
export async function billVisitInReceipts(app, receipts) {
  const patient = await app.invoke('save_patient', {
    id: null, name: 'Ravi Kumar', legalName: null, phone: '90000 00001', abhaId: null, age: 60, sex: 'M', address: null,
  });
  const visit = await app.invoke('register_op_visit', {
    patientId: patient.id, doctorName: 'Dr. Rao', department: 'Cardiology', serviceDescription: null, notes: null,
  });
  await app.invoke('close_op_visit', { visitId: visit.id });
  const bill = await app.invoke('create_invoice', {
    patientId: patient.id,
    sourceType: 'OP',
    sourceId: visit.id,
    items: [{ description: 'Consultation', quantity: 1, unitPrice: 1000 }],
    discountAmount: null,
    taxAmount: null,
  });
  for (let i = 0; i < receipts; i += 1) {
    await app.invoke('settle_invoice_payment', {
      invoiceId: bill.invoice.id, amount: 1, paymentMode: 'Cash', referenceNumber: null, shortfallAction: 'part_payment',
    });
  }
}

/**
 * Holds back the page's answers of a command from `hold()` to `release()`: a key pressed
 * meanwhile is pressed before the answer to its text. `asked()` counts the requests held.
 */
export async function holdAnswers(page, command) {
  let holding = false;
  let open = () => {};
  let gate = Promise.resolve();
  let asked = 0;
  await page.route(`**/invoke/${command}`, async (route) => {
    if (holding) {
      asked += 1;
      await gate;
    }
    await route.continue();
  });
  return {
    asked: () => asked,
    hold() {
      holding = true;
      gate = new Promise((resolve) => (open = resolve));
    },
    release() {
      holding = false;
      open();
    },
  };
}

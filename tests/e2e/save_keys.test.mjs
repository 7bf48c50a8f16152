// A save is the form as it stood when it was asked for, and no answer is older than its key, at
// any speed: each sequence below is a save asked for while a list key waits, and what the
// clinic's keys do next (the next patient's, a move away, another save), or a key whose answer
// comes late (the product's batches, an arrow's row, an answer given up, a description no
// suggestion matches). Each is typed as the same-keys table types its sequences
// (`lib/sameKeys.mjs`), the slow run's record the one every run must store; and a save that takes
// no row is refused in words.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from './lib/app.mjs';
import { hashPath, holdAnswers, menu, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';
import {
  added,
  billedBefore,
  allAdded,
  button,
  click,
  clickAfterSave,
  combobox,
  dressingBill,
  freshCounter,
  freshReceipt,
  freshScreen,
  idsOf,
  key,
  labelled,
  meanwhile,
  paracetamolInStock,
  present,
  receiptFigures,
  receiptLines,
  receivedBefore,
  register,
  sale,
  saveSale,
  saveWhenSettled,
  settledPage,
  tabs,
  text,
  typeSequences,
  waitForAnswers,
} from './lib/sameKeys.mjs';

/** Qwerty Arjun Das and Qwerty Chitra on file: the patient typed, and the next one. */
async function twoQwertys(app) {
  const das = await register(app, 'Qwerty Arjun Das', '9840000041');
  const chitra = await register(app, 'Qwerty Chitra', '9840000042');
  return { names: new Map([[das.id, das.name], [chitra.id, chitra.name]]) };
}

const opVisitsNow = (app) => app.invoke('list_op_visits', { patientId: null });
const admissionsNow = (app) => app.invoke('list_admissions', { patientId: null, status: null });
const salesNow = (app) => app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: null });
const invoicesOf = (sourceTypes) => (app) =>
  app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes });
const itemsOf = async (app, invoice) =>
  (await app.invoke('get_invoice_detail', { invoiceId: invoice.id })).items.map((i) => [i.description, i.unitPrice, i.quantity]);

/** Every OP visit the run stored, as `shown` reads it (its patient named). */
const opVisits = (shown) => ({
  before: async (app) => idsOf(opVisitsNow(app)),
  async stored(app, ctx, before) {
    const visits = await allAdded(app.page, 'the visit', before, () => opVisitsNow(app));
    return visits.map((v) => shown(v, ctx.names.get(v.patientId) ?? v.patientId));
  },
});

/** The counter with a strip of Paracetamol in the cart and 100 received: the patient is typed. */
async function counterWithACart(page) {
  await freshCounter(page);
  await page.getByLabel('Search products').fill('Paracetamol');
  await page.getByRole('option', { name: /Paracetamol 500mg/ }).waitFor();
  await page.getByLabel('Search products').press('Enter');
  await page.locator('.pos-line', { hasText: 'Paracetamol 500mg' }).waitFor();
  await page.getByLabel('Amount received').fill('100');
}

/** Zylo Paracetamol 500 on file with its batch ZP5-1: expiry 31 March 2028, PTR 20, MRP 30, sold at 28. */
const zyloReceivedBefore = receivedBefore('Zylo Paracetamol 500', 'ZP5-1');

/**
 * A receipt of Zylo Paracetamol whose batch is typed as `batch`, its expiry and prices typed on
 * and the receipt saved while the product and its batches are still being read.
 */
const knownBatchReceipt = (batch) => ({
  name: `Goods receipt: "Zylo Paracetamol 5", Enter, "${batch}", Tab, 30 June 2029, quantity 10, PTR 22, MRP 33 and Save GRN at once receive the known batch ZP5-1 at its own expiry and prices`,
  modules: ['pharmacy'],
  command: ['search_products_for_grn', 'list_product_batches'],
  setup: zyloReceivedBefore,
  open: freshReceipt,
  steps: [
    click(labelled('Line 1 product')),
    text('Zylo Paracetamol 5'),
    key('Enter'),
    text(batch),
    key('Tab'),
    text('06302029'),
    ...receiptFigures('10', '22', '33'),
    click(button('Save GRN')),
  ],
  save: (page) => page.getByRole('heading', { name: 'GRN Saved' }).waitFor(),
  before: async () => null,
  stored: receiptLines,
  expected: [['Zylo Paracetamol 500', 'ZP5-1', '2028-03-31', 10, 20, 30, 28]],
});


/** OP Registration with the two on file: the patient's answers held. */
const qwertyDesk = {
  modules: ['reception'],
  command: 'list_patients',
  setup: twoQwertys,
  open: (page) => freshScreen(page, 'OP Registration', '/op'),
};

/** "Qwerty Arj", Enter, Tab to Notes, "First" and Register Visit while the Enter waits, then `after`. */
const visitAskedWhileItsPatientWaits = (...after) => [
  click(combobox('Patient')),
  text('Qwerty Arj'),
  key('Enter'),
  ...tabs(3),
  text('First'),
  click(button('Register Visit')),
  ...after,
];

const SEQUENCES = [
  {
    // The visit is the form at the press, with the patient its waiting Enter takes: the next
    // patient's keys typed meanwhile are no part of it.
    name: 'OP Registration: "Qwerty Arj", Enter, Tab to Notes, "First", Register Visit, then "Chi", Enter for the next patient is Qwerty Arjun Das\'s visit',
    ...qwertyDesk,
    steps: visitAskedWhileItsPatientWaits(clickAfterSave(combobox('Patient')), text('Chi'), key('Enter')),
    save: async () => {},
    ...opVisits((visit, patient) => ({ patient, notes: visit.notes })),
    expected: [{ patient: 'Qwerty Arjun Das', notes: 'First' }],
  },
  {
    name: 'IP Admissions: "Qwerty Arj", Enter, Tab, "W1", Admit Patient, then "Chi", Enter, Tab, "W2" for the next patient admit Qwerty Arjun Das to W1',
    modules: ['reception'],
    command: 'list_patients',
    setup: twoQwertys,
    open: (page) => freshScreen(page, 'IP Admissions', '/ip'),
    steps: [
      click(combobox('Patient')),
      text('Qwerty Arj'),
      key('Enter'),
      key('Tab'),
      text('W1'),
      click(button('Admit Patient')),
      clickAfterSave(combobox('Patient')),
      text('Chi'),
      key('Enter'),
      key('Tab'),
      text('W2'),
    ],
    save: async () => {},
    before: async (app) => idsOf(admissionsNow(app)),
    async stored(app, ctx, before) {
      const made = await allAdded(app.page, 'the admission', before, () => admissionsNow(app));
      return made.map((a) => ({ patient: ctx.names.get(a.patientId) ?? a.patientId, ward: a.ward }));
    },
    expected: [{ patient: 'Qwerty Arjun Das', ward: 'W1' }],
  },
  {
    name: 'Billing: a dressing\'s bill, "Qwerty Arj", Enter, Create Invoice, then "Chi", Enter for the next patient is Qwerty Arjun Das\'s bill',
    modules: ['reception'],
    command: 'list_patients',
    setup: twoQwertys,
    async open(page) {
      await freshScreen(page, 'Billing', '/billing');
      await page.getByLabel('Description').first().fill('Dressing');
      await page.getByLabel('Unit price').first().fill('150');
    },
    steps: [
      click(combobox('Patient (optional)')),
      text('Qwerty Arj'),
      key('Enter'),
      click(button('Create Invoice')),
      clickAfterSave(combobox('Patient (optional)')),
      text('Chi'),
      key('Enter'),
    ],
    save: async () => {},
    before: async (app) => idsOf(invoicesOf(['OP', 'IP'])(app)),
    async stored(app, ctx, before) {
      const bills = await allAdded(app.page, 'the bill', before, () => invoicesOf(['OP', 'IP'])(app));
      return Promise.all(bills.map(async (b) => ({ patient: ctx.names.get(b.patientId), items: await itemsOf(app, b) })));
    },
    expected: [{ patient: 'Qwerty Arjun Das', items: [['Dressing', 150, 1]] }],
  },
  {
    name: 'Counter: a cart, "Qwerty Arj", Enter, Save Sale, then "Chi", Enter for the next patient is Qwerty Arjun Das\'s sale',
    modules: ['pharmacy'],
    command: 'list_patients',
    async setup(app) {
      await paracetamolInStock(app);
      return twoQwertys(app);
    },
    open: counterWithACart,
    steps: [
      click(combobox('Patient')),
      text('Qwerty Arj'),
      key('Enter'),
      click(button('Save Sale')),
      clickAfterSave(combobox('Patient')),
      text('Chi'),
      key('Enter'),
    ],
    save: async () => {},
    before: async (app) => idsOf(salesNow(app), (s) => s.saleId),
    async stored(app, ctx, before) {
      const made = await allAdded(app.page, 'the sale', before, () => salesNow(app), (s) => s.saleId);
      return made.map((s) => s.patientName);
    },
    expected: ['Qwerty Arjun Das'],
  },
  {
    // Leaving by the menu while the save waits: the visit is registered, then the screen is left.
    name: 'OP Registration: "Qwerty Arj", Enter, Tab to Notes, "First", Register Visit, then IP Admissions in the menu register the visit and leave',
    ...qwertyDesk,
    steps: visitAskedWhileItsPatientWaits(
      click((page) => menu(page).getByRole('link', { name: 'IP Admissions', exact: true })),
    ),
    save: async () => {},
    before: async (app) => idsOf(opVisitsNow(app)),
    async stored(app, ctx, before) {
      const visits = await allAdded(app.page, 'the visit', before, () => opVisitsNow(app));
      const path = await eventually('the screen left', async () => {
        const at = await hashPath(app.page);
        return at === '/op' ? null : at;
      });
      return { visits: visits.map((v) => [ctx.names.get(v.patientId), v.notes]), path };
    },
    expected: { visits: [['Qwerty Arjun Das', 'First']], path: '/ip' },
  },
  {
    // Leaving by the module's key while the visit waits: the visit is registered in this module,
    // then the module is switched.
    name: 'OP Registration: "Qwerty Arj", Enter, Tab to Notes, "First", Register Visit, then Ctrl+2 register the visit and switch to the pharmacy',
    modules: ['reception', 'pharmacy'],
    command: 'list_patients',
    setup: twoQwertys,
    async open(page) {
      // A run that left for the pharmacy comes back to the reception.
      await page.reload();
      await menu(page).waitFor();
      if (!(await present(menu(page).getByRole('link', { name: 'OP Registration', exact: true })))) {
        await page.locator('body').click();
        await page.keyboard.press('Control+1');
        await menu(page).getByRole('link', { name: 'OP Registration', exact: true }).waitFor();
      }
      await openMenu(page, 'OP Registration', '/op');
    },
    steps: visitAskedWhileItsPatientWaits(key('Control+2')),
    save: async () => {},
    before: async (app) => idsOf(opVisitsNow(app)),
    async stored(app, ctx, before) {
      const visits = await allAdded(app.page, 'the visit', before, () => opVisitsNow(app));
      await menu(app.page).getByRole('link', { name: 'POS / Billing', exact: true }).waitFor();
      return { visits: visits.map((v) => [ctx.names.get(v.patientId), v.notes]), path: await hashPath(app.page) };
    },
    expected: { visits: [['Qwerty Arjun Das', 'First']], path: '/dashboard' },
  },
  {
    // Leaving by the module's key while the sale waits: the sale is made first, and its bill then
    // holds the keyboard, as it does when the key comes after it.
    name: 'Counter: a cart, "Qwerty Arj", Enter, Save Sale, then Ctrl+1 make the sale, its bill shown',
    modules: ['pharmacy', 'reception'],
    command: 'list_patients',
    async setup(app) {
      await paracetamolInStock(app);
      return twoQwertys(app);
    },
    async open(page) {
      // A run that left for the reception comes back to the counter.
      await page.reload();
      await menu(page).waitFor();
      if (!(await present(menu(page).getByRole('link', { name: 'POS / Billing', exact: true })))) {
        await page.locator('body').click();
        await page.keyboard.press('Control+2');
        await menu(page).getByRole('link', { name: 'POS / Billing', exact: true }).waitFor();
      }
      await counterWithACart(page);
    },
    steps: [click(combobox('Patient')), text('Qwerty Arj'), key('Enter'), click(button('Save Sale')), key('Control+1')],
    save: (page) => page.getByRole('dialog', { name: 'Pharmacy bill' }).getByText('Sale saved successfully').waitFor(),
    before: async (app) => idsOf(salesNow(app), (s) => s.saleId),
    async stored(app, ctx, before) {
      const made = await allAdded(app.page, 'the sale', before, () => salesNow(app), (s) => s.saleId);
      return { sales: made.map((s) => s.patientName), path: await hashPath(app.page) };
    },
    expected: { sales: ['Qwerty Arjun Das'], path: '/pos/new' },
  },
  {
    // Save Draft, then Create Invoice at once while the suggestion waits: the draft is made, and
    // Create Invoice, which the draft's save has closed, makes nothing.
    name: 'Billing: "Dressing s", Enter, Save Draft, then Create Invoice at once make one draft of the dressing and no bill',
    ...dressingBill([
      click((page) => page.getByLabel('Description').first()),
      text('Dressing s'),
      key('Enter'),
      click(button('Save Draft')),
      clickAfterSave(button('Create Invoice')),
    ]),
    save: async () => {},
    before: async (app) => ({
      drafts: await idsOf(app.invoke('list_billing_drafts', {})),
      bills: await idsOf(invoicesOf(['OP', 'IP'])(app)),
    }),
    async stored(app, ctx, before) {
      const drafts = await allAdded(app.page, 'the draft', before.drafts, () => app.invoke('list_billing_drafts', {}));
      await app.page.locator('.billing-page__drafts .bill-card').first().waitFor();
      await settledPage(app.page);
      const bills = (await invoicesOf(['OP', 'IP'])(app)).filter((b) => !before.bills.has(b.id));
      return { drafts: drafts.map((d) => d.items.map((i) => [i.description, i.unitPrice, i.quantity])), bills: bills.length };
    },
    expected: { drafts: [[['Dressing small', 150, 1]]], bills: 0 },
  },
  {
    // The MRN the chosen patient brings (the reception is another computer's) is drawn while the
    // patient's key waits too: the second Tab reaches the tests either way.
    name: 'Lab order: "Qwerty Arj", Enter, Tab past the MRN, Tab, "CBC", Enter, Order & Bill order CBC for Qwerty Arjun Das',
    modules: ['lab'],
    command: 'list_patients',
    setup: twoQwertys,
    open: (page) => freshScreen(page, 'Lab Orders & Reports', '/lab'),
    steps: [
      click(combobox('Patient')),
      text('Qwerty Arj'),
      key('Enter'),
      key('Tab'),
      key('Tab'),
      text('CBC'),
      key('Enter'),
      click((page) => page.getByRole('button', { name: /^Order & Bill/ })),
    ],
    save: async () => {},
    before: async (app) => idsOf(invoicesOf(['LAB'])(app)),
    async stored(app, ctx, before) {
      const bills = await allAdded(app.page, 'the order', before, () => invoicesOf(['LAB'])(app));
      return Promise.all(
        bills.map(async (b) => ({ patient: ctx.names.get(b.patientId), tests: (await itemsOf(app, b)).map((i) => i[0]) })),
      );
    },
    expected: [{ patient: 'Qwerty Arjun Das', tests: ['CBC'] }],
  },
  knownBatchReceipt('ZP5-1'),
  knownBatchReceipt('ZP5'),
  {
    // The arrow's row is the one Enter takes, however late the answer is drawn.
    name: 'Counter: "Paracetamol", Arrow Down, Enter, a click in Amount received and "100" sell the second strength',
    modules: ['pharmacy'],
    command: 'list_products_catalog',
    async setup(app) {
      for (const [name, batch] of [
        ['Zylo Paracetamol 500', 'ZP5-1'],
        ['Zylo Paracetamol 650', 'ZP6-1'],
      ]) {
        const product = await addProduct(app, { name });
        await receiveStock(app, { invoiceNumber: `INV-${batch}`, totalAmount: 3000, items: [receiptLine(product.id, batch, '2028-03-31', 100)] });
      }
      return {};
    },
    open: freshCounter,
    steps: [
      click(labelled('Search products')),
      text('Paracetamol'),
      key('ArrowDown'),
      key('Enter'),
      click(labelled('Amount received')),
      text('100'),
    ],
    // Typed at a receptionist's speed with nothing held: the answer drawn after the arrow.
    runs: [
      { speed: 20, hold: 0 },
      { speed: 60, hold: 0 },
    ],
    save: (page) => saveSale(page, 'Zylo Paracetamol 650'),
    ...sale,
    expected: { items: [['Zylo Paracetamol 650', 1]], paid: [56] },
  },
  {
    // The answer to the first "Ram", come after its Enter was given up, is not the later Enter's.
    name: 'OP Registration: "Ram", Enter, Escape before the answer, then "Ram", Enter once Ram Kumar is registered choose Ram Kumar',
    modules: ['reception'],
    command: 'list_patients',
    async setup(app) {
      await register(app, 'Ram Prasad', '9840000051');
      return { kumars: 0, kumar: null };
    },
    open: (page) => freshScreen(page, 'OP Registration', '/op'),
    steps: [
      click(combobox('Patient')),
      text('Ram'),
      key('Enter'),
      key('Escape'),
      waitForAnswers(),
      meanwhile(async (app, ctx) => {
        ctx.kumars += 1;
        ctx.kumar = await register(app, 'Ram Kumar', `98400001${String(ctx.kumars).padStart(2, '0')}`);
      }),
      click(combobox('Patient')),
      key('Control+a'),
      text('Ram'),
      key('Enter'),
    ],
    save: (page) => saveWhenSettled(page, 'Register Visit'),
    before: async (app) => idsOf(opVisitsNow(app)),
    async stored(app, ctx, before) {
      const visit = await added('the visit', before, () => opVisitsNow(app));
      return visit.patientId === ctx.kumar.id ? 'the Ram Kumar registered meanwhile' : visit.patientId;
    },
    expected: 'the Ram Kumar registered meanwhile',
  },
  {
    // Enter in a description no suggestion matches moves on to the price, answer in or not.
    name: 'Billing: "Consultation fee", Enter, "500", Enter, "2" is one line of 2 at 500, though no suggestion matches it',
    ...dressingBill([
      click((page) => page.getByLabel('Description').first()),
      text('Consultation fee'),
      key('Enter'),
      text('500'),
      key('Enter'),
      text('2'),
    ]),
    expected: [['Consultation fee', 500, 2]],
  },
];

typeSequences(SEQUENCES, 'save-keys');

test('a save asked for while a key waits is never dropped without a word: a second save, a move away and an order with no test are each refused in words', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'lab']);
  try {
    const { page } = app;
    await register(app, 'Qwerty Arjun Das', '9840000041');
    await billedBefore(app, [['Dressing small', 150]]);
    const suggestions = await holdAnswers(page, 'list_billing_item_suggestions');
    const patients = await holdAnswers(page, 'list_patients');
    const alert = (text) => page.locator('.k-alert, [role="alert"]').filter({ hasText: text });

    // Save Draft, then Create Invoice, while the description's suggestion is still to come: the
    // draft is made, and Create Invoice, whose bill the draft has closed, says why it made nothing.
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    await page.getByLabel('Description').first().click();
    suggestions.hold();
    await page.keyboard.type('Dressing s');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Save Draft' }).click();
    await page.getByRole('button', { name: 'Create Invoice' }).click();
    await app.screenshot('same-keys-saving');
    suggestions.release();
    await alert('Create Invoice was not done: Save Draft, pressed before it, has changed the form.').waitFor();
    const [draft] = await app.invoke('list_billing_drafts', {});
    assert.deepEqual(draft.items.map((i) => [i.description, i.unitPrice]), [['Dressing small', 150]]);
    assert.equal((await app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes: ['OP', 'IP'] })).length, 1);

    // A visit asked for while its patient's key waits, then the menu: the key finds nobody, the
    // visit is refused, and the person stays on the form, where the words are.
    await openMenu(page, 'OP Registration', '/op');
    await page.getByRole('combobox', { name: 'Patient', exact: true }).click();
    patients.hold();
    await page.keyboard.type('Qxz Nobody');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Register Visit' }).click();
    await menu(page).getByRole('link', { name: 'IP Admissions', exact: true }).click();
    patients.release();
    await alert('Nobody chosen: nothing matches "Qxz Nobody".').first().waitFor();
    assert.equal(await hashPath(page), '/op');
    assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);

    // The lab: the test typed at once after the patient's Enter goes to the patient's field, as
    // it does when the answer is in; Order & Bill clicked meanwhile says why nothing is ordered.
    await page.locator('body').click();
    await page.keyboard.press('Control+2');
    await menu(page).getByRole('link', { name: 'Lab Orders & Reports', exact: true }).waitFor();
    await openMenu(page, 'Lab Orders & Reports', '/lab');
    await page.getByRole('combobox', { name: 'Patient', exact: true }).click();
    patients.hold();
    await page.keyboard.type('Qwerty Arj');
    await page.keyboard.press('Enter');
    await page.keyboard.type('CBC');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: /^Order & Bill/ }).click();
    patients.release();
    await page.locator('.dx-order__refused').waitFor();
    assert.match(await page.locator('.dx-order__refused').innerText(), /^(Nobody chosen|Choose)/);
    assert.deepEqual(await app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes: ['LAB'] }), []);
  } finally {
    await app.stop();
  }
});

test("the browser's Back while a visit waits for its patient is made once the visit is registered", skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await register(app, 'Qwerty Arjun Das', '9840000041');
    await openMenu(page, 'IP Admissions', '/ip');
    await openMenu(page, 'OP Registration', '/op');
    const patients = await holdAnswers(page, 'list_patients');
    await page.getByRole('combobox', { name: 'Patient', exact: true }).click();
    patients.hold();
    await page.keyboard.type('Qwerty Arj');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Register Visit' }).click();
    await page.goBack();
    // Taken back until the visit is made: the form is still there, saving.
    assert.equal(await hashPath(page), '/op');
    await page.locator('.k-saving').waitFor();
    patients.release();
    await eventually('the visit', async () => (await app.invoke('list_op_visits', { patientId: null })).length === 1);
    await eventually('the move back made', async () => (await hashPath(page)) === '/ip');
  } finally {
    await app.stop();
  }
});

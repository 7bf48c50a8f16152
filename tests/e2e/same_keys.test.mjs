// The same keys store the same record at any speed. Each key sequence below (the clinic's own:
// a patient then a doctor, a bill's line, a supplier order's patient and phone, a receipt's line,
// the counter's product and amount, the doctor directory still being read, a click after a
// waiting key, an admission; and the browser's own editing after a waiting key: Ctrl+Backspace,
// Home and Shift+Home in a number field, a date, the form's own Enter, text an input method
// commits) is typed slowly with nothing held back, and then at the speeds and with the answers
// held as `lib/sameKeys.mjs` says; every run must store the slow run's record. Only a list's own
// key waits: every other key is the browser's.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from './lib/app.mjs';
import { afterPaint, expectValue, holdAnswers, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';
import {
  added,
  billedBefore,
  click,
  combobox,
  dressingBill,
  freshCounter,
  freshReceipt,
  freshScreen,
  idsOf,
  insert,
  key,
  labelled,
  paracetamolInStock,
  receiptFigures,
  receiptLines,
  receivedBefore,
  register,
  sale,
  saveSale,
  saveWhenSettled,
  tabs,
  text,
  typeSequences,
} from './lib/sameKeys.mjs';

const NOBODY_CHOSEN = 'Nobody chosen: the click came before the patients were found.';

/** Lakshmi on file, and the doctors named: the ids of the patients the records may name. */
async function lakshmiAndDoctors(app, doctors = []) {
  const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
  for (const [name, registrationNumber] of doctors) {
    await app.invoke('save_doctor', { id: null, name, registrationNumber });
  }
  return { names: new Map([[lakshmi.id, lakshmi.name]]) };
}
const DOCTORS = [
  ['Asha Rao', 'MMC-1'],
  ['Zaheer Rao', 'MMC-2'],
];

/** The OP visit a sequence registered, as `shown` reads it (its patient named). */
const opVisit = (shown) => ({
  before: (app) => idsOf(app.invoke('list_op_visits', { patientId: null })),
  async stored(app, ctx, before) {
    const visit = await added('the visit', before, () => app.invoke('list_op_visits', { patientId: null }));
    return shown(visit, ctx.names.get(visit.patientId) ?? visit.patientId);
  },
});


/** A special order's form, its supplier typed: the patient is what the sequence types. */
async function specialOrder(page) {
  await freshScreen(page, 'Orders', '/orders');
  await page.getByRole('combobox', { name: 'Order Type', exact: true }).click();
  await page.getByRole('option', { name: 'Special Patient Order', exact: true }).click();
  await page.getByLabel('Supplier Name').fill('City Pharma');
}

/** Paracetamol received before at PTR 20, MRP 30, sold at 28: the figures a choice fills in. */
const paracetamolReceivedBefore = receivedBefore('Paracetamol 500mg', 'OLD-1');

/** Saves the receipt once its product is on the line. */
async function saveReceipt(page) {
  await page.locator('.grn-product__name', { hasText: 'Paracetamol 500mg' }).waitFor();
  await saveWhenSettled(page, 'Save GRN');
  await page.getByRole('heading', { name: 'GRN Saved' }).waitFor();
}


/** The admission a sequence made, its patient named. */
const admission = {
  before: (app) => idsOf(app.invoke('list_admissions', { patientId: null, status: null })),
  async stored(app, ctx, before) {
    const latest = await added('the admission', before, () =>
      app.invoke('list_admissions', { patientId: null, status: null }),
    );
    return { patient: ctx.names.get(latest.patientId) ?? latest.patientId, ward: latest.ward, bed: latest.bedNumber };
  },
};

/** OP Registration with Lakshmi on file, and the doctors named: the patient's answers held. */
const opDesk = (doctors = []) => ({
  modules: ['reception'],
  command: 'list_patients',
  setup: (app) => lakshmiAndDoctors(app, doctors),
  open: (page) => freshScreen(page, 'OP Registration', '/op'),
});

/** IP Admissions with Lakshmi on file: the patient's answers held, the admission read back. */
const ipDesk = {
  modules: ['reception'],
  command: 'list_patients',
  setup: (app) => lakshmiAndDoctors(app),
  open: (page) => freshScreen(page, 'IP Admissions', '/ip'),
  ...admission,
};


const SEQUENCES = [
  {
    // A patient's name, Enter and Tab at once, the doctor's name and Tab.
    name: 'OP Registration: a name, Enter, Tab, "Zaheer", Tab chooses the patient, then Zaheer Rao',
    modules: ['reception'],
    command: 'list_patients',
    async setup(app) {
      // A patient named like the doctor: the doctor's name typed into the patient search finds him.
      await register(app, 'Zaheer Khan', '9840000002');
      return lakshmiAndDoctors(app, DOCTORS);
    },
    open: (page) => freshScreen(page, 'OP Registration', '/op'),
    steps: [click(combobox('Patient')), text('Lakshmi V'), key('Enter'), key('Tab'), text('Zaheer'), key('Tab')],
    save: (page) => saveWhenSettled(page, 'Register Visit'),
    ...opVisit((visit, patient) => ({ patient, doctor: visit.doctorName })),
    expected: { patient: 'Lakshmi Venkataraman', doctor: 'Zaheer Rao' },
  },
  {
    // Enter takes the suggestion and moves to the price, selected; the price typed, Enter moves
    // to the quantity and selects it, the quantity typed.
    name: 'Billing: "Dressing s", Enter, "175", Enter, "2" is one line of 2 at 175',
    ...dressingBill([
      click((page) => page.getByLabel('Description').first()),
      text('Dressing s'),
      key('Enter'),
      text('175'),
      key('Enter'),
      text('2'),
    ]),
    expected: [['Dressing small', 175, 2]],
  },
  {
    // The phone typed after Tab is the order's, not the one on file, nor both.
    name: 'Supplier Orders: a name, Tab and a phone typed keep the phone typed, with the patient chosen',
    modules: ['pharmacy', 'reception'],
    command: 'list_patients',
    async setup(app) {
      const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000022');
      return { names: new Map([[lakshmi.id, lakshmi.name]]) };
    },
    open: specialOrder,
    steps: [click(labelled('Patient Name')), text('Lakshmi V'), key('Tab'), text('9840077777')],
    save: (page) => saveWhenSettled(page, 'Save Dispatch Log'),
    before: (app) => idsOf(app.invoke('list_supplier_orders', { onlyOpen: true })),
    async stored(app, ctx, before) {
      const latest = await added('the order', before, () => app.invoke('list_supplier_orders', { onlyOpen: true }));
      return { patient: ctx.names.get(latest.patientId) ?? latest.patientId, phone: latest.patientPhone };
    },
    expected: { patient: 'Lakshmi Venkataraman', phone: '9840077777' },
  },
  {
    // The prices typed while the product's answer was held are the receipt's.
    name: 'Goods receipt: a product, Tab, batch, quantity, PTR 25 and MRP 40 typed keep the figures typed',
    modules: ['pharmacy'],
    command: 'search_products_for_grn',
    setup: paracetamolReceivedBefore,
    async open(page, ctx) {
      await freshReceipt(page, ctx);
      await page.getByLabel('Line 1 expiry').fill('2028-06-30');
    },
    steps: [
      click(labelled('Line 1 product')),
      text('Paracetamol'),
      key('Tab'),
      text('B1'),
      key('Tab'),
      ...receiptFigures('10', '25', '40'),
    ],
    save: saveReceipt,
    before: async () => null,
    stored: receiptLines,
    expected: [['Paracetamol 500mg', 'B1', '2028-06-30', 10, 25, 40, 40]],
  },
  {
    // The product added late leaves the focus in the amount, whose digits stay there.
    name: 'Counter: a product, Enter, a click in Amount received and "100" add the product and take 100',
    modules: ['pharmacy'],
    command: 'list_products_catalog',
    setup: paracetamolInStock,
    open: freshCounter,
    steps: [
      click(labelled('Search products')),
      text('Paracetamol'),
      key('Enter'),
      click(labelled('Amount received')),
      text('100'),
    ],
    save: saveSale,
    ...sale,
    expected: { items: [['Paracetamol 500mg', 1]], paid: [56] },
  },
  {
    // A doctor typed and Tab while the directory is still read is the doctor typed.
    name: 'OP Registration: "Zaheer" and Tab while the doctor directory is still read choose Zaheer Rao',
    ...opDesk(DOCTORS),
    command: 'list_doctors',
    steps: [
      click(combobox('Doctor')),
      text('Zaheer'),
      key('Tab'),
      click(combobox('Patient')),
      text('Lakshmi V'),
      key('Enter'),
    ],
    save: (page) => saveWhenSettled(page, 'Register Visit'),
    ...opVisit((visit, patient) => ({ patient, doctor: visit.doctorName })),
    expected: { patient: 'Lakshmi Venkataraman', doctor: 'Zaheer Rao' },
  },
  {
    // Enter on a name, then a click elsewhere: the Enter still chooses, late, and the
    // notes typed after the click stay where the click put them.
    name: 'OP Registration: a name, Enter, a click in Notes and notes typed choose the patient and keep the notes',
    ...opDesk(),
    steps: [click(combobox('Patient')), text('Lakshmi V'), key('Enter'), click(labelled('Notes')), text('Review')],
    save: (page) => saveWhenSettled(page, 'Register Visit'),
    ...opVisit((visit, patient) => ({ patient, notes: visit.notes })),
    expected: { patient: 'Lakshmi Venkataraman', notes: 'Review' },
  },
  {
    // At IP Admissions: the patient, then the ward and bed typed on with Tab.
    name: 'IP Admissions: a name, Enter, Tab, ward, Tab, bed admit the patient to the ward and bed typed',
    ...ipDesk,
    steps: [
      click(combobox('Patient')),
      text('Lakshmi V'),
      key('Enter'),
      key('Tab'),
      text('3'),
      key('Tab'),
      text('12A'),
    ],
    save: (page) => saveWhenSettled(page, 'Admit Patient'),
    expected: { patient: 'Lakshmi Venkataraman', ward: '3', bed: '12A' },
  },
  {
    // Ctrl+Backspace typed after the waiting Enter is the notes' own: it never reaches the search.
    name: 'OP Registration: "Qwerty Arj", Enter, Tab to Notes, "ab", Ctrl+Backspace, "Review" is Qwerty Arjun\'s visit',
    modules: ['reception'],
    command: 'list_patients',
    async setup(app) {
      const arjun = await register(app, 'Qwerty Arjun', '9840000031');
      // The newest of that first name: the one a search cut to "Qwerty" would find first.
      const bala = await register(app, 'Qwerty Bala', '9840000032');
      return { names: new Map([[arjun.id, arjun.name], [bala.id, bala.name]]) };
    },
    open: (page) => freshScreen(page, 'OP Registration', '/op'),
    steps: [
      click(combobox('Patient')),
      text('Qwerty Arj'),
      key('Enter'),
      ...tabs(3),
      text('ab'),
      key('Control+Backspace'),
      text('Review'),
    ],
    save: (page) => saveWhenSettled(page, 'Register Visit'),
    ...opVisit((visit, patient) => ({ patient, notes: visit.notes })),
    expected: { patient: 'Qwerty Arjun', notes: 'Review' },
  },
  {
    // The price's own word deleted and typed again, in a number field.
    name: 'Billing: "Dressing s", Enter, "175", Ctrl+Backspace, "180", Enter, "2" is one line of 2 at 180',
    ...dressingBill([
      click((page) => page.getByLabel('Description').first()),
      text('Dressing s'),
      key('Enter'),
      text('175'),
      key('Control+Backspace'),
      text('180'),
      key('Enter'),
      text('2'),
    ]),
    expected: [['Dressing small', 180, 2]],
  },
  {
    // Home and Shift+Home in the number fields, as the browser edits them.
    name: 'Billing: "Dressing s", Enter, "75", Home, "1", Enter, "3", Shift+Home, "2" is one line of 2 at 175',
    ...dressingBill([
      click((page) => page.getByLabel('Description').first()),
      text('Dressing s'),
      key('Enter'),
      text('75'),
      key('Home'),
      text('1'),
      key('Enter'),
      text('3'),
      key('Shift+Home'),
      text('2'),
    ]),
    expected: [['Dressing small', 175, 2]],
  },
  {
    // A date typed after the waiting Tab, in the order this browser's date field takes its parts
    // (month first: the test browser has no Indian locale to lay it out day first).
    name: 'Supplier Orders: a name, Tab, a phone, Tab and 24 December 2026 keep the phone and the delivery date typed',
    modules: ['pharmacy', 'reception'],
    command: 'list_patients',
    async setup(app) {
      const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000022');
      return { names: new Map([[lakshmi.id, lakshmi.name]]) };
    },
    open: specialOrder,
    steps: [click(labelled('Patient Name')), text('Lakshmi V'), key('Tab'), text('9840077777'), key('Tab'), text('12242026')],
    save: (page) => saveWhenSettled(page, 'Save Dispatch Log'),
    before: (app) => idsOf(app.invoke('list_supplier_orders', { onlyOpen: true })),
    async stored(app, ctx, before) {
      const latest = await added('the order', before, () => app.invoke('list_supplier_orders', { onlyOpen: true }));
      return {
        patient: ctx.names.get(latest.patientId) ?? latest.patientId,
        phone: latest.patientPhone,
        delivery: latest.estimatedDeliveryDate,
      };
    },
    expected: { patient: 'Lakshmi Venkataraman', phone: '9840077777', delivery: '2026-12-24' },
  },
  {
    // The expiry typed after the waiting Tab and the batch, then the quantity.
    name: 'Goods receipt: a product, Tab, "B1", Tab, 30 June 2028, then "10" in the quantity keep the batch, expiry and quantity typed',
    modules: ['pharmacy'],
    command: 'search_products_for_grn',
    setup: paracetamolReceivedBefore,
    open: freshReceipt,
    steps: [
      click(labelled('Line 1 product')),
      text('Paracetamol'),
      key('Tab'),
      text('B1'),
      key('Tab'),
      text('06302028'),
      // Tab in a date field steps through its parts: the quantity is clicked, as people do.
      click(labelled('Line 1 quantity')),
      text('10'),
    ],
    save: saveReceipt,
    before: async () => null,
    stored: receiptLines,
    expected: [['Paracetamol 500mg', 'B1', '2028-06-30', 10, 20, 30, 28]],
  },
  {
    // The form's own Enter, in the notes, after the waiting Enter of the patient.
    name: 'OP Registration: a name, Enter, Tab to Notes, "Review", Enter registers the visit of the patient typed',
    ...opDesk(),
    steps: [click(combobox('Patient')), text('Lakshmi V'), key('Enter'), ...tabs(3), text('Review'), key('Enter')],
    // Enter is the save: nothing is clicked.
    save: async () => {},
    ...opVisit((visit, patient) => ({ patient, notes: visit.notes })),
    expected: { patient: 'Lakshmi Venkataraman', notes: 'Review' },
  },
  {
    // The form's own Enter, in the bed, after the waiting Enter of the patient.
    name: 'IP Admissions: a name, Enter, Tab, ward, Tab, bed, Enter admits the patient typed',
    ...ipDesk,
    steps: [click(combobox('Patient')), text('Lakshmi V'), key('Enter'), key('Tab'), text('3'), key('Tab'), text('12A'), key('Enter')],
    save: async () => {},
    expected: { patient: 'Lakshmi Venkataraman', ward: '3', bed: '12A' },
  },
  {
    // A ward typed through an input method: its text is the ward's, whole.
    name: 'IP Admissions: a name, Enter, Tab, "वार्ड 3" from an input method, Tab, bed admit the patient to that ward',
    ...ipDesk,
    steps: [
      click(combobox('Patient')),
      text('Lakshmi V'),
      key('Enter'),
      key('Tab'),
      insert('वार्ड 3'),
      key('Tab'),
      text('12A'),
    ],
    save: (page) => saveWhenSettled(page, 'Admit Patient'),
    expected: { patient: 'Lakshmi Venkataraman', ward: 'वार्ड 3', bed: '12A' },
  },
  {
    // Space before the answer is quantity entry for the product still to come: "3" is its quantity.
    name: 'Counter: a product, Space, "3", Enter, a click in Amount received and "200" sell 3 and take their price',
    modules: ['pharmacy'],
    command: 'list_products_catalog',
    setup: paracetamolInStock,
    open: freshCounter,
    steps: [
      click(labelled('Search products')),
      text('Paracetamol'),
      key(' '),
      text('3'),
      key('Enter'),
      click(labelled('Amount received')),
      text('200'),
    ],
    save: saveSale,
    ...sale,
    expected: { items: [['Paracetamol 500mg', 3]], paid: [168] },
  },
];

typeSequences(SEQUENCES, 'same-keys');

test('an answer held 8 s holds only its own key: the next fields take their keys at once, and the save says why it waits no more', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const lakshmi = await register(app, 'Lakshmi Venkataraman', '9840000001');
    const hold = await holdAnswers(page, 'list_patients');
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
    await picker.click();
    hold.hold();
    await page.keyboard.type('Lakshmi V', { delay: 150 });
    await page.keyboard.press('Enter');
    // The next fields take their keys as they are typed: the department and the notes.
    for (const k of ['Tab', 'Tab']) await page.keyboard.press(k);
    await page.keyboard.type('Cardiology', { delay: 150 });
    await expectValue(page.getByLabel('Department'), 'Cardiology', 0);
    await page.keyboard.press('Tab');
    await page.keyboard.type('Review', { delay: 150 });
    await expectValue(page.getByLabel('Notes'), 'Review', 0);
    // The save asked for meanwhile waits for the patient.
    await page.getByRole('button', { name: 'Register Visit' }).click();
    // No answer within a few seconds: the picker says so, the name typed kept, nobody chosen, and
    // the save is refused with the same words.
    const said = 'Nobody chosen for "Lakshmi V": no answer came in time. Choose again.';
    await page.locator('.k-combo__failure', { hasText: said }).waitFor();
    await page.locator('.k-alert', { hasText: said }).waitFor();
    assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);
    await app.screenshot('same-keys-no-answer');
    hold.release();
    // The person chooses: the list opens on the name typed, and Enter takes its patient.
    await picker.click();
    await expectValue(picker.locator('input'), 'Lakshmi V');
    await page.getByRole('option', { name: /Lakshmi Venkataraman/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Register Visit' }).click();
    const [visit] = await eventually('the visit', async () => {
      const visits = await app.invoke('list_op_visits', { patientId: null });
      return visits.length ? visits : null;
    });
    assert.deepEqual([visit.patientId, visit.department, visit.notes], [lakshmi.id, 'Cardiology', 'Review']);
  } finally {
    await app.stop();
  }
});

test('a click in a picker whose key waits drops the key and says so under it, the name typed kept', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await register(app, 'Lakshmi Venkataraman', '9840000001');
    const hold = await holdAnswers(page, 'list_patients');
    await openMenu(page, 'OP Registration', '/op');
    await page.getByText('No OP visits yet').waitFor();
    const picker = page.getByRole('combobox', { name: 'Patient', exact: true });
    await picker.click();
    hold.hold();
    const asked = hold.asked();
    await page.keyboard.type('Lakshmi V', { delay: 20 });
    await page.keyboard.press('Enter');
    // The field shows that a key waits; the click lands on it.
    await page.locator('.k-combo[aria-busy="true"]').waitFor();
    await picker.click();
    const note = page.getByRole('alert').filter({ hasText: 'Nobody chosen' });
    await note.waitFor();
    assert.equal(await note.innerText(), NOBODY_CHOSEN);
    await expectValue(picker.locator('input'), 'Lakshmi V', 0);
    await eventually('the search of the name typed', () => hold.asked() > asked);
    hold.release();
    await page.getByRole('option', { name: /Lakshmi Venkataraman/ }).waitFor();
    await afterPaint(page);
    await app.screenshot('same-keys-click-drops');
    assert.equal(await page.getByRole('button', { name: 'Register Visit' }).isDisabled(), true);
    // Closed, the field still says why nobody is chosen.
    await page.keyboard.press('Escape');
    await page.locator('.k-combo__failure', { hasText: NOBODY_CHOSEN }).waitFor();
    assert.deepEqual(await app.invoke('list_op_visits', { patientId: null }), []);
  } finally {
    await app.stop();
  }
});

test('a bill line\'s waiting key acts on its own line when a line before it is removed meanwhile', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await billedBefore(app, [['Dressing small', 150]]);
    const hold = await holdAnswers(page, 'list_billing_item_suggestions');
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    const description = page.getByLabel('Description');
    await description.first().fill('Consultation');
    // Each time: a line before the one typed on, removed while its key waits.
    for (const keyName of ['Enter', 'Tab']) {
      await page.getByRole('button', { name: 'Add line item' }).click();
      await description.nth(1).click();
      hold.hold();
      const asked = hold.asked();
      await page.keyboard.type('Dressing s', { delay: 20 });
      await page.keyboard.press(keyName);
      await eventually(`the suggestions of the text typed (${keyName})`, () => hold.asked() > asked);
      // The line before it goes while the key waits.
      await page.getByRole('button', { name: 'Remove line item' }).first().click();
      await eventually('the line removed', async () => (await description.count()) === 1);
      hold.release();
      await expectValue(description.first(), 'Dressing small');
      await expectValue(page.getByLabel('Unit price').first(), '150');
    }
    await page.getByRole('button', { name: 'Create Invoice' }).click();
    await page.locator('#payment-amount').waitFor();
    const [bill] = await app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes: ['OP'] });
    const detail = await app.invoke('get_invoice_detail', { invoiceId: bill.id });
    assert.deepEqual(detail.items.map((i) => [i.description, i.unitPrice, i.quantity]), [['Dressing small', 150, 1]]);
  } finally {
    await app.stop();
  }
});


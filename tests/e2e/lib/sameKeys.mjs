// The harness of the same-keys tables: each key sequence (the clinic's own) is typed first at
// 150 ms a key with nothing held back, and the record it stores is the one every other run must
// store. Then it is typed at 0, 20, 60 and 150 ms a key with the answers of the lists it types
// into held back 0, 150, 300 or 600 ms by the program (the commands routed), at 150 ms a key
// with them held 2 s, a busy computer's answer, and at 0 ms with them held until its last key;
// the record read back through the program's commands is compared.
//
// Runs, to keep each table to a few minutes on two busy cores: every sequence is typed at each of
// the four speeds once, the n-th sequence pairing speed j with hold (j + n) mod 4, so that the
// sequences between them meet all sixteen pairs, and each sequence is typed at 0 ms with 600 ms
// held as well (the hardest pair) when its turn did not bring it, at 150 ms with 2 s held, and
// at 0 ms with every answer held until the last key.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from './app.mjs';
import { afterPaint, menu, openInstallation, openMenu, saveDone } from './ui.mjs';
import { skipUnlessBinary } from './skip.mjs';
import { addProduct, receiptLine, receiveStock } from './stock.mjs';

const SPEEDS = [0, 20, 60, 150];
const HOLDS = [0, 150, 300, 600];
const BASELINE = { speed: 150, hold: 0 };

/** The (speed, hold) pairs the n-th sequence is typed at, and those it asks for itself. */
function runsOf(n, own = []) {
  const runs = SPEEDS.map((speed, j) => ({ speed, hold: HOLDS[(j + n) % HOLDS.length] }));
  for (const run of own) if (!runs.some((r) => r.speed === run.speed && r.hold === run.hold)) runs.push(run);
  if (!runs.some((r) => r.speed === 0 && r.hold === 600)) runs.push({ speed: 0, hold: 600 });
  runs.push({ speed: 150, hold: 2000 });
  // Every answer held until the last key is typed: each key meets a list still asking.
  runs.push({ speed: 0, hold: UNTIL_LAST_KEY });
  return runs;
}

/**
 * The program's answers to `commands` come `state.ms` late, or (`UNTIL_LAST_KEY`) only once the
 * steps are typed: `release()` lets them go. `idle()` resolves once none is on its way.
 */
async function answersHeld(page, commands) {
  const state = { ms: 0, gate: null, open: () => {}, inFlight: 0, wake: () => {} };
  const hold = () => {
    state.gate = new Promise((resolve) => (state.open = resolve));
  };
  for (const command of [commands].flat()) {
    await page.route(`**/invoke/${command}`, async (route) => {
      state.inFlight += 1;
      try {
        if (state.ms === UNTIL_LAST_KEY) await state.gate;
        else if (state.ms > 0) await new Promise((resolve) => setTimeout(resolve, state.ms));
        await route.continue();
      } finally {
        state.inFlight -= 1;
        state.wake();
      }
    });
  }
  return {
    set(ms) {
      state.ms = ms;
      if (ms === UNTIL_LAST_KEY) hold();
    },
    release: () => state.open(),
    // The answers on their way have come (those held till the last key are let go first).
    async idle() {
      if (state.ms === UNTIL_LAST_KEY) state.open();
      while (state.inFlight > 0) await new Promise((resolve) => (state.wake = resolve));
      if (state.ms === UNTIL_LAST_KEY) hold();
    },
  };
}

/** Whether the element is on the page now, without waiting for it. */
export const present = async (locator) => (await locator.count()) > 0;

/** The steps typed as a person types them, `ms` between keys (and between steps). */
async function typeSteps(page, steps, ms, { app, ctx, held }) {
  const pause = () => (ms > 0 ? new Promise((resolve) => setTimeout(resolve, ms)) : null);
  for (const step of steps) {
    if (step.text !== undefined) await page.keyboard.type(step.text, { delay: ms });
    else if (step.insert !== undefined) await page.keyboard.insertText(step.insert);
    else if (step.key !== undefined) await page.keyboard.press(step.key);
    else if (step.run !== undefined) await step.run(app, ctx);
    else if (step.idle) await held.idle();
    else {
      const target = step.click(page);
      // A click after a save asked for lands where the person aims, whatever is drawn there: on a
      // form that takes no input while it waits, or on what the save has drawn since (nothing is
      // clicked when the element has gone).
      if (step.where) {
        const [now] = await target.elementHandles();
        const box = now ? await now.boundingBox() : null;
        if (box) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      } else await target.click();
    }
    await pause();
  }
}

/** A hold that lets the answers go only once every key of the sequence is typed. */
const UNTIL_LAST_KEY = 'until the last key';

export const text = (t) => ({ text: t });
/** Text an input method commits at once (a Devanagari word), as no key of it is pressed. */
export const insert = (t) => ({ insert: t });
export const key = (k) => ({ key: k });
export const tabs = (n) => Array.from({ length: n }, () => key('Tab'));
export const click = (locate) => ({ click: locate });
/** A click after the save is asked for: at the element, whether or not it takes the click then. */
export const clickAfterSave = (locate) => ({ click: locate, where: true });
/** Waits until the answers held so far have come (the person waits for the list). */
export const waitForAnswers = () => ({ idle: true });
/** Something the clinic does meanwhile, elsewhere (another desk registers a patient). */
export const meanwhile = (run) => ({ run });
export const button = (name) => (page) => page.getByRole('button', { name, exact: true });
export const combobox = (name) => (page) => page.getByRole('combobox', { name, exact: true });
export const labelled = (name) => (page) => page.getByLabel(name, { exact: true });

/** The receipt's first line's quantity, PTR and MRP, each clicked and typed over. */
export const receiptFigures = (quantity, ptr, mrp) =>
  [
    ['Line 1 quantity', quantity],
    ['Line 1 purchase price', ptr],
    ['Line 1 MRP', mrp],
  ].flatMap(([field, figure]) => [click(labelled(field)), key('Control+a'), text(figure)]);

export const register = (app, name, phone) =>
  app.invoke('save_patient', { id: null, name, legalName: null, phone, abhaId: null, age: null, sex: null, address: null });

/** A fresh form of the screen: the page loaded again, the screen opened from the menu. */
export async function freshScreen(page, label, path) {
  await page.reload();
  await menu(page).waitFor();
  await openMenu(page, label, path);
}

/** Waits until no key waits and none is held (the save is enabled again), then clicks it. */
export async function saveWhenSettled(page, name) {
  const save = page.getByRole('button', { name, exact: true });
  await eventually(`${name} enabled`, async () => !(await save.isDisabled()));
  await afterPaint(page);
  await save.click();
}

/** Each sequence's record: the one of its kind that was not there before (`before`: their ids). */
export async function added(what, before, read, idOf = (row) => row.id) {
  return eventually(`${what} stored`, async () => (await read()).find((row) => !before.has(idOf(row))));
}
export const idsOf = async (rows, idOf = (row) => row.id) => new Set((await rows).map(idOf));

/** An earlier walk-in bill of these lines ([description, unit price]): what the suggestions find. */
export const billedBefore = (app, lines) =>
  app.invoke('create_invoice', {
    patientId: null,
    sourceType: 'OP',
    sourceId: null,
    items: lines.map(([description, unitPrice]) => ({ description, quantity: 1, unitPrice })),
    discountAmount: null,
    taxAmount: null,
  });

/** A bill of dressings: the earlier bill holds the suggestions a description finds. */
export const dressingBill = (steps) => ({
  modules: ['reception'],
  command: 'list_billing_item_suggestions',
  async setup(app) {
    await billedBefore(app, [
      ['Consultation - Dr Iyer', 700],
      ['Dressing small', 150],
    ]);
    return {};
  },
  async open(page) {
    await freshScreen(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
  },
  steps,
  async save(page) {
    await saveWhenSettled(page, 'Create Invoice');
    await page.locator('#payment-amount').waitFor();
  },
  before: (app) => idsOf(app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes: ['OP'] })),
  async stored(app, ctx, before) {
    const latest = await added('the bill', before, () =>
      app.invoke('list_invoices', { patientId: null, paymentStatus: null, sourceTypes: ['OP'] }),
    );
    const detail = await app.invoke('get_invoice_detail', { invoiceId: latest.id });
    return detail.items.map((i) => [i.description, i.unitPrice, i.quantity]);
  },
});

/** The run's receipt, line by line: product, batch, expiry, quantity and prices. */
export async function receiptLines(app, ctx) {
  const [saved] = await eventually('the receipt', async () => {
    const found = await app.invoke('list_purchases', {
      startDate: null,
      endDate: null,
      search: `SAME-${ctx.run}`,
      organizationId: null,
      facilityId: null,
    });
    return found.length ? found : null;
  });
  const detail = await app.invoke('get_purchase_detail', { purchaseId: saved.purchaseId });
  return detail.items.map((i) => [
    i.productName,
    i.batchNumber,
    i.expiryDate.slice(0, 10),
    i.quantity,
    i.purchasePrice,
    i.mrp,
    i.salePrice,
  ]);
}

/** A hundred units of Paracetamol at the counter. */
export async function paracetamolInStock(app) {
  const para = await addProduct(app, { name: 'Paracetamol 500mg' });
  await receiveStock(app, {
    invoiceNumber: 'INV-COUNTER',
    totalAmount: 3000,
    items: [receiptLine(para.id, 'PC-1', '2028-03-31', 100)],
  });
  return {};
}

/** `name` received before as its batch `batch` at PTR 20, MRP 30, sold at 28: the figures it fills in. */
export const receivedBefore = (name, batch) => async (app) => {
  const product = await addProduct(app, { name });
  await receiveStock(app, {
    invoiceNumber: `INV-${batch}`,
    totalAmount: 200,
    items: [receiptLine(product.id, batch, '2028-03-31', 10, { purchasePrice: 20, mrp: 30, salePrice: 28 })],
  });
  return { run: 0 };
};

export async function freshCounter(page) {
  await freshScreen(page, 'POS / Billing', '/pos/new');
  await page.getByText('No items yet').waitFor();
}

/** A fresh goods receipt, its invoice numbered for the run (`ctx.run`), which the record is read back by. */
export async function freshReceipt(page, ctx) {
  await freshScreen(page, 'Purchases / GRN', '/purchases/new');
  ctx.run += 1;
  await page.getByLabel('Invoice Number').fill(`SAME-${ctx.run}`);
}

/** Saves the sale once its product is in the cart, and starts a new one. */
export async function saveSale(page, product = 'Paracetamol 500mg') {
  await page.locator('.pos-line', { hasText: product }).waitFor();
  await saveWhenSettled(page, 'Save Sale');
  const bill = page.getByRole('dialog', { name: 'Pharmacy bill' });
  await bill.getByText('Sale saved successfully').waitFor();
  await bill.getByRole('button', { name: 'New Sale' }).click();
}

/** The sale a sequence made: its products and units, and the payments taken. */
export const sale = {
  before: (app) =>
    idsOf(app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: null }), (s) => s.saleId),
  async stored(app, ctx, before) {
    const latest = await added(
      'the sale',
      before,
      () => app.invoke('list_sales', { startDate: null, endDate: null, status: 'all', search: null }),
      (s) => s.saleId,
    );
    const detail = await app.invoke('get_sale_detail', { saleId: latest.saleId });
    return {
      items: detail.items.map((i) => [i.productName, i.quantity]),
      paid: detail.payments.map((p) => p.amount),
    };
  },
};

/** Waits until no form of the page is saving, and no key waits for its answer. */
export async function settledPage(page) {
  await saveDone(page);
  await eventually('no key waiting', async () =>
    (await page.locator('.k-combo[aria-busy="true"], .k-input--waiting').count()) === 0,
  );
  await afterPaint(page);
}

/** Every record of a kind the run stored: once one is there and the page has settled. */
export async function allAdded(page, what, before, read, idOf = (row) => row.id) {
  await added(what, before, read, idOf);
  await settledPage(page);
  return (await read()).filter((row) => !before.has(idOf(row)));
}

/**
 * Each sequence is a test: typed slowly first with every answer at once (the record it must
 * store, `expected`), then at the runs of `runsOf`, each compared with that one. `shots` names
 * the screenshots.
 */
export function typeSequences(sequences, shots) {
  for (const [n, sequence] of sequences.entries()) {
    test(sequence.name, skipUnlessBinary(), async () => {
      const app = await openInstallation(sequence.modules);
      try {
        const { page } = app;
        const ctx = await sequence.setup(app);
        const held = await answersHeld(page, sequence.command);
        const typeAt = async ({ speed, hold }, shot) => {
          held.set(hold);
          await sequence.open(page, ctx);
          const before = await sequence.before(app);
          await typeSteps(page, sequence.steps, speed, { app, ctx, held });
          // The keys typed, the answer still held: what the field shows while they wait.
          if (shot) await app.screenshot(shot);
          held.release();
          await sequence.save(page);
          return sequence.stored(app, ctx, before);
        };
        let baseline;
        try {
          baseline = await typeAt(BASELINE);
        } catch (err) {
          await app.screenshot(`${shots}-${n + 1}-failed`);
          throw err;
        }
        // The record the keys mean, typed slowly with every answer at once.
        assert.deepEqual(baseline, sequence.expected);
        for (const run of runsOf(n, sequence.runs)) {
          const hardest = run.speed === 0 && run.hold === 600;
          const record = await typeAt(run, hardest ? `${shots}-${n + 1}` : null);
          const how = run.hold === UNTIL_LAST_KEY ? run.hold : `${run.hold} ms`;
          assert.deepEqual(record, baseline, `${run.speed} ms a key, answers held ${how}`);
        }
      } finally {
        await app.stop();
      }
    });
  }
}

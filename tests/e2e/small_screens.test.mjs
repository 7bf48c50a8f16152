// Small screens and browser zoom: the billing page and the point of sale at 1024 x 768, and the
// point of sale at 150 % zoom (a 1280 x 820 window zoomed 150 % lays the page out in 853 x 547
// CSS pixels, drawn at 1.5 device pixels each). Screenshots land in artifacts/.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { newContext } from './lib/app.mjs';
import { openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

const SMALL = { width: 1024, height: 768 };
const ZOOMED = { width: Math.round(1280 / 1.5), height: Math.round(820 / 1.5) };

async function resize(app, viewport, scale) {
  // A new page at the size, in a context drawn at the scale; the session's storage goes along.
  const context = await newContext(app.browser, { viewport, deviceScaleFactor: scale });
  const page = await context.newPage();
  await page.goto(app.url);
  await page.getByRole('navigation', { name: 'Main menu' }).waitFor();
  return page;
}

/** The box of an element, asserting that it is inside the window and not hidden under another. */
async function assertShown(page, locator, what) {
  await locator.waitFor();
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  assert.ok(box, `${what} has no box`);
  const viewport = page.viewportSize();
  assert.ok(
    box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width + 0.5 && box.y + box.height <= viewport.height + 0.5,
    `${what} is outside the ${viewport.width}x${viewport.height} window: ${JSON.stringify(box)}`,
  );
  // Nothing covers its middle, and no scrolling parent cuts it off.
  const clear = await locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!top || !(el === top || el.contains(top))) return `covered by ${top?.outerHTML.slice(0, 120)}`;
    for (let p = el.parentElement; p; p = p.parentElement) {
      const style = getComputedStyle(p);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = p.getBoundingClientRect();
      if (r.left < c.left - 0.5 || r.right > c.right + 0.5 || r.top < c.top - 0.5 || r.bottom > c.bottom + 0.5) {
        return `cut off by ${p.className || p.tagName}`;
      }
    }
    return null;
  });
  assert.equal(clear, null, what);
  return box;
}

/** Buttons whose own text does not fit them (cut at their edge). */
async function clippedButtons(page, scope) {
  return page.locator(scope).evaluate((root) =>
    Array.from(root.querySelectorAll('button'))
      .filter((b) => b.offsetParent !== null)
      .filter((b) => b.scrollWidth > b.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1)
      .map((b) => b.getAttribute('aria-label') || b.innerText.trim()),
  );
}

async function stockedPharmacy() {
  const app = await openInstallation(['pharmacy']);
  const product = await addProduct(app, {
    name: 'Amoxyclav 625',
    drugSchedule: 'H',
    moleculeName: 'Amoxicillin + Clavulanic Acid',
    compositionStrength: '500mg + 125mg',
  });
  await receiveStock(app, {
    invoiceNumber: 'INV-77',
    totalAmount: 600,
    items: [receiptLine(product.id, 'AMX-1', '2028-06-30', 10)],
  });
  return app;
}

async function posWithALine(page) {
  await openMenu(page, 'POS / Billing', '/pos/new');
  await page.getByRole('heading', { name: 'Prescription Billing' }).waitFor();
  const search = page.getByLabel('Search products');
  await search.fill('amox');
  await page.getByRole('option', { name: /Amoxyclav 625/ }).waitFor();
  await search.press('Enter');
  await page.locator('.pos-line').first().waitFor();
  await page.evaluate(() => document.fonts.ready);
}

test('billing at 1024 x 768: the filters leave the summary uncovered', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const page = await resize(app, SMALL, 1);
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: await shotPath('small-billing-1024x768') });
    const summary = await assertShown(page, page.locator('.billing-page__summary'), 'the summary');
    for (const name of ['Filter by patient', 'Filter by status']) {
      const filter = await assertShown(page, page.getByRole('combobox', { name }), name);
      assert.ok(filter.x + filter.width <= summary.x, `${name} reaches over the summary: ${JSON.stringify({ filter, summary })}`);
    }
    await assertShown(page, page.getByText('Outstanding balance').first(), 'the outstanding balance');
    await assertShown(page, page.getByText('View bills by source', { exact: false }).first(), 'the source filter');
  } finally {
    await app.stop();
  }
});

test('point of sale at 1024 x 768 shows its header, columns and Save Sale', skipUnlessBinary(), async () => {
  const app = await stockedPharmacy();
  try {
    const page = await resize(app, SMALL, 1);
    await posWithALine(page);
    await page.screenshot({ path: await shotPath('small-pos-1024x768') });
    await assertShown(page, page.getByRole('heading', { name: 'Prescription Billing' }), 'the header');
    for (const column of await page.locator('.pos-cart__captions > *').all()) {
      await assertShown(page, column, `the column ${await column.innerText()}`);
    }
    await assertShown(page, page.getByRole('button', { name: 'Save Sale' }), 'Save Sale');
    assert.deepEqual(await clippedButtons(page, '.pos-page'), []);
  } finally {
    await app.stop();
  }
});

test('point of sale at 150 % zoom: no button is clipped', skipUnlessBinary(), async () => {
  const app = await stockedPharmacy();
  try {
    const page = await resize(app, ZOOMED, 1.5);
    await posWithALine(page);
    await page.screenshot({ path: await shotPath('zoom150-pos') });
    assert.deepEqual(await clippedButtons(page, '.pos-page'), []);
    for (const name of ['Save Sale', 'Save Draft']) {
      await assertShown(page, page.getByRole('button', { name }), name);
    }
  } finally {
    await app.stop();
  }
});

async function shotPath(name) {
  const { ARTIFACTS_DIR } = await import('./lib/app.mjs');
  const { mkdirSync } = await import('node:fs');
  mkdirSync(ARTIFACTS_DIR, { recursive: true });
  return `${ARTIFACTS_DIR}/${name}${process.env.KALVIX_SHOT_SUFFIX ?? ''}.png`;
}

test('a dropdown near the bottom of the window opens above its field (Discharge Type)', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const patient = await app.invoke('save_patient', {
      id: null,
      name: 'Ravi Kumar',
      legalName: 'Ravi Kumar',
      phone: '9840011111',
      abhaId: null,
      age: 34,
      sex: 'M',
      address: null,
    });
    const stay = await app.invoke('admit_patient', {
      patientId: patient.id,
      ward: 'General',
      bedNumber: '12A',
      admittingDoctor: null,
      reason: 'Dengue fever',
    });
    const page = await resize(app, SMALL, 1);
    await page.goto(`${app.url}#/ip/${stay.id}/discharge`);
    await page.getByRole('heading', { name: 'Discharge Summary' }).waitFor();
    const field = page.getByRole('combobox', { name: 'Discharge Type', exact: true });
    // Brought to the bottom edge of the window, as a user scrolling down meets it.
    await field.evaluate((el) => el.scrollIntoView({ block: 'end' }));
    const fieldBox = await field.boundingBox();
    assert.ok(fieldBox.y + fieldBox.height > SMALL.height - 120, `the field is not near the bottom: ${JSON.stringify(fieldBox)}`);
    await field.click();
    const list = page.getByRole('listbox');
    await list.waitFor();
    await page.screenshot({ path: await shotPath('discharge-type-open-above') });
    const listBox = await list.boundingBox();
    assert.ok(listBox.y >= 0, `the list starts above the window: ${JSON.stringify(listBox)}`);
    assert.ok(listBox.y + listBox.height <= fieldBox.y, `the list is not above its field: ${JSON.stringify({ listBox, fieldBox })}`);
    // Every choice can be reached and picked.
    await page.getByRole('option', { name: 'DAMA' }).click();
    await field.getByText('DAMA').waitFor();
  } finally {
    await app.stop();
  }
});

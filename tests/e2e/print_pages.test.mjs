// Every list page printed from the browser's own menu before any scrolling: the paper holds every
// row the page holds (the months folded on screen too), or, where the page holds only the newest
// rows its list is answered, says so; it never holds the window's menu or the page's form. A
// bill's print preview opened over a list page prints the bill alone. The reports computer's
// records, read up to a limit, say so too.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ARTIFACTS_DIR, runSql } from './lib/app.mjs';
import { menu, openInstallation, openMenu, openReportsComputer, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

// The registers a page holds only the newest 250 rows of hold more than that; the others hold
// more rows than a screen shows.
const NEWEST = 250;
const MANY = NEWEST + 10;
const FEW = 60;
// Rows moved back a month or more: on screen their month is folded.
const EARLIER = 40;
const pad = (n, width = 3) => String(n).padStart(width, '0');
const REMINDER = 'Time to back up your data';

/** The paper's line over a list that holds the newest rows of a register, not knowing how many more. */
const newestLine = (n) => `This paper holds the first ${n} of ${n} or more rows: use Export CSV for the whole register.`;

/** Runs `make(i)` for i in 0..n-1, a few at a time. */
async function each(n, make) {
  for (let start = 0; start < n; start += 8) {
    await Promise.all(Array.from({ length: Math.min(8, n - start) }, (_, k) => make(start + k)));
  }
}

const localIso = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;

/**
 * Fills every list through the commands: MANY patients, each with an OP visit (EARLIER of them
 * moved two months back), an admission, a reception bill, a lab order and an X-ray and a USG
 * order (each with its bill); FEW doctors, suppliers, supplier orders (EARLIER of them two months
 * back) and GRNs of today; and MANY products.
 */
async function seed(app) {
  const rows = Array.from({ length: MANY }, (_, i) => ({
    name: `Print Patient ${pad(i)}`,
    phone: `98400${pad(i, 5)}`,
    legalName: null,
    mrn: null,
    abhaId: null,
    age: 30,
    sex: 'F',
    address: null,
  }));
  assert.equal((await app.invoke('import_patients_csv', { rows })).imported, MANY);
  const patients = runSql(app.dbPath, "SELECT id FROM patients WHERE name LIKE 'Print Patient %' ORDER BY name").split(
    '\n',
  );
  assert.equal(patients.length, MANY);

  await each(MANY, async (i) => {
    const patientId = patients[i];
    await app.invoke('register_op_visit', {
      patientId,
      doctorName: null,
      department: 'General Medicine',
      serviceDescription: null,
      notes: null,
    });
    await app.invoke('admit_patient', { patientId, ward: 'General', bedNumber: null, admittingDoctor: null, reason: null });
    await app.invoke('create_invoice', {
      patientId,
      sourceType: 'OP',
      sourceId: null,
      items: [{ description: 'Consultation', quantity: 1, unitPrice: 300 }],
      discountAmount: null,
      taxAmount: null,
    });
    const order = { patientId, doctorName: null, printMrn: null, orderDate: null };
    await app.invoke('order_lab_reports', { ...order, templateIds: ['lab_tmpl_cbc'] });
    await app.invoke('order_xray_tests', { ...order, templateIds: ['xray_tmpl_ankle'] });
    await app.invoke('order_usg_tests', { ...order, templateIds: ['usg_tmpl_kub'] });
  });
  runSql(
    app.dbPath,
    `UPDATE op_visits SET visit_date = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-60 days')
       WHERE id IN (SELECT id FROM op_visits ORDER BY visit_date LIMIT ${EARLIER});`,
  );

  const earlier = new Date(Date.now() - 60 * 86_400_000).toISOString();
  await each(FEW, async (i) => {
    await app.invoke('save_doctor', { id: null, name: `Print Doctor ${pad(i, 2)}`, registrationNumber: `PR-${pad(i)}` });
    await app.invoke('save_supplier', {
      id: null,
      name: `Print Supplier ${pad(i, 2)}`,
      phone: null,
      address: null,
      organizationId: null,
      facilityId: null,
      userId: null,
      updatedAt: null,
    });
    await app.invoke('log_supplier_dispatch', {
      input: {
        orderType: 'REGULAR_STOCK',
        supplierId: null,
        supplierName: `Order Supplier ${pad(i, 2)}`,
        supplierContactNumber: null,
        communicationMode: 'PHONE_CALL',
        informedByUserId: 'single-user',
        supplierContactPerson: null,
        contactedAt: i < EARLIER ? earlier : null,
        estimatedDeliveryDate: null,
        isSpecialItem: false,
        organizationId: null,
        facilityId: null,
        patientName: null,
        patientPhone: null,
        patientId: null,
        notes: null,
      },
    });
  });

  await each(MANY, (i) => addProduct(app, { name: `Print Product ${pad(i)}`, drugSchedule: null }));
  const [product] = await app.invoke('list_products_catalog', { search: 'Print Product 000' });
  const today = localIso(new Date());
  for (let i = 0; i < FEW; i += 1) {
    await receiveStock(app, {
      invoiceNumber: `PRINT-${pad(i, 2)}`,
      date: today,
      totalAmount: 300,
      items: [receiptLine(product.id, `PB-${pad(i, 2)}`, '2028-06-30', 10)],
    });
  }
}

/** Signs in to another module by its tile; `link` is an entry of that module's menu. */
async function switchModule(page, tile, link) {
  await page.locator('.module-tiles').getByRole('button', { name: new RegExp(`^${tile}`) }).click();
  await menu(page).getByRole('link', { name: link, exact: true }).waitFor();
}

const MODULES = {
  reception: ['Reception', 'OP Registration'],
  pharmacy: ['Pharmacy', 'POS / Billing'],
  lab: ['Lab', 'Lab Payments'],
};

/** Whether any of the form's texts shows in print, or on the paper's text. */
async function formOnPaper(locators, texts, paper) {
  for (const form of locators) if (await form.isVisible()) return true;
  return texts.some((t) => paper.includes(t));
}

/** The rows of a list laid out in the page as it stands (on paper while print is emulated). */
const laidOut = (page, selector) =>
  page.evaluate((s) => [...document.querySelectorAll(s)].filter((e) => e.getClientRects().length > 0).length, selector);

// Each list page: where it is, a text it shows once loaded, its rows, a text each row holds on
// paper once, how many rows the paper holds, whether it holds only the newest of its register,
// and texts of the page's form (or detail pane) that are on screen and must not be on paper;
// `prepare` opens the form where the page has none open at first.
const PAGES = [
  {
    module: 'reception',
    label: 'OP Registration',
    path: '/op',
    loaded: `${NEWEST} visits on record`,
    rows: '.rcp-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Register OP Visit'],
  },
  {
    module: 'reception',
    label: 'IP Admissions',
    path: '/ip',
    loaded: `${NEWEST} records`,
    rows: '.rcp-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Admitting Doctor'],
  },
  {
    module: 'reception',
    label: 'Billing',
    path: '/billing',
    loaded: `${NEWEST} invoices`,
    rows: '.bill-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    // The new bill's form is open at first.
    forms: ['Line Items', 'Outstanding balance'],
  },
  {
    module: 'reception',
    label: 'Patients',
    path: '/patients',
    loaded: `${NEWEST} patients`,
    rows: '.patient-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Fill the row and save. MRN is generated automatically.'],
    prepare: (page) => page.getByRole('button', { name: 'New Patient' }).click(),
  },
  {
    module: 'reception',
    label: 'Doctors',
    path: '/doctors',
    loaded: `${FEW} doctors`,
    rows: '.doctor-card',
    perRow: /Print Doctor \d{2}/g,
    total: FEW,
    forms: ['Create a doctor record for billing and search.'],
    prepare: (page) => page.getByRole('button', { name: 'New Doctor' }).click(),
  },
  {
    module: 'lab',
    label: 'Lab Orders & Reports',
    path: '/lab',
    loaded: `${NEWEST} reports`,
    rows: '.dx-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Order Test'],
  },
  {
    module: 'lab',
    label: 'Lab Payments',
    path: '/lab/payments',
    loaded: `${NEWEST} invoices`,
    rows: '.dx-invoice',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Choose a lab invoice on the left to settle its bill.'],
  },
  {
    module: 'lab',
    label: 'X-Ray Orders',
    path: '/xray',
    loaded: `${NEWEST} orders`,
    rows: '.dx-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Order X-Ray'],
  },
  {
    module: 'lab',
    label: 'X-Ray Payments',
    path: '/xray/payments',
    loaded: `${NEWEST} invoices`,
    rows: '.dx-invoice',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Choose an X-ray invoice on the left to settle its bill.'],
  },
  {
    module: 'lab',
    label: 'USG Orders',
    path: '/usg',
    loaded: `${NEWEST} orders`,
    rows: '.dx-card',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Order USG'],
  },
  {
    module: 'lab',
    label: 'USG Payments',
    path: '/usg/payments',
    loaded: `${NEWEST} invoices`,
    rows: '.dx-invoice',
    perRow: /Print Patient \d{3}/g,
    total: NEWEST,
    newestOnly: true,
    forms: ['Choose a USG invoice on the left to settle its bill.'],
  },
  {
    module: 'pharmacy',
    label: 'Orders',
    path: '/orders',
    loaded: `${FEW} open in current view`,
    rows: '.order-card',
    perRow: /Order Supplier \d{2}/g,
    total: FEW,
    forms: ['Log Supplier Dispatch'],
  },
  {
    module: 'pharmacy',
    label: 'Purchase History',
    path: '/purchases/history',
    loaded: `${FEW} GRNs`,
    rows: '.ph-row',
    perRow: /Inv PRINT-\d{2}/g,
    total: FEW,
    forms: ['GRN Detail'],
  },
  {
    module: 'pharmacy',
    label: 'Suppliers',
    path: '/suppliers',
    loaded: `${FEW} suppliers`,
    rows: '.supplier-row',
    perRow: /Print Supplier \d{2}/g,
    total: FEW,
    forms: ['Select a supplier'],
  },
  {
    module: 'pharmacy',
    label: 'Products',
    path: '/products',
    loaded: `${MANY} products`,
    rows: '.product-row',
    perRow: /Print Product \d{3}/g,
    total: MANY,
    forms: ['Current Stock'],
    // In no menu: opened by its address.
    byAddress: true,
  },
];

describe('every list page printed from the browser', skipUnlessBinary(), () => {
  let app;
  let module = 'reception';
  before(async () => {
    app = await openInstallation(['reception', 'pharmacy', 'lab']);
    await seed(app);
  });
  after(() => app?.stop());

  /** Opens a page of the table from the menu of its module. */
  async function open(page, entry) {
    if (entry.module !== module) {
      await switchModule(page, ...MODULES[entry.module]);
      module = entry.module;
    }
    if (entry.byAddress) {
      await page.evaluate((to) => {
        window.location.hash = to;
      }, entry.path);
      await waitForPath(page, entry.path);
    } else {
      await openMenu(page, entry.label, entry.path);
    }
    await page.getByText(entry.loaded).first().waitFor();
    await page.locator(entry.rows).first().waitFor();
  }

  test('holds every row the page holds, or says it holds the newest, without the menu or the form', async () => {
    const { page } = app;
    const seen = [];
    for (const entry of PAGES) {
      await open(page, entry);
      if (entry.prepare) await entry.prepare(page);
      const forms = entry.forms.map((t) => page.getByText(t, { exact: true }).first());
      for (const form of forms) await form.waitFor();
      assert.ok(await menu(page).isVisible());

      await page.emulateMedia({ media: 'print' });
      try {
        // The rows are laid out for paper once the page hears of print.
        await page.waitForFunction(
          ({ selector, n }) =>
            [...document.querySelectorAll(selector)].filter((e) => e.getClientRects().length > 0).length === n,
          { selector: entry.rows, n: entry.total },
        );
        const notes = await page.locator('.print-short-note').allInnerTexts();
        mkdirSync(ARTIFACTS_DIR, { recursive: true });
        const file = path.join(ARTIFACTS_DIR, `print-page-${entry.path.slice(1).replace(/\//g, '-')}.pdf`);
        await page.pdf({ path: file, format: 'A4', printBackground: true });
        const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
        const flat = text.replace(/\s+/g, ' ');
        seen.push({
          page: entry.label,
          laidOut: await laidOut(page, entry.rows),
          onPaper: text.match(entry.perRow)?.length ?? 0,
          notes,
          line: flat.includes(newestLine(entry.total)),
          menu: (await menu(page).isVisible()) || flat.includes('Switch module'),
          reminder: flat.includes(REMINDER),
          form: await formOnPaper(forms, entry.forms, flat),
        });
      } finally {
        await page.emulateMedia({ media: null });
      }
    }
    assert.deepEqual(
      seen,
      PAGES.map((entry) => ({
        page: entry.label,
        laidOut: entry.total,
        onPaper: entry.total,
        notes: entry.newestOnly ? [newestLine(entry.total)] : [],
        line: Boolean(entry.newestOnly),
        menu: false,
        reminder: false,
        form: false,
      })),
    );
  });

  // A print view opened over a list page: its sheet is the paper, the list is not.
  const PREVIEWS = [
    {
      page: PAGES.find((p) => p.path === '/billing'),
      open: async (page) => {
        await page.locator('.bill-card__head', { hasText: 'Print Patient' }).first().click();
        await page.locator('.payment-panel').getByRole('button', { name: 'Print' }).click();
      },
    },
    {
      page: PAGES.find((p) => p.path === '/xray'),
      open: (page) => page.locator('.dx-card').first().getByRole('button', { name: 'Print' }).click(),
    },
    {
      page: PAGES.find((p) => p.path === '/lab/payments'),
      open: async (page) => {
        await page.locator('.dx-invoice').first().click();
        await page.getByRole('button', { name: 'Print Invoice' }).click();
      },
    },
  ];

  test('a bill printed over a list page prints alone', async () => {
    const { page } = app;
    for (const preview of PREVIEWS) {
      await open(page, preview.page);
      await preview.open(page);
      const sheet = page.locator('.pos-bill-print-only .pos-bill-sheet').first();
      await sheet.waitFor({ state: 'attached' });
      await page.emulateMedia({ media: 'print' });
      try {
        await sheet.waitFor();
        assert.equal(await page.locator(preview.page.rows).first().isVisible(), false, preview.page.label);
        assert.equal(await page.locator('.print-short-note').first().isVisible(), false, preview.page.label);
        const file = path.join(ARTIFACTS_DIR, `print-page-bill-${preview.page.path.slice(1).replace(/\//g, '-')}.pdf`);
        await page.pdf({ path: file, format: 'A4', printBackground: true });
        const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
        // The bill names its one patient; no row of the list is on the paper.
        const named = new Set(text.match(preview.page.perRow) ?? []);
        assert.equal(named.size, 1, `${preview.page.label}: ${[...named].join(', ')}`);
      } finally {
        await page.emulateMedia({ media: null });
      }
      await page.keyboard.press('Escape');
      await sheet.waitFor({ state: 'detached' });
    }
  });
});

// The reports computer's records are read up to 2,000 of a period, the latest first: a period
// holding more prints those, under a line that says so.
const MIRROR_LIMIT = 2000;

test('the reports computer prints the latest records of a period holding more, and says so', skipUnlessBinary(), async () => {
  const app = await openReportsComputer();
  try {
    const { page } = app;
    const today = localIso(new Date());
    runSql(
      app.dbPath,
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${MIRROR_LIMIT + 9})
       INSERT INTO report_mirror_records (source_module, source_machine, dataset, record_id, event_date, is_void, payload_json)
       SELECT 'reception', 'reception-desk', 'op_visits', 'v' || i, '${today}T04:00:00.000Z', 0,
              json_object('visitNumber', printf('MIRROR-%04d', i), 'patientName', 'Asha Kumari')
       FROM n;`,
    );
    await openMenu(page, 'Reports', '/reports');
    await page.getByText(`${MIRROR_LIMIT} records`).waitFor();
    await page.emulateMedia({ media: 'print' });
    try {
      await page.waitForFunction(
        (n) => [...document.querySelectorAll('.mirror-table tbody tr')].filter((r) => r.getClientRects().length).length === n,
        MIRROR_LIMIT,
      );
      assert.deepEqual(await page.locator('.print-short-note').allInnerTexts(), [
        `This paper holds the first ${MIRROR_LIMIT} of ${MIRROR_LIMIT} or more rows: choose shorter dates for the rest.`,
      ]);
      assert.equal(await menu(page).isVisible(), false);
    } finally {
      await page.emulateMedia({ media: null });
    }
    assert.equal(await page.locator('.print-short-note').isVisible(), false, 'not on screen');
  } finally {
    await app.stop();
  }
});

// About, Help, the dashboards, the printer settings form and a period report's range, on a
// fresh installation with Reception and Pharmacy enabled (the update dialog: updates.test.mjs);
// then each report screen's Generate PDF, printed to A4 and read back from the PDF.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { ARTIFACTS_DIR, runSql } from './lib/app.mjs';
import { hashPath, openInstallation, openMenu, waitForPath } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';

const pad2 = (n) => String(n).padStart(2, '0');
const shortDate = (y, m, d) =>
  new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', year: 'numeric' }).format(new Date(y, m - 1, d));

test('About shows the version, the recorded agreement and the agreement text', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'About', '/about');
    await page.getByText('Version 1.7.3', { exact: true }).waitFor();
    await page.getByText('Clinical Precision').waitFor();
    for (const caption of ['Website', 'Instagram', 'Support', 'Legal']) {
      await page.getByText(caption, { exact: true }).waitFor();
    }
    // The agreement accepted before start-up is on record, with this version.
    const accepted = page.locator('.about-card', { hasText: 'Agreement accepted' });
    await accepted.getByText('Version 1.0', { exact: true }).waitFor();
    assert.equal(await accepted.getByText('Not recorded').count(), 0);
    await app.screenshot('about');
    await page.locator('.about-footer').scrollIntoViewIfNeeded();
    await app.screenshot('about-legal');

    await page.getByRole('button', { name: /View End User Licence Agreement/ }).click();
    const dialog = page.getByRole('dialog', { name: 'End User Licence Agreement' });
    await dialog.waitFor();
    await dialog.getByRole('region', { name: 'End User Licence Agreement text' }).waitFor();
    await app.screenshot('about-eula');
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute('aria-label')),
      'Close the agreement',
    );
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // No update server is reachable from a test run: the check reports a friendly failure
    // on the page and offers no dialog.
    const check = page.getByRole('button', { name: 'Check for updates' });
    if (await check.count()) await check.click().catch(() => {});
    await page
      .getByRole('alert')
      .filter({
        hasText:
          /(Couldn't reach the update server\. Check your internet connection and try again\.|Something went wrong while updating\. Please try again later\.)/,
      })
      .waitFor();
    assert.equal(await page.locator('.k-update').count(), 0);
  } finally {
    await app.stop();
  }
});

test('Help filters topics by module and finds ctrl+2 through a step', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Help', '/help');
    await page.getByText('Step-by-step guidance for this Reception installation.').waitFor();
    const search = page.getByRole('searchbox', { name: 'Search help topics' });
    assert.equal(await search.getAttribute('placeholder'), 'Search help topics… (e.g. "payment", "GRN", "backup")');
    await app.screenshot('help');

    await search.fill('ctrl+2');
    const summaries = page.locator('summary');
    await page.waitForFunction(() => document.querySelectorAll('summary').length === 1);
    assert.deepEqual(await summaries.allInnerTexts(), [
      'How do I switch between Reception, Pharmacy, and Lab without signing out?',
    ]);
    await summaries.first().click();
    await page.getByText(/Press Ctrl\+1, Ctrl\+2 or Ctrl\+3/).waitFor();
    await app.screenshot('help-ctrl2');

    // Reception has no GRN topic ...
    await search.fill('GRN');
    await page.getByText('No help topics match "GRN" in this module.').waitFor();

    // ... the pharmacy does; Ctrl+2 switches to it (second enabled module).
    await page.locator('body').click();
    await page.keyboard.press('Control+2');
    await waitForPath(page, '/dashboard');
    await page.getByText('Pharmacy — today at a glance.').waitFor();
    await openMenu(page, 'Help', '/help');
    await page.getByText('Step-by-step guidance for this Pharmacy installation.').waitFor();
    await page.getByRole('searchbox', { name: 'Search help topics' }).fill('GRN');
    await page.waitForFunction(() => document.querySelectorAll('summary').length === 3);
    assert.deepEqual(await page.locator('summary').allInnerTexts(), [
      'How do I create a supplier and record a GRN?',
      'How do I review payments, returns, and supplier credits?',
      'How do I void a GRN entered by mistake?',
    ]);
  } finally {
    await app.stop();
  }
});

test('the dashboard shows the module frame and its quick links navigate', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await waitForPath(page, '/dashboard');
    await page.getByRole('heading', { name: 'Dashboard' }).waitFor();
    await page.getByText('Reception — today at a glance.').waitFor();
    await page.getByText('Date & time', { exact: true }).waitFor();
    await page.getByText('For running your clinic on Kalvix Lite').waitFor();
    // The clock ticks every second.
    const clock = page.locator('.dash-clock');
    const first = await clock.innerText();
    await page.waitForFunction((t) => document.querySelector('.dash-clock')?.textContent !== t, first);
    await app.screenshot('dashboard');

    await page.getByRole('button', { name: /Admit a patient/ }).click();
    await waitForPath(page, '/ip');
    assert.equal(await hashPath(page), '/ip');
  } finally {
    await app.stop();
  }
});

test('the printer form stores the module printer and its page settings', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Settings', '/settings');
    await page.getByRole('tab', { name: 'Printer' }).click();
    await page.getByText('Printer type', { exact: true }).waitFor();
    const stored = () =>
      page.evaluate(() => JSON.parse(localStorage.getItem('kalvix-lite:print-settings:reception') ?? 'null'));

    await page.getByLabel('Paper width (mm)').fill('58');
    await page.getByLabel('This is a label printer (fixed-length labels, not a continuous roll)').check();
    await page.getByLabel('Label length (mm)').fill('50');
    await page.getByLabel('Copies').fill('0');
    await page.getByLabel('Copies').blur();
    assert.equal(await page.getByLabel('Copies').inputValue(), '1');
    assert.deepEqual(
      (({ printerType, paperWidthMm, labelMode, labelHeightMm, copies }) => ({
        printerType,
        paperWidthMm,
        labelMode,
        labelHeightMm,
        copies,
      }))(await stored()),
      { printerType: 'thermal', paperWidthMm: 58, labelMode: true, labelHeightMm: 50, copies: 1 },
    );
    await app.screenshot('printer-settings');

    await page.getByRole('combobox', { name: 'Printer type' }).click();
    await page.getByRole('option', { name: 'Ink / laser' }).click();
    await page.getByLabel('Smallest font size (A4)').selectOption('9');
    assert.deepEqual(
      (({ printerType, labelMode, smallestFontSizePt }) => ({ printerType, labelMode, smallestFontSizePt }))(
        await stored(),
      ),
      { printerType: 'ink_laser', labelMode: false, smallestFontSizePt: 9 },
    );
  } finally {
    await app.stop();
  }
});

test('a report period is chosen and resolved on the reception reports page', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception', 'pharmacy']);
  try {
    const { page } = app;
    await openMenu(page, 'Reports', '/billing/reports');
    const custom = page.getByRole('button', { name: 'Custom Range' });
    await custom.waitFor();
    const now = new Date();
    const y = now.getUTCFullYear();
    const m = now.getUTCMonth() + 1;
    const lastDay = new Date(Date.UTC(y, m, 0)).getUTCDate();

    await page.getByRole('button', { name: 'This Month' }).click();
    await page.getByText(`${shortDate(y, m, 1)} - ${shortDate(y, m, lastDay)}`).filter({ visible: true }).first().waitFor();

    // A custom range from the earliest month offered: the picker clamps anything earlier.
    await custom.click();
    await page
      .getByText('Reports can go back up to 13 months, including the current one, and a range can span at most 13 months.')
      .waitFor();
    await page.locator('#fromMonth-year').selectOption(String(y - 1));
    await page.locator('#fromMonth').selectOption(pad2(1));
    const from = await page.evaluate(
      () => `${document.querySelector('#fromMonth-year').value}-${document.querySelector('#fromMonth').value}`,
    );
    assert.equal(from, `${y - 1}-${pad2(m)}`);
    await page.getByText(`${shortDate(y - 1, m, 1)} - ${shortDate(y, m, lastDay)}`).filter({ visible: true }).first().waitFor();
    await app.screenshot('report-period');
  } finally {
    await app.stop();
  }
});

// ---- Generate PDF: a report prints whole, from the top-left of A4 ------------------------------

const CASH = '019f05ad-c2f4-7c3b-b37e-005655c479e2';
const PDF_DIR = path.join(ARTIFACTS_DIR, 'report-pdfs');

/** The installation's calendar days from the first of last month to today, as "YYYY-MM-DD". */
function daysSinceLastMonth() {
  const today = new Date();
  const days = [];
  for (let d = new Date(today.getFullYear(), today.getMonth() - 1, 1); d <= today; d.setDate(d.getDate() + 1)) {
    days.push(`${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`);
  }
  return days;
}

const formatDay = (day) => day.split('-').reverse().join('/');

function sql(app, text) {
  runSql(app.dbPath, text);
}

/** The first day of last month as the report pages write it ("01 Nov 2026"). */
function periodStart() {
  const now = new Date();
  const first = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  return shortDate(first.getFullYear(), first.getMonth() + 1, 1);
}

/** A custom range from last month to this one: every day of `daysSinceLastMonth`. */
async function chooseLastTwoMonths(page) {
  await page.getByRole('button', { name: 'Custom Range' }).click();
  const now = new Date();
  const last = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  await page.locator('#fromMonth-year').selectOption(String(last.getFullYear()));
  await page.locator('#fromMonth').selectOption(pad2(last.getMonth() + 1));
}

const decodeXml = (s) =>
  s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&#(\d+);/g, (_, n) => String.fromCodePoint(Number(n)))
    .replace(/&amp;/g, '&');

/**
 * The pages of a PDF as poppler reads them: each page's size and its lines of words, each word
 * with its box (points).
 */
function pdfPages(file) {
  const xml = execFileSync('pdftotext', ['-bbox-layout', file, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const word = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g;
  return xml
    .split('<page ')
    .slice(1)
    .map((chunk) => ({
      width: Number(/width="([\d.]+)"/.exec(chunk)[1]),
      height: Number(/height="([\d.]+)"/.exec(chunk)[1]),
      lines: chunk
        .split('<line ')
        .slice(1)
        .map((line) =>
          [...line.matchAll(word)].map((m) => ({
            xMin: Number(m[1]),
            yMin: Number(m[2]),
            xMax: Number(m[3]),
            yMax: Number(m[4]),
            text: decodeXml(m[5]),
          })),
        ),
    }));
}

/**
 * Words compared between the screen and the paper: split after hyphens, where a line may break
 * one ("LOT-" / "45-0").
 */
const tokens = (words) => words.flatMap((w) => w.split(/(?<=-)/)).filter(Boolean);

/**
 * The words printed on a line: capitals spaced out by letter-spacing come apart into letters,
 * so neighbours closer than 0.15 of the line's height (a space is about 0.2) are one word again.
 */
function lineWords(line) {
  const out = [];
  let last = null;
  for (const w of line) {
    if (last && w.xMin - last.xMax < 0.15 * (w.yMax - w.yMin)) out[out.length - 1] += w.text;
    else out.push(w.text);
    last = w;
  }
  return out;
}

function countOf(items) {
  const counts = new Map();
  for (const item of items) counts.set(item, (counts.get(item) ?? 0) + 1);
  return counts;
}

/**
 * Presses Generate PDF and prints what the browser's print would: the page in print media on
 * the report's own @page rule (A4), to a PDF. The stubbed print looks at the page at the very
 * moment it is called, and at nothing later: the words of the report's last rows (`lastRows`)
 * must be laid out then, and as many rows as print media lays out after. Answers the words the
 * report shows in print (read from the page), the rows it prints and the PDF's pages.
 */
async function generatePdf(app, name, lastRows = []) {
  const { page } = app;
  await page.evaluate(() => {
    window.__printed = [];
    window.print = () => {
      const rows = [...document.querySelectorAll('.print-page .ph-report-row')];
      window.__printed.push({
        rows: rows.filter((r) => r.getClientRects().length > 0).length,
        text: document.querySelector('.print-page').innerText,
      });
    };
  });
  await page.getByRole('button', { name: 'Generate PDF' }).click();
  await page.waitForFunction(() => window.__printed.length === 1);
  const [atPrint] = await page.evaluate(() => window.__printed);
  for (const text of lastRows) assert.ok(atPrint.text.includes(text), `${name}: "${text}" is laid out when print is called`);
  // In print media (its change reaches the page a moment later) the lists are laid out whole
  // again, as they were when print was called.
  await page.emulateMedia({ media: 'print' });
  try {
    await page.waitForFunction(
      (n) => document.querySelectorAll('.print-page .ph-report-row').length === n,
      atPrint.rows,
    );
    const shown = await page.evaluate(() => document.querySelector('.print-page').innerText);
    const rows = await page.locator('.print-page .ph-report-row').count();
    mkdirSync(PDF_DIR, { recursive: true });
    const file = path.join(PDF_DIR, `${name}.pdf`);
    await page.pdf({ path: file, format: 'A4', preferCSSPageSize: true, printBackground: true });
    return { shown, rows, pages: pdfPages(file), file };
  } finally {
    await page.emulateMedia({ media: null });
  }
}

/**
 * The printed report starts at the page's left margin, runs across the page within the paper,
 * has every word the screen's report shows in print (as many times) and, being long, more than
 * one page. `lastRows`: texts of the report's last rows, which the page must show.
 */
function assertPrintedWhole(name, { shown, pages, file }, lastRows) {
  for (const text of lastRows) assert.ok(shown.includes(text), `${name}: the report shows "${text}"`);
  assert.ok(pages.length > 1, `${name}: a long report prints on ${pages.length} page(s) (${file})`);
  for (const [i, p] of pages.entries()) {
    const words = p.lines.flat();
    if (!words.length) continue;
    const left = Math.min(...words.map((w) => w.xMin));
    const right = Math.max(...words.map((w) => w.xMax));
    assert.ok(left < 0.15 * p.width, `${name} page ${i + 1}: the report starts ${Math.round((100 * left) / p.width)} % across`);
    assert.ok(right <= p.width - 20, `${name} page ${i + 1}: a word runs to ${right} pt of ${p.width}`);
  }
  const first = pages[0];
  assert.ok(
    Math.max(...first.lines.flat().map((w) => w.xMax)) > 0.6 * first.width,
    `${name}: the report runs across the page's width (${file})`,
  );
  const printed = countOf(tokens(pages.flatMap((p) => p.lines.flatMap(lineWords))));
  const missing = [...countOf(tokens(shown.split(/\s+/)))].filter(([word, n]) => (printed.get(word) ?? 0) < n);
  assert.deepEqual(missing, [], `${name}: words of the report missing from the paper (${file})`);
}

test('Generate PDF prints the pharmacy reports whole, from the top-left of A4', skipUnlessBinary(), async () => {
  const app = await openInstallation(['pharmacy']);
  try {
    const { page } = app;
    const days = daysSinceLastMonth();
    sql(app, "INSERT INTO suppliers (id, name) VALUES ('sup-1', 'Shree Distributors'), ('sup-2', 'Apex Pharma Wholesale');");
    // Forty products: some scheduled, some narcotic, each received on a day of the period.
    const SCHEDULES = [null, 'H', 'H1', 'X'];
    const products = [];
    for (let i = 0; i < 40; i++) {
      products.push(
        await addProduct(app, {
          name: `Amoxicillin Clavulanate ${250 + i} Tablet`,
          drugSchedule: SCHEDULES[i % 4],
          isNarcotic: i % 5 === 0,
        }),
      );
    }
    const soon = new Date();
    for (const [k, day] of days.entries()) {
      const items = [0, 1].map((j) => {
        const p = products[(k * 2 + j) % products.length];
        // Half the batches expire within the expiry watch's 180 days.
        const expiry = new Date(soon.getFullYear(), soon.getMonth() + (j ? 3 : 18), 28);
        return receiptLine(p.id, `LOT-${k}-${j}`, `${expiry.getFullYear()}-${pad2(expiry.getMonth() + 1)}-28`, 40);
      });
      await receiveStock(app, { supplierId: k % 2 ? 'sup-1' : 'sup-2', invoiceNumber: `INV-${1000 + k}`, date: day, totalAmount: 2400, items });
    }
    // A bill on every day of the period: 2 units at 50 + 12 % GST, bought at 30.
    const moves = [];
    let firstBill;
    for (const [k, day] of days.entries()) {
      const p = products[(k * 2) % products.length];
      const [batch] = await app.invoke('get_product_batches', { productId: p.id, facilityId: null });
      const sale = await app.invoke('save_sale', {
        patientId: null,
        mrnOverride: null,
        doctorId: null,
        doctorName: null,
        grossAmount: 100,
        discountAmount: 0,
        taxAmount: 12,
        netAmount: 112,
        items: [{ batchId: batch.batchId, quantity: 2, unitPrice: 50, gstPercent: 12, taxAmount: 12, lineTotal: 112 }],
        payments: [
          { paymentModeId: CASH, amount: 112, payerName: null, referenceNumber: null, depositId: null, settlementStatus: null },
        ],
        organizationId: null,
        facilityId: null,
        createdBy: 'pharmacy',
      });
      firstBill ??= sale.billNumber;
      const [y, m, d] = day.split('-').map(Number);
      moves.push(`UPDATE sales SET bill_date = '${new Date(y, m - 1, d, 12).toISOString()}' WHERE id = '${sale.saleId}';`);
    }
    sql(app, moves.join('\n'));

    await openMenu(page, 'Reports', '/reports');
    await chooseLastTwoMonths(page);
    // Each tab with words of its last rows: the period's first goods receipt and bill, its last day.
    const tabs = [
      ['Purchases', 'Purchases', ['INV-1000']],
      ['Inventory', 'Inventory', ['LOT-0-1', 'Clavulanate 289']],
      ['Sales', 'Sales', [firstBill]],
      ['Schedule Drugs', 'Schedule Drug', ['LOT-0-1']],
      ['Narcotics Movement', 'Narcotics Movement', ['LOT-0-0']],
      ['Financials', 'Financials', [formatDay(days.at(-1))]],
    ];
    for (const [tab, title, lastRows] of tabs) {
      await page.getByRole('tab', { name: tab }).click();
      await page.getByText(`${title} report · ${formatDay(days[0])}`).waitFor();
      await page.locator('.print-page-body .ph-report-row').first().waitFor();
      await page.getByRole('button', { name: 'Generate PDF' }).and(page.locator(':enabled')).waitFor();
      // On screen a long list lays out its first rows, the rest as they are scrolled to.
      const onScreen = await page.locator('.print-page-body .ph-report-row').count();
      const name = tab.toLowerCase().replace(/ /g, '-');
      const printed = await generatePdf(app, `pharmacy-${name}`, lastRows);
      assertPrintedWhole(tab, printed, lastRows);
      if (tab === 'Schedule Drugs') assert.ok(onScreen < printed.rows, `${tab}: ${onScreen} rows on screen, ${printed.rows} printed`);
      // In the largest type the printer settings offer (14 pt: the page zoomed by 14 / 7.5), the
      // rows still fit the page's width.
      await page.evaluate(() => localStorage.setItem('kalvix-lite:print-settings:pharmacy', '{"smallestFontSizePt":14}'));
      assertPrintedWhole(`${tab} in 14 pt`, await generatePdf(app, `pharmacy-${name}-14pt`, lastRows), lastRows);
      await page.evaluate(() => localStorage.removeItem('kalvix-lite:print-settings:pharmacy'));
    }
  } finally {
    await app.stop();
  }
});

test('Generate PDF prints the reception report whole, its IP part included', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    await page.evaluate(() =>
      localStorage.setItem(
        'kalvix-lite:print-settings:reception',
        JSON.stringify({ printerType: 'ink_laser', headerLines: ['Sunrise Clinic', '12 MG Road, Camp, Pune', '+91 98765 43210', ''] }),
      ),
    );
    // Visits and stays of the month, billed and partly paid.
    for (let i = 0; i < 8; i++) {
      const patient = await app.invoke('save_patient', {
        id: null,
        name: `Karthik Iyer ${i}`,
        legalName: null,
        phone: `98400666${pad2(i)}`,
        abhaId: null,
        age: 30 + i,
        sex: 'M',
        address: null,
      });
      const visit = await app.invoke('register_op_visit', {
        patientId: patient.id,
        doctorName: 'Dr. Meera Rao',
        department: 'General Medicine',
        serviceDescription: null,
        notes: null,
      });
      if (i % 4 === 3) {
        await app.invoke('cancel_op_visit', { visitId: visit.id, reason: 'Did not come' });
        continue;
      }
      await app.invoke('close_op_visit', { visitId: visit.id });
      for (const [sourceType, sourceId, price] of [
        ['OP', visit.id, 500],
        ...(i % 2 ? [] : [['IP', (await admit(app, patient.id)).id, 12500]]),
      ]) {
        const bill = await app.invoke('create_invoice', {
          patientId: patient.id,
          sourceType,
          sourceId,
          items: [{ description: sourceType === 'OP' ? 'Consultation' : 'Room and nursing', quantity: 1, unitPrice: price }],
          discountAmount: null,
          taxAmount: null,
        });
        await app.invoke('settle_invoice_payment', {
          invoiceId: bill.invoice.id,
          amount: i % 3 ? price : price / 2,
          paymentMode: 'Cash',
          referenceNumber: null,
          shortfallAction: i % 3 ? null : 'part_payment',
        });
        if (sourceType === 'IP' && i % 4 === 0) await discharge(app, sourceId);
      }
    }

    await page.reload();
    await openMenu(page, 'Reports', '/billing/reports');
    await chooseLastTwoMonths(page);
    await page.getByText(`Discharged in ${periodStart()}`).waitFor();
    await page.getByRole('button', { name: 'Generate PDF' }).and(page.locator(':enabled')).waitFor();
    assertPrintedWhole('Reception', await generatePdf(app, 'reception'), ['Sunrise Clinic', 'Admitted', 'Discharged']);
  } finally {
    await app.stop();
  }
});

/** Discharges the stay with a final summary. */
function discharge(app, admissionId) {
  return app.invoke('finalize_discharge_summary', {
    admissionId,
    diagnosis: 'Dengue fever',
    clinicalCourse: 'IV fluids for three days.',
    conditionAtDischarge: 'improved',
    conditionNote: null,
    medications: 'Paracetamol 500 mg',
    followUpInstructions: 'Review in a week',
    followUpDate: null,
    dischargingDoctor: 'Dr. Meera Rao',
    dischargeType: 'routine',
  });
}

/** Admits the patient to the general ward. */
function admit(app, patientId) {
  return app.invoke('admit_patient', { patientId, ward: 'General', bedNumber: '12A', admittingDoctor: 'Dr. Meera Rao', reason: 'Dengue fever' });
}

test('Generate PDF prints the lab, X-ray and USG report whole', skipUnlessBinary(), async () => {
  const app = await openInstallation(['lab']);
  try {
    const { page } = app;
    const patient = await app.invoke('save_patient', {
      id: null,
      name: 'Meera Nair',
      legalName: null,
      phone: '9840012345',
      abhaId: null,
      age: 34,
      sex: 'F',
      address: null,
    });
    // Every test of the catalogues ordered on a day of the period: long tables of tests by name.
    const days = daysSinceLastMonth();
    const order = (command, templateIds, k) =>
      app.invoke(command, { patientId: patient.id, doctorName: 'Dr. Rao', printMrn: null, orderDate: days[k % days.length], templateIds });
    const lab = await app.invoke('list_lab_templates', {});
    for (const [k, t] of lab.entries()) await order('order_lab_reports', [t.id], k);
    for (const [command, list] of [
      ['order_xray_tests', 'list_xray_templates'],
      ['order_usg_tests', 'list_usg_templates'],
    ]) {
      for (const [k, t] of (await app.invoke(list, {})).entries()) await order(command, [t.id], k);
    }

    await openMenu(page, 'Admin Reports', '/lab/reports');
    await chooseLastTwoMonths(page);
    // Lab, X-ray and USG, each over the chosen period.
    await page.getByText(`Conducted in ${periodStart()}`).nth(2).waitFor();
    await page.getByRole('button', { name: 'Generate PDF' }).and(page.locator(':enabled')).waitFor();
    const last = await page.locator('.report-table').last().locator('tbody tr').last().innerText();
    assertPrintedWhole('Lab', await generatePdf(app, 'lab'), [lab.at(-1).name, last.split('\t')[0]]);
  } finally {
    await app.stop();
  }
});

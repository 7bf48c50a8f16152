// Names in Indian scripts on a computer without Indian system fonts (this one, and CI): the
// patients list and a printed bill draw Tamil and Devanagari names from the fonts shipped with
// the interface, and a clinic that writes only English downloads none of them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startApp } from './lib/app.mjs';
import { openConsultationPrintPreview, openInstallation, openMenu } from './lib/ui.mjs';
import { skipUnlessBinary } from './lib/skip.mjs';

const TAMIL = 'முருகன் செல்வம்';
const HINDI = 'अनीता शर्मा';

/** The fonts that drew the text of the first element matching the selector (Chrome's answer). */
async function fontsOf(page, cdp, selector, text) {
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
  for (const nodeId of nodeIds) {
    const { outerHTML } = await cdp.send('DOM.getOuterHTML', { nodeId });
    if (!outerHTML.includes(text)) continue;
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts;
  }
  throw new Error(`no ${selector} holds ${text}`);
}

/** Asserts that every glyph of the script was drawn by the bundled family, none by a fallback. */
function assertBundled(fonts, family, where) {
  const used = fonts.map((f) => `${f.familyName}${f.isCustomFont ? ' (web font)' : ''} x${f.glyphCount}`).join(', ');
  // Chrome names the face drawn, such as "Noto Sans Tamil SemiBold".
  const bundled = fonts.find((f) => f.familyName.startsWith(family) && f.isCustomFont);
  assert.ok(bundled && bundled.glyphCount > 0, `${where}: expected glyphs from the bundled ${family}, got ${used}`);
  // Latin letters and digits of the same element may come from Inter; nothing may come from a
  // system font (a box or another face drawn in place of the missing script).
  const foreign = fonts.filter((f) => !f.isCustomFont);
  assert.deepEqual(foreign, [], `${where}: a system font drew part of the text: ${used}`);
}

async function registerPatient(app, name, phone) {
  return app.invoke('save_patient', {
    id: null,
    name,
    legalName: name,
    phone,
    abhaId: null,
    age: 40,
    sex: 'F',
    address: null,
  });
}

test('Tamil and Devanagari names render in the bundled fonts on the list and on a printed bill', skipUnlessBinary(), async () => {
  const app = await openInstallation(['reception']);
  try {
    const { page } = app;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');

    const murugan = await registerPatient(app, TAMIL, '98400 11111');
    await registerPatient(app, HINDI, '98400 22222');
    await registerPatient(app, 'Asha Rao', '98400 33333');

    await openMenu(page, 'Patients', '/patients');
    await page.locator('.patient-row__name', { hasText: TAMIL }).waitFor();
    await page.locator('.patient-row__name', { hasText: HINDI }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await app.screenshot('indian-scripts-patients');

    assertBundled(await fontsOf(page, cdp, '.patient-row__name', TAMIL), 'Noto Sans Tamil', 'patients list');
    assertBundled(await fontsOf(page, cdp, '.patient-row__name', HINDI), 'Noto Sans Devanagari', 'patients list');
    // A Latin name stays in Inter.
    const latin = await fontsOf(page, cdp, '.patient-row__name', 'Asha Rao');
    assert.ok(
      latin.every((f) => f.familyName.startsWith('Inter') && f.isCustomFont),
      JSON.stringify(latin),
    );

    // A bill for the Tamil patient, printed: the preview and the sheet the printer gets.
    await openConsultationPrintPreview(app, murugan.id);
    const preview = page.locator('.pos-bill-screen-only');
    await preview.getByText(TAMIL, { exact: false }).first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    await app.screenshot('indian-scripts-print-preview');
    assertBundled(
      await fontsOf(page, cdp, '.pos-bill-screen-only .pos-bill-sheet *', TAMIL),
      'Noto Sans Tamil',
      'print preview',
    );

    // As printed: print media shows only the print copies.
    await page.emulateMedia({ media: 'print' });
    await page.evaluate(() => document.fonts.ready);
    assertBundled(
      await fontsOf(page, cdp, '.pos-bill-print-only .pos-bill-sheet *', TAMIL),
      'Noto Sans Tamil',
      'printed bill',
    );
    await page.emulateMedia({ media: 'screen' });
  } finally {
    await app.stop();
  }
});

test('an English-only clinic downloads no Indian-script font', skipUnlessBinary(), async () => {
  const app = await startApp({ navigate: false });
  try {
    const { page } = app;
    await app.invoke('setup_installation_modules', { modules: ['reception'] });
    await registerPatient(app, 'Asha Rao', '98400 33333');
    const fonts = [];
    page.on('request', (req) => {
      if (req.url().endsWith('.woff2')) fonts.push(new URL(req.url()).pathname.split('/').pop());
    });
    await page.goto(app.url);
    await openMenu(page, 'Patients', '/patients');
    await page.locator('.patient-row__name', { hasText: 'Asha Rao' }).waitFor();
    await openMenu(page, 'Billing', '/billing');
    await page.getByRole('heading', { name: 'Reception Billing' }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    assert.ok(fonts.length > 0, 'Inter is fetched');
    assert.deepEqual(
      fonts.filter((f) => !f.startsWith('inter-')),
      [],
    );
  } finally {
    await app.stop();
  }
});

import { openInstallation, openMenu } from './lib/ui.mjs';
import { addProduct, receiptLine, receiveStock } from './lib/stock.mjs';
const app = await openInstallation(['pharmacy']);
const { page } = app;
try {
  const para = await addProduct(app, { name: 'Paracetamol 500mg' });
  await receiveStock(app, { invoiceNumber: 'INV-LAST', totalAmount: 200, items: [receiptLine(para.id, 'OLD-1', '2028-03-31', 10, { purchasePrice: 20, mrp: 30, salePrice: 28 })] });
  await openMenu(page, 'Purchases / GRN', '/purchases/new');
  await page.getByLabel('Line 1 expiry').fill('2028-06-30');
  const act = () => page.evaluate(() => { const a = document.activeElement; return `${a?.tagName} ${a?.getAttribute('aria-label')} value=${a?.value}`; });
  await page.getByLabel('Line 1 product', { exact: true }).click();
  await page.keyboard.type('Paracetamol', { delay: 150 });
  await new Promise(r => setTimeout(r, 150));
  await page.keyboard.press('Tab');
  console.log('after tab', await act());
  await new Promise(r => setTimeout(r, 150));
  await page.keyboard.type('B', { delay: 150 });
  console.log('after B', await act());
  await page.keyboard.type('1', { delay: 150 });
  console.log('after 1', await act());
  await new Promise(r => setTimeout(r, 500));
  console.log('later', await act());
  console.log(app.consoleLines.join('\n'));
} finally { await app.stop(); }

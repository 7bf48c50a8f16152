// Stock for the tests' pharmacies: one batch of a new catalogue product, as a goods receipt
// leaves it (written straight into the file, as no receipt's own checks are what a test is about).
import { runSql } from '../../e2e/lib/app.mjs';

/**
 * Catalogues `name` on `app` and stocks `quantity` units of it in batch `batchNumber` (bought at
 * 30, MRP 60, sold at 50) on a receipt of `totalAmount`; answers the batch's id.
 */
export async function stockBatch(
  app,
  { name, batchNumber, quantity = 100, expiryDate = '2028-06-30', drugSchedule = null, totalAmount = 3000 },
) {
  const product = await app.invoke('save_product_catalog', {
    name, gstPercent: 12, unitsPerPack: 1, minimumStock: 0, isNarcotic: false, drugSchedule,
  });
  runSql(
    app.dbPath,
    `INSERT INTO purchases (id, grn_number, invoice_number, invoice_date, total_amount) VALUES ('pur-1', 'GRN/1', 'INV-1', date('now'), ${totalAmount});
     INSERT INTO purchase_items (id, purchase_id, line_number, product_id, batch_number, expiry_date, quantity, current_quantity, purchase_price, mrp, sale_price)
     VALUES ('batch-1', 'pur-1', 1, '${product.id}', '${batchNumber}', '${expiryDate}', ${quantity}, ${quantity}, 30, 60, 50);`,
  );
  return 'batch-1';
}

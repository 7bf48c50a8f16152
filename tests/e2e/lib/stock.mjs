// A pharmacy's stock set up through the commands, for tests whose subject is selling it.

/** A catalogue product: a 12 % GST tablet of one unit a pack unless `fields` says otherwise. */
export function addProduct(app, fields) {
  return app.invoke('save_product_catalog', {
    itemType: 'Tablet',
    manufacturerName: 'Cipla',
    gstPercent: 12,
    unitsPerPack: 1,
    minimumStock: 0,
    isNarcotic: false,
    ...fields,
  });
}

/** One received line: bought at 30, sold at 50, MRP 60, 12 % GST unless `prices` says otherwise. */
export function receiptLine(productId, batchNumber, expiryDate, quantity, prices = {}) {
  return {
    productId,
    batchNumber,
    expiryDate,
    manufactureDate: null,
    quantity,
    freeQuantity: 0,
    purchasePrice: 30,
    mrp: 60,
    salePrice: 50,
    gstPercent: 12,
    supplierDiscountPercentage: 0,
    ...prices,
  };
}

/** A goods receipt without a supplier, dated 10 March 2026. */
export function receiveStock(app, { invoiceNumber, totalAmount, items, supplierId = null, date = '2026-03-10' }) {
  return app.invoke('save_purchase', {
    supplierId,
    invoiceNumber,
    invoiceDate: date,
    receivedDate: date,
    notes: null,
    totalAmount,
    discount: 0,
    taxAmount: 0,
    items,
    organizationId: 'single-org',
    facilityId: 'main-facility',
    createdBy: 'single-user',
  });
}

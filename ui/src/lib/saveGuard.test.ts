// Every form with a list whose key can wait for its answer (a patient, a doctor, a product, a
// suggestion, a list still being read) guards its save through the one guard, so a save asked for
// while such a key waits is made once the key has taken its row: a new form with such a list must
// be named here, with the file that guards its save, or as a list that saves nothing.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob('../pages/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;

/** The pieces that are lists themselves (they take keys; the forms that use them save). */
const LIST_PIECES = new Set(['billing/LineItemEditor.tsx', 'purchases/SupplierPicker.tsx']);

/** A file with such a list, and the file whose save guard holds the form's saves. */
const FORMS: Record<string, string> = {
  'reception/OpRegistrationPage.tsx': 'reception/OpRegistrationPage.tsx',
  'reception/IpAdmissionsPage.tsx': 'reception/IpAdmissionsPage.tsx',
  'lab/DiagnosticOrderForm.tsx': 'lab/DiagnosticOrderForm.tsx',
  'billing/BillForm.tsx': 'billing/useBillingPage.ts',
  'pos/PosBillPanel.tsx': 'pos/usePosPage.ts',
  'pos/useProductSearch.ts': 'pos/usePosPage.ts',
  'purchases/GrnInvoiceCard.tsx': 'purchases/useGrnPage.ts',
  'purchases/useGrnPage.ts': 'purchases/useGrnPage.ts',
  'purchases/GrnLineRow.tsx': 'purchases/useGrnPage.ts',
  'purchases/ProductLookupPanel.tsx': 'purchases/useQuickProduct.ts',
  'supplierOrders/SupplierOrdersPage.tsx': 'supplierOrders/SupplierOrdersPage.tsx',
  'inventory/BatchCard.tsx': 'inventory/BatchCard.tsx',
};

/** Lists that only filter what a screen shows: nothing is saved from them. */
const FILTERS = new Set(['billing/InvoiceFilters.tsx', 'form25c/Form25cPage.tsx']);

/** Whether a source renders a list whose key can wait for its answer. */
function hasWaitingList(source: string): boolean {
  if (/<(PatientPicker|DoctorNamePicker|LineItemEditor|SupplierPicker)\b|useTypedList</.test(source)) return true;
  return [...source.matchAll(/<Combobox\b([\s\S]*?)\/>/g)].some((m) => /\bloading=/.test(m[1]));
}

const name = (path: string) => path.replace('../pages/', '');

describe('every form with a list keeps its save waiting while a list key waits', () => {
  const withLists = Object.keys(sources)
    .filter((path) => !path.includes('.test.') && hasWaitingList(sources[path]))
    .map(name);

  it('names each file with such a list as a form, a filter or a list', () => {
    const unnamed = withLists.filter((file) => !(file in FORMS) && !FILTERS.has(file) && !LIST_PIECES.has(file));
    expect(unnamed).toEqual([]);
  });

  it.each(Object.entries(FORMS))('%s saves through the guard of %s', (file, guardFile) => {
    expect(withLists).toContain(file);
    const guard = sources[`../pages/${guardFile}`];
    expect(guard).toMatch(/useSaveGuard\(/);
    // Its saves are asked for through the guard, and the guard's element holds the form.
    expect(guard).toMatch(/\.request\(/);
  });
});

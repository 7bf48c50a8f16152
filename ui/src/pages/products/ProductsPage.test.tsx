import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ProductCatalogRow } from '../../lib/commands/pharmacyCatalog';

// Every list request waits until the test answers it, so answers can arrive out of order.
const pending: Array<{ search: unknown; answer: (rows: ProductCatalogRow[]) => void }> = [];

vi.mock('../../lib/invoke', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../lib/invoke')>();
  return {
    ...original,
    invokeCommand: (name: string, args: Record<string, unknown> = {}) => {
      if (name !== 'list_products_catalog') return Promise.reject(`Command ${name} not found`);
      return new Promise((resolve) => pending.push({ search: args.search, answer: resolve }));
    },
  };
});

const { ProductsPage } = await import('./ProductsPage');

const product = (name: string, currentStock = 5): ProductCatalogRow => ({
  id: name,
  name,
  itemType: null,
  manufacturerName: null,
  gstPercent: 0,
  unitsPerPack: 1,
  hsnCode: null,
  minimumStock: 0,
  reorderQuantity: null,
  drugSchedule: null,
  isNarcotic: false,
  classificationName: null,
  moleculeName: null,
  compositionStrength: null,
  updatedAt: '2026-01-05T10:00:00.000Z',
  currentStock,
});

afterEach(() => {
  cleanup();
  pending.length = 0;
});

describe('ProductsPage search', () => {
  it('shows only the answer to the latest search, whatever order the answers come in', async () => {
    render(<ProductsPage />);
    const search = screen.getByLabelText('Search products');
    fireEvent.change(search, { target: { value: 'pa' } });
    fireEvent.change(search, { target: { value: 'para' } });
    expect(pending.map((p) => p.search)).toEqual([null, 'pa', 'para']);

    await act(async () => pending[2].answer([product('Paracip')]));
    await act(async () => pending[1].answer([product('Pantop'), product('Paracip')]));
    await act(async () => pending[0].answer([product('Azee'), product('Pantop'), product('Paracip')]));

    expect(screen.getAllByRole('button', { pressed: true }).map((b) => b.textContent)).toEqual([
      expect.stringContaining('Paracip'),
    ]);
    expect(screen.queryByText('Pantop')).toBeNull();
    expect(screen.getByText('1 products · 5 units in stock')).toBeTruthy();
  });

  it('draws the first rows of a large catalogue and says how many there are', async () => {
    render(<ProductsPage />);
    const rows = Array.from({ length: 250 }, (_, i) => product(`Product ${String(i).padStart(3, '0')}`, 2));
    await act(async () => pending[0].answer(rows));
    expect(document.querySelectorAll('.product-row')).toHaveLength(200);
    expect(
      screen.getByText('Showing the first 200 of 250 products. Type in the search to find the rest.'),
    ).toBeTruthy();
    expect(screen.getByText('250 products · 500 units in stock')).toBeTruthy();
  });
});

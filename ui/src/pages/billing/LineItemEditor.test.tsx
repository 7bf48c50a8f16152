import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { rupees } from '../../lib/money';
import { emptyLineItem, type EditableLine } from './lineItems';

// Each query's answer waits until the test gives it, so an answer can arrive after a choice.
const answers = new Map<string, (rows: unknown[]) => void>();

vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'list_billing_item_suggestions')
      return new Promise((resolve) => answers.set(args.query as string, resolve));
    return Promise.reject(`Command ${name} not found`);
  },
}));

const { LineItemEditor } = await import('./LineItemEditor');

function Editor() {
  const [lines, setLines] = useState<EditableLine[]>([emptyLineItem()]);
  return <LineItemEditor lines={lines} onChange={setLines} />;
}

const dressing = [{ description: 'Dressing, large', unitPrice: rupees(175.5) }];

async function answer(query: string) {
  await vi.waitFor(() => expect(answers.has(query)).toBe(true));
  await act(async () => answers.get(query)!(dressing));
}

afterEach(() => {
  cleanup();
  answers.clear();
});

describe('LineItemEditor', () => {
  it('keeps the list closed over the item chosen when the answer to the text typed before it comes late', async () => {
    render(<Editor />);
    const description = screen.getByLabelText('Description') as HTMLInputElement;
    fireEvent.change(description, { target: { value: 'Dre' } });
    await answer('Dre');
    expect(screen.getByRole('listbox', { name: 'Item suggestions' })).toBeTruthy();

    // One more key, and Enter on the list still shown before its answer comes.
    fireEvent.change(description, { target: { value: 'Dres' } });
    await vi.waitFor(() => expect(answers.has('Dres')).toBe(true));
    fireEvent.keyDown(description, { key: 'Enter' });
    expect(description.value).toBe('Dressing, large');
    expect(screen.queryByRole('listbox', { name: 'Item suggestions' })).toBeNull();

    await act(async () => answers.get('Dres')!(dressing));
    expect(screen.queryByRole('listbox', { name: 'Item suggestions' })).toBeNull();
    expect((screen.getByLabelText('Unit price') as HTMLInputElement).value).toBe('175.5');
  });
});

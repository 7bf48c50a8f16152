import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { rupees } from '../../lib/money';
import { emptyLineItem, type EditableLine } from './lineItems';
import { focusField } from '../../lib/focusField';

// Each query's answer waits until the test gives it, so an answer can arrive after a key.
const answers = new Map<string, { resolve: (rows: unknown[]) => void; reject: (err: unknown) => void }>();

vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'list_billing_item_suggestions')
      return new Promise((resolve, reject) => answers.set(args.query as string, { resolve, reject }));
    return Promise.reject(`Command ${name} not found`);
  },
}));

const { LineItemEditor } = await import('./LineItemEditor');

function Editor() {
  const [lines, setLines] = useState<EditableLine[]>([emptyLineItem()]);
  return <LineItemEditor lines={lines} onChange={setLines} />;
}

/** Whether the description shows that a key waits for its suggestions. */
const waiting = () => String(description().getAttribute('aria-busy') === 'true');

const consultation = [{ description: 'Consultation - Dr Iyer', unitPrice: rupees(700) }];
const dressing = [{ description: 'Dressing - small', unitPrice: rupees(150) }];

async function asked(query: string) {
  await vi.waitFor(() => expect(answers.has(query)).toBe(true));
}
async function answer(query: string, rows: unknown[]) {
  await asked(query);
  await act(async () => answers.get(query)!.resolve(rows));
}

const description = () => screen.getByLabelText('Description') as HTMLInputElement;
const price = () => (screen.getByLabelText('Unit price') as HTMLInputElement).value;
const list = () => screen.queryByRole('listbox', { name: 'Item suggestions' });

/** "Dr" answered with a consultation; then "Dressing - sm" typed over it. */
async function typedOverAnEarlierAnswer() {
  render(<Editor />);
  fireEvent.change(description(), { target: { value: 'Dr' } });
  await answer('Dr', consultation);
  expect(list()?.textContent).toContain('Consultation - Dr Iyer');
  fireEvent.change(description(), { target: { value: 'Dressing - sm' } });
  // The earlier answer's row does not stand for the text typed: it is not listed.
  expect(list()).toBeNull();
}

afterEach(() => {
  cleanup();
  answers.clear();
});

describe('LineItemEditor', () => {
  it.each(['Enter', 'Tab'])(
    '%s pressed before the answer to the text typed waits for it and takes its row, never the earlier one',
    async (key) => {
      await typedOverAnEarlierAnswer();
      fireEvent.keyDown(description(), { key });
      expect(description().value).toBe('Dressing - sm');
      expect(price()).toBe('0');
      expect(waiting()).toBe('true');

      await answer('Dressing - sm', dressing);
      expect(description().value).toBe('Dressing - small');
      expect(price()).toBe('150');
      expect(list()).toBeNull();
      expect(waiting()).toBe('false');
    },
  );

  it('a late answer to a text typed before the key neither takes a row nor opens the list over the one taken', async () => {
    await typedOverAnEarlierAnswer();
    await asked('Dressing - sm');
    fireEvent.change(description(), { target: { value: 'Dressing - sma' } });
    fireEvent.keyDown(description(), { key: 'Enter' });
    await act(async () => answers.get('Dressing - sm')!.resolve(consultation));
    expect(price()).toBe('0');

    await answer('Dressing - sma', dressing);
    expect(description().value).toBe('Dressing - small');
    expect(price()).toBe('150');
    expect(list()).toBeNull();
  });

  it('Enter moves on to the price at once, whether the answer is in or not; the entry taken late keeps the price typed', async () => {
    const unitPrice = () => screen.getByLabelText('Unit price') as HTMLInputElement;
    // The answer in: Enter takes the entry and moves on, to the price it filled.
    render(<Editor />);
    fireEvent.change(description(), { target: { value: 'Dressing - sm' } });
    await answer('Dressing - sm', dressing);
    fireEvent.keyDown(description(), { key: 'Enter' });
    expect(description().value).toBe('Dressing - small');
    expect(document.activeElement).toBe(unitPrice());
    expect(price()).toBe('150');
    cleanup();
    answers.clear();

    // Before it: the same move, and the price typed there is the line's.
    await typedOverAnEarlierAnswer();
    fireEvent.keyDown(description(), { key: 'Enter' });
    expect(document.activeElement).toBe(unitPrice());
    fireEvent.change(unitPrice(), { target: { value: '175' } });
    await answer('Dressing - sm', dressing);
    expect(description().value).toBe('Dressing - small');
    expect(price()).toBe('175');
    expect(document.activeElement).toBe(unitPrice());
  });

  it('a text that finds nothing keeps its description and says nothing; a failed search says why while the description holds its text', async () => {
    await typedOverAnEarlierAnswer();
    fireEvent.keyDown(description(), { key: 'Enter' });
    expect(document.activeElement).toBe(screen.getByLabelText('Unit price'));
    fireEvent.change(screen.getByLabelText('Unit price'), { target: { value: '500' } });
    await answer('Dressing - sm', []);
    expect(description().value).toBe('Dressing - sm');
    expect(price()).toBe('500');
    expect(screen.queryByRole('alert')).toBeNull();

    description().focus();
    fireEvent.change(description(), { target: { value: 'Dressing - large' } });
    fireEvent.keyDown(description(), { key: 'Enter' });
    await asked('Dressing - large');
    const restoring = 'A backup is being restored into the database. Try again once the restore has finished.';
    await act(async () => answers.get('Dressing - large')!.reject(restoring));
    expect(screen.getByRole('alert').textContent).toBe(restoring);
    expect(description().value).toBe('Dressing - large');
    // Typed on, the description holds another text: the words about the one before go.
    description().focus();
    fireEvent.change(description(), { target: { value: 'Dressing - large 2' } });
    expect(screen.queryByText(restoring)).toBeNull();
  });

  it('a price typed while a Tab waits stays; the entry gives the description', async () => {
    await typedOverAnEarlierAnswer();
    fireEvent.keyDown(description(), { key: 'Tab' });
    fireEvent.change(screen.getByLabelText('Unit price'), { target: { value: '120' } });
    await answer('Dressing - sm', dressing);
    expect(description().value).toBe('Dressing - small');
    expect(price()).toBe('120');
  });

  it("a Tab's entry taken late fills the price the focus went to, selected again; a field typed into meanwhile is left as typed", async () => {
    const quantity = () => screen.getAllByLabelText('Quantity')[0] as HTMLInputElement;
    const unitPrice = () => screen.getByLabelText('Unit price') as HTMLInputElement;
    await typedOverAnEarlierAnswer();
    fireEvent.keyDown(description(), { key: 'Tab' });
    // The browser's Tab: the focus on the price, selected.
    focusField(unitPrice());
    const selected = vi.spyOn(HTMLInputElement.prototype, 'select');
    await answer('Dressing - sm', dressing);
    expect(price()).toBe('150');
    expect(document.activeElement).toBe(unitPrice());
    // Selected again: the key typed next replaces what the entry filled, as it would the price
    // the Tab met.
    expect(selected.mock.contexts).toContain(unitPrice());
    selected.mockRestore();

    const added = screen.getByRole('button', { name: 'Add line item' });
    fireEvent.click(added);
    const second = () => screen.getAllByLabelText('Description')[1] as HTMLInputElement;
    fireEvent.change(second(), { target: { value: 'Dressing - sma' } });
    fireEvent.keyDown(second(), { key: 'Tab' });
    const secondQty = () => screen.getAllByLabelText('Quantity')[1] as HTMLInputElement;
    secondQty().focus();
    fireEvent.change(secondQty(), { target: { value: '3' } });
    await answer('Dressing - sma', dressing);
    await vi.waitFor(() => expect(second().value).toBe('Dressing - small'));
    expect(secondQty().value).toBe('3');
    expect(document.activeElement).toBe(secondQty());
    expect(quantity().value).toBe('1');
    expect((screen.getAllByLabelText('Unit price')[1] as HTMLInputElement).value).toBe('150');
  });
});

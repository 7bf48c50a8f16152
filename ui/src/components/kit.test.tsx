import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Combobox } from './Combobox';
import { KEY_WAIT_MS } from '../lib/useKeyQueue';
import { NOTHING_CHOSEN } from '../lib/useTypedList';
import { SlideToConfirm } from './SlideToConfirm';

afterEach(cleanup);

const options = [
  { id: 'p', name: 'Paracetamol' },
  { id: 'a', name: 'Aceclofenac Paracetamol' },
  { id: 'm', name: 'Amoxicillin' },
];

function openCombobox(props: Partial<Parameters<typeof Combobox>[0]> = {}) {
  const onChange = vi.fn();
  const onCreate = vi.fn();
  render(<Combobox options={options} value={null} onChange={onChange} onCreate={onCreate} {...props} />);
  fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
  const input = screen.getByRole('combobox').querySelector('input')!;
  return { onChange, onCreate, input };
}

describe('Combobox keys', () => {
  it.each([
    // typed query, keys, chosen id
    ['para', ['Enter'], 'p'],
    ['para', ['ArrowDown', 'Enter'], 'a'],
    ['', ['ArrowUp', 'Enter'], 'm'],
    ['', ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Enter'], 'p'],
    ['amox', ['Tab'], 'm'],
  ])('%j then %j chooses %s', (query, keys, chosen) => {
    const { onChange, input } = openCombobox();
    if (query) fireEvent.change(input, { target: { value: query } });
    for (const key of keys) fireEvent.keyDown(input, { key });
    expect(onChange).toHaveBeenCalledWith(chosen);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('Tab leaves the focus on the field, so the browser moves it on to the next control', () => {
    const { input } = openCombobox();
    input.focus();
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(document.activeElement).toBe(screen.getByRole('combobox'));
  });

  it('Enter with no match creates with the trimmed query; Escape closes without change', () => {
    const { onChange, onCreate, input } = openCombobox();
    fireEvent.change(input, { target: { value: '  Syrup ' } });
    expect(screen.getByText('Create a new item type below')).toBeTruthy();
    expect(screen.getByText('Add "Syrup"')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onCreate).toHaveBeenCalledWith('Syrup');
    cleanup();

    const second = openCombobox();
    fireEvent.change(second.input, { target: { value: 'amoxicillin' } });
    expect(screen.queryByText(/^Add "/)).toBeNull();
    fireEvent.keyDown(second.input, { key: 'Escape' });
    expect(second.onChange).not.toHaveBeenCalled();
    expect(onChange).not.toHaveBeenCalled();
  });

  it('a printable key on the closed field opens the list filtered by it, and typing goes on from there', () => {
    const onChange = vi.fn();
    render(<Combobox options={options} value={null} onChange={onChange} />);
    const field = screen.getByRole('combobox');
    field.focus();
    fireEvent.keyDown(field, { key: 'A' });
    const input = field.querySelector('input')!;
    expect(input.value).toBe('A');
    expect(document.activeElement).toBe(input);
    expect(input.selectionStart).toBe(1);
    // "A" is in every name; Amoxicillin starts with it.
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([
      'Aceclofenac Paracetamol',
      'Amoxicillin',
      'Paracetamol',
    ]);
    fireEvent.change(input, { target: { value: 'Am' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('m');
  });

  it.each([[{ key: 'a', ctrlKey: true }], [{ key: 'Shift' }], [{ key: 'F2' }]])(
    '%j on the closed field opens nothing',
    (key) => {
      render(<Combobox options={options} value={null} onChange={vi.fn()} />);
      fireEvent.keyDown(screen.getByRole('combobox'), key);
      expect(screen.queryByRole('listbox')).toBeNull();
    },
  );

  it('without a create callback an empty result reads "No matches"', () => {
    const { input } = openCombobox({ onCreate: undefined });
    fireEvent.change(input, { target: { value: 'zzz' } });
    expect(screen.getByText('No matches')).toBeTruthy();
  });
});

describe('Combobox: opening is no choice', () => {
  const openWith = (how: string, value: string | null) => {
    const onChange = vi.fn();
    const onCreate = vi.fn();
    render(<Combobox options={options} value={value} onChange={onChange} onCreate={onCreate} />);
    const field = screen.getByRole('combobox');
    if (how === 'click') fireEvent.click(field);
    else fireEvent.keyDown(field, { key: how });
    const input = field.querySelector('input')!;
    return { onChange, onCreate, input };
  };
  const activeRow = () => document.querySelector('.k-combo-list__row--active')?.textContent;

  it.each([
    // how it is opened, the value chosen before
    ['click', 'm'],
    ['Enter', 'm'],
    [' ', 'm'],
    ['ArrowDown', 'm'],
    ['click', null],
    ['Enter', null],
  ])('opened by %j over %j: Tab with nothing typed leaves the value and adds nothing', (how, value) => {
    const { onChange, onCreate, input } = openWith(how, value);
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(onChange).not.toHaveBeenCalled();
    expect(onCreate).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('the open list highlights the row chosen, so Enter keeps it; arrows then Tab or Enter still choose', () => {
    const first = openWith('click', 'm');
    expect(activeRow()).toBe('Amoxicillin');
    fireEvent.keyDown(first.input, { key: 'Enter' });
    expect(first.onChange).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(screen.getByRole('combobox').textContent).toContain('Amoxicillin');
    cleanup();

    const second = openWith('click', 'm');
    fireEvent.keyDown(second.input, { key: 'ArrowDown' });
    expect(activeRow()).toBe('Paracetamol');
    fireEvent.keyDown(second.input, { key: 'Tab' });
    expect(second.onChange).toHaveBeenCalledWith('p');
    cleanup();

    const third = openWith('click', 'a');
    fireEvent.keyDown(third.input, { key: 'ArrowUp' });
    fireEvent.keyDown(third.input, { key: 'Enter' });
    expect(third.onChange).toHaveBeenCalledWith('p');
  });

  it('a text typed and erased again is nothing typed: Tab leaves the value', () => {
    const { onChange, input } = openWith('click', 'a');
    fireEvent.change(input, { target: { value: 'amox' } });
    fireEvent.change(input, { target: { value: '' } });
    expect(activeRow()).toBe('Aceclofenac Paracetamol');
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    [true, ['Meera Pillai']],
    [false, null],
  ])('Tab on a text no row matches, where the create row only takes the text (%s), takes it', (takes, created) => {
    const onChange = vi.fn();
    const onCreate = vi.fn();
    render(
      <Combobox
        options={options}
        value="p"
        onChange={onChange}
        onCreate={onCreate}
        createLabel="Use"
        createTakesText={takes}
      />,
    );
    fireEvent.click(screen.getByRole('combobox'));
    const input = screen.getByRole('combobox').querySelector('input')!;
    fireEvent.change(input, { target: { value: ' Meera Pillai ' } });
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(onChange).not.toHaveBeenCalled();
    if (created) expect(onCreate).toHaveBeenCalledWith(...created);
    else expect(onCreate).not.toHaveBeenCalled();
  });
});

describe('Combobox: a list still being read', () => {
  it.each([
    // typed query, keys pressed before the options come, chosen id
    ['amox', ['Enter'], 'm'],
    ['', ['ArrowDown', 'ArrowDown', 'Enter'], 'm'],
    // The first row is highlighted once they come, as on a list opened with its rows.
    ['', ['Enter'], 'p'],
  ])('%j then %j waits for the options and chooses %s', async (query, keys, chosen) => {
    const onChange = vi.fn();
    const { rerender } = render(<Combobox options={[]} value={null} onChange={onChange} loading />);
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    const input = screen.getByRole('combobox').querySelector('input')!;
    if (query) fireEvent.change(input, { target: { value: query } });
    for (const key of keys) fireEvent.keyDown(input, { key });
    expect(onChange).not.toHaveBeenCalled();
    rerender(<Combobox options={options} value={null} onChange={onChange} loading={false} />);
    // The keys pressed behind the first act after it, in the order pressed.
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(chosen));
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe('Combobox: keys that wait for a list still being read', () => {
  const doctors = [
    { id: 'asha', name: 'Asha Rao' },
    { id: 'zaheer', name: 'Zaheer Rao' },
  ];

  /** A picker whose list is still being read, opened with `typed` typed; a field after it. */
  function typedWhileRead(typed: string) {
    const onChange = vi.fn();
    const picker = (props: { options: typeof doctors; loading: boolean }) => (
      <>
        <Combobox {...props} value={null} onChange={onChange} ariaLabel="Doctor" />
        <input aria-label="Department" defaultValue="General" />
        <button type="button">Elsewhere</button>
      </>
    );
    const { rerender } = render(picker({ options: [], loading: true }));
    const field = screen.getByRole('combobox', { name: 'Doctor' });
    field.focus();
    fireEvent.keyDown(field, { key: 'Enter' });
    const input = field.querySelector('input')!;
    fireEvent.change(input, { target: { value: typed } });
    const read = () => rerender(picker({ options: doctors, loading: false }));
    return { onChange, field, input, read };
  }

  it('a Tab keeps its text in the field, waiting, and chooses from the text once the list is read', async () => {
    const { onChange, field, input, read } = typedWhileRead('zah');
    fireEvent.keyDown(input, { key: 'Tab' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(field.textContent).toContain('zah');
    expect(field.getAttribute('aria-busy')).toBe('true');
    read();
    await waitFor(() => expect(onChange).toHaveBeenCalledWith('zaheer'));
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(field.getAttribute('aria-busy')).toBeNull();
  });

  it("a waiting Enter closes the list at once; the keys after it are the browser's, where it puts them", async () => {
    const { onChange, field, input, read } = typedWhileRead('zah');
    fireEvent.keyDown(input, { key: 'Enter' });
    // The list is closed and the focus on the field, as a choice leaves them; the text waits there.
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(field);
    expect(field.textContent).toContain('zah');
    // Tab and the department typed: taken by the browser at once, nothing held back.
    const department = screen.getByLabelText('Department') as HTMLInputElement;
    department.focus();
    fireEvent.change(department, { target: { value: 'Card' } });
    expect(department.value).toBe('Card');
    expect(onChange).not.toHaveBeenCalled();
    read();
    await waitFor(() => expect(onChange).toHaveBeenCalledWith('zaheer'));
    expect(document.activeElement).toBe(department);
    expect(department.value).toBe('Card');
    expect(field.getAttribute('aria-busy')).toBeNull();
  });

  it('a click on the field drops a waiting Enter and says so, the text typed kept to type on from', async () => {
    const { onChange, field, input, read } = typedWhileRead('zah');
    fireEvent.keyDown(input, { key: 'Enter' });
    fireEvent.mouseDown(field);
    fireEvent.click(field);
    expect(screen.getByRole('alert').textContent).toBe(NOTHING_CHOSEN);
    expect(field.querySelector('input')!.value).toBe('zah');
    read();
    await waitFor(() => expect(screen.getByRole('option', { name: 'Zaheer Rao' })).toBeTruthy());
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    ['Escape on the field', 'Nothing chosen for "zah": Escape came before the answer.'],
    ['no answer in time', 'Nothing chosen for "zah": no answer came in time. Choose again.'],
  ])('a waiting Enter that takes nothing (%s) says so under the field', async (how, said) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'Date'] });
    try {
      const { onChange, field, input } = typedWhileRead('zah');
      fireEvent.keyDown(input, { key: 'Enter' });
      if (how.startsWith('Escape')) fireEvent.keyDown(field, { key: 'Escape' });
      else act(() => void vi.advanceTimersByTime(KEY_WAIT_MS + 10));
      expect(screen.getByRole('alert').textContent).toBe(said);
      expect(field.getAttribute('aria-busy')).toBeNull();
      expect(onChange).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a click elsewhere lets a waiting Enter choose late, the focus left where the click put it', async () => {
    const { onChange, field, input, read } = typedWhileRead('zah');
    fireEvent.keyDown(input, { key: 'Enter' });
    const elsewhere = screen.getByRole('button', { name: 'Elsewhere' });
    fireEvent.mouseDown(elsewhere);
    elsewhere.focus();
    // The list closes; the text the key waits on stays in the field.
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(field.textContent).toContain('zah');
    read();
    await waitFor(() => expect(onChange).toHaveBeenCalledWith('zaheer'));
    expect(document.activeElement).toBe(elsewhere);
  });
});

describe('SlideToConfirm keys', () => {
  it.each([['Enter'], [' ']])('%j on the track confirms once', (key) => {
    const onConfirm = vi.fn();
    render(<SlideToConfirm onConfirm={onConfirm} label="Slide to void" />);
    const slider = screen.getByRole('slider', { name: 'Slide to void' });
    fireEvent.keyDown(slider, { key });
    fireEvent.keyDown(slider, { key });
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(slider.getAttribute('aria-valuenow')).toBe('100');
    expect(slider.textContent).toContain('Confirmed');
  });

  it('does nothing while disabled', () => {
    const onConfirm = vi.fn();
    render(<SlideToConfirm onConfirm={onConfirm} disabled />);
    const slider = screen.getByRole('slider', { name: 'Slide to confirm' });
    expect(slider.getAttribute('tabindex')).toBe('-1');
    fireEvent.keyDown(slider, { key: 'Enter' });
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

describe('MrnOverrideField', () => {
  it('overrides on demand and returns to the record MRN when another record is chosen', async () => {
    const { MrnOverrideField } = await import('./MrnOverrideField');
    const onChange = vi.fn();
    const { rerender } = render(<MrnOverrideField id="mrn" patientMrn="P-000123" value="" onChange={onChange} />);
    expect(screen.getByText('P-000123')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Override' }));
    const input = screen.getByPlaceholderText('MRN from reception');
    expect(document.activeElement).toBe(input);
    expect(screen.getByText(/^Prints instead of P-000123\. Reception MRNs look like P-000123\./)).toBeTruthy();
    fireEvent.change(input, { target: { value: 'P-999' } });
    expect(onChange).toHaveBeenLastCalledWith('P-999');

    rerender(<MrnOverrideField id="mrn" patientMrn={null} value="P-999" onChange={onChange} />);
    expect(onChange).toHaveBeenLastCalledWith('');
    expect(screen.getByText('No MRN on this record')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Override' }));
    expect(screen.getByText(/^Prints instead of the record's MRN\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Override' })).toBeTruthy();
  });
});

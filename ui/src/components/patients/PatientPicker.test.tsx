import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import type { PatientRecord } from '../../lib/commands/patients';
import { PatientPicker } from './PatientPicker';
import type { PatientPickerVariant } from './patientForm';
import { usePatientSearch } from './usePatientSearch';

afterEach(() => {
  cleanup();
  delete window.__KALVIX_NATIVE__;
});

const patient = (id: string, name: string, mrn: string, phone: string): PatientRecord => ({
  id,
  name,
  legalName: name,
  mrn,
  phone,
  abhaId: null,
  age: null,
  sex: null,
  address: null,
  recordType: 'registered',
  updatedAt: '2026-01-05T10:00:00.000Z',
});

const lakshmi = patient('p1', 'Lakshmi Narayanan', 'P-000001', '9840000001');
const lakhan = patient('p2', 'Lakhan Singh', 'P-000002', '9840000002');
const ravi = patient('p3', 'Ravi Kumar', 'P-000300', '9841000300');
const rani = patient('p4', 'Rani Devi', 'P-000301', '9841000301');

/**
 * A bridge whose patient answers wait until the test gives them: list_patients by its search
 * text, get_patient by id. It records every search asked.
 */
function bridge() {
  const lists = new Map<string | null, { resolve: (value: unknown) => void; reject: (err: unknown) => void }>();
  const reads = new Map<string, (value: unknown) => void>();
  const searches: (string | null)[] = [];
  const readsAsked: string[] = [];
  const invoke = vi.fn((name: string, args: Record<string, unknown>) => {
    if (name === 'list_patients') {
      searches.push(args.search as string | null);
      return new Promise((resolve, reject) => lists.set(args.search as string | null, { resolve, reject }));
    }
    if (name === 'get_patient') {
      readsAsked.push(args.patientId as string);
      return new Promise((resolve) => reads.set(args.patientId as string, resolve));
    }
    return Promise.resolve(null);
  });
  window.__KALVIX_NATIVE__ = { invoke, host: vi.fn() };
  return {
    searches,
    reads: readsAsked,
    answer: async (search: string | null, found: PatientRecord[]) => {
      await waitFor(() => expect(lists.has(search)).toBe(true));
      const asked = lists.get(search)!;
      lists.delete(search);
      await act(async () => asked.resolve(found));
    },
    fail: async (search: string | null, text: string) => {
      await waitFor(() => expect(lists.has(search)).toBe(true));
      const asked = lists.get(search)!;
      lists.delete(search);
      await act(async () => asked.reject(text));
    },
    read: async (id: string, record: PatientRecord) => {
      await waitFor(() => expect(reads.has(id)).toBe(true));
      await act(async () => reads.get(id)!(record));
    },
  };
}

/** A screen with one picker; it shows the MRN of the patient chosen, as the point of sale does. */
function Desk({
  variant = 'registration',
  initial = null,
}: {
  variant?: PatientPickerVariant;
  initial?: string | null;
}) {
  const search = usePatientSearch();
  const [value, setValue] = useState<string | null>(initial);
  return (
    <>
      <PatientPicker variant={variant} search={search} value={value} onChange={setValue} ariaLabel="Patient" />
      <output aria-label="Chosen MRN">{value ? (search.byId.get(value)?.mrn ?? '') : ''}</output>
    </>
  );
}

const field = () => screen.getByRole('combobox', { name: 'Patient' });
const rows = () => screen.queryAllByRole('option').map((o) => o.textContent);

/** Types on the closed field, then the rest of `text` a key at a time. */
function typeKeys(text: string) {
  const f = field();
  let input = f.querySelector('input');
  if (!input) {
    f.focus();
    fireEvent.keyDown(f, { key: text[0] });
    input = f.querySelector('input')!;
    text = text.slice(1);
  }
  for (const key of text) fireEvent.change(input, { target: { value: input.value + key } });
  return input;
}

describe('PatientPicker', () => {
  it('asks the register only as the user types, once for a word typed quickly, and shows the latest answer', async () => {
    const b = bridge();
    render(<Desk />);
    // Opening the screen asks nothing.
    expect(b.searches).toEqual([]);

    const input = typeKeys('Lak');
    await b.answer('Lak', [lakshmi, lakhan]);
    expect(b.searches).toEqual(['Lak']);
    await waitFor(() =>
      expect(rows()).toEqual([
        'Lakshmi Narayanan · P-000001 · 9840000001',
        'Lakhan Singh · P-000002 · 9840000002',
        'New patient "Lak"',
      ]),
    );

    // A late answer to an earlier query never replaces the latest one.
    fireEvent.change(input, { target: { value: 'Laks' } });
    await waitFor(() => expect(b.searches).toEqual(['Lak', 'Laks']));
    fireEvent.change(input, { target: { value: 'Lak' } });
    await waitFor(() => expect(b.searches).toEqual(['Lak', 'Laks', 'Lak']));
    await b.answer('Lak', [lakshmi, lakhan]);
    await b.answer('Laks', [lakshmi]);
    expect(rows()).toEqual([
      'Lakshmi Narayanan · P-000001 · 9840000001',
      'Lakhan Singh · P-000002 · 9840000002',
      'New patient "Lak"',
    ]);
  });

  it('while an answer is awaited it shows earlier finds that match the keys typed, and Enter waits for the answer', async () => {
    const b = bridge();
    render(<Desk />);
    const input = typeKeys('Ra');
    await b.answer('Ra', [rani, ravi]);
    await waitFor(() => expect(rows()).toHaveLength(3));

    fireEvent.change(input, { target: { value: 'Rav' } });
    expect(rows()).toEqual(['Ravi Kumar · P-000300 · 9841000300', 'New patient "Rav"']);
    // Enter now takes the first of what the register finds for "Rav", not the row shown before;
    // the list closes at once, as a choice closes it, the text waiting in the field.
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(field().getAttribute('aria-busy')).toBe('true');
    expect(field().textContent).toContain('Rav');
    const raviShankar = patient('p7', 'Ravi Shankar', 'P-000500', '9843000500');
    await b.answer('Rav', [raviShankar, ravi]);
    await waitFor(() => expect(field().textContent).toContain('Ravi Shankar · P-000500 · 9843000500'));
    expect(screen.queryByRole('listbox')).toBeNull();

    // Nobody found: Enter pressed before the answer registers the name typed once it comes.
    const again = typeKeys('Ravz');
    expect(rows()).toEqual(['New patient "Ravz"']);
    fireEvent.keyDown(again, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    await b.answer('Ravz', []);
    const dialog = await screen.findByRole('dialog', { name: 'Register patient' });
    expect((dialog.querySelector('input') as HTMLInputElement).value).toBe('Ravz');
  });

  it('Tab before the answer moves on and chooses from the answer to the text typed: its top match, or nobody', async () => {
    const b = bridge();
    render(<Desk initial="p1" />);
    await b.read('p1', lakshmi);
    await waitFor(() => expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000001'));
    const chosen = () => screen.getByLabelText('Chosen MRN').textContent;

    for (const [typed, found, label, mrn] of [
      ['Ravi', [ravi], 'Ravi Kumar · P-000300 · 9841000300', 'P-000300'],
      // Nobody: the name typed stays in the field, with why nobody is chosen under it.
      ['Zubair Ahmed', [], 'Zubair Ahmed', ''],
    ] as const) {
      fireEvent.keyDown(typeKeys(typed), { key: 'Tab' });
      // The list is closed and the focus on the field, for the browser to move on; the earlier
      // patient is no longer chosen while the answer is awaited.
      expect(screen.queryByRole('listbox')).toBeNull();
      expect(document.activeElement).toBe(field());
      expect(field().textContent).toContain(typed);
      expect(chosen()).toBe('');
      await b.answer(typed, [...found]);
      await waitFor(() => expect(field().getAttribute('aria-busy')).toBeNull());
      expect(field().textContent).toContain(label);
      expect(chosen()).toBe(mrn);
      if (!mrn) expect(screen.getByRole('alert').textContent).toBe('Nobody chosen: nothing matches "Zubair Ahmed".');
    }
  });

  it('a failed search is no answer: a waiting key chooses nobody, the list and the field say why, the next key asks again', async () => {
    const b = bridge();
    render(<Desk initial="p1" />);
    await b.read('p1', lakshmi);
    const restoring = 'A backup is being restored into the database. Try again once the restore has finished.';
    // An earlier answer holds a patient the later text matches.
    const input = typeKeys('Ravi');
    await b.answer('Ravi', [ravi]);
    fireEvent.change(input, { target: { value: 'Ravi K' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await b.fail('Ravi K', restoring);
    // The field says why; the text typed no longer names the patient chosen before, whose choice
    // Enter dropped.
    expect(screen.getByRole('alert').textContent).toBe(restoring);
    expect(screen.getByLabelText('Chosen MRN').textContent).toBe('');

    // Opened again, the list starts from the text typed; a key that leaves it as it was asks again.
    fireEvent.click(field());
    const reopened = field().querySelector('input')!;
    expect(reopened.value).toBe('Ravi K');
    fireEvent.change(reopened, { target: { value: 'Ravi K ' } });
    await waitFor(() => expect(b.searches.filter((q) => q === 'Ravi K')).toHaveLength(2));
    await b.answer('Ravi K', [ravi]);
    await waitFor(() => expect(rows()[0]).toBe('Ravi Kumar · P-000300 · 9841000300'));
    expect(screen.queryByRole('alert')).toBeNull();

    // Tab waiting for an answer that fails chooses nobody.
    fireEvent.change(reopened, { target: { value: 'Ravi Ku' } });
    fireEvent.keyDown(reopened, { key: 'Tab' });
    await b.fail('Ravi Ku', restoring);
    await waitFor(() => expect(field().getAttribute('aria-busy')).toBeNull());
    expect(field().textContent).toContain('Ravi Ku');
    expect(screen.getByLabelText('Chosen MRN').textContent).toBe('');
    expect(screen.getByRole('alert').textContent).toBe(restoring);
  });

  it('a capped list ends with a line that is no choice when the register finds more', async () => {
    const b = bridge();
    render(<Desk />);
    const namesakes = Array.from({ length: 6 }, (_, i) =>
      patient(`n${i}`, 'Lakshmi Venkataraman', `P-00001${i}`, '9840000010'),
    );
    const input = typeKeys('Lakshmi V');
    await b.answer('Lakshmi V', namesakes);
    const more = await screen.findByText('More patients match: type more of the name, or the MRN or phone.');
    expect(rows()).toEqual([
      ...namesakes.slice(0, 4).map((p) => `Lakshmi Venkataraman · ${p.mrn} · 9840000010`),
      'New patient "Lakshmi V"',
    ]);
    expect(more.getAttribute('role')).toBeNull();
    // Arrows go round the rows and the create row is no row of theirs: from the last row down
    // is the first again.
    for (let i = 0; i < 4; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000010');
  });

  it('keeps the label of the patient chosen, and reads one chosen elsewhere by id', async () => {
    const b = bridge();
    render(<Desk initial="p1" />);
    await b.read('p1', lakshmi);
    await waitFor(() => expect(field().textContent).toContain('Lakshmi Narayanan · P-000001 · 9840000001'));
    expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000001');
    expect(b.searches).toEqual([]);

    // Another search that does not hold her leaves her chosen and named.
    const input = typeKeys('Ra');
    await b.answer('Ra', [ravi]);
    await waitFor(() => expect(rows()).toContain('Ravi Kumar · P-000300 · 9841000300'));
    expect(input.placeholder).toBe('Lakshmi Narayanan · P-000001 · 9840000001');
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(field().textContent).toContain('Lakshmi Narayanan · P-000001 · 9840000001');

    // Choosing from an answer needs no read by id.
    typeKeys('Ravi');
    await b.answer('Ravi', [ravi]);
    await waitFor(() => expect(rows()[0]).toBe('Ravi Kumar · P-000300 · 9841000300'));
    fireEvent.keyDown(field().querySelector('input')!, { key: 'Enter' });
    expect(field().textContent).toContain('Ravi Kumar · P-000300 · 9841000300');
    expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000300');
    expect(b.reads).toEqual(['p1']);
  });

  it('ranks the finds as a picker ranks its options, those found by a detail it does not show last', async () => {
    const b = bridge();
    render(<Desk variant="billing" />);
    const byLegalName = { ...patient('p5', 'Baby of Sita', 'P-000400', '9842000400'), legalName: 'Ravindra' };
    const shravan = patient('p6', 'Shravan', 'P-000401', '9842000401');
    typeKeys('rav');
    // Newest first from the register.
    await b.answer('rav', [byLegalName, shravan, ravi]);
    await waitFor(() =>
      expect(rows()).toEqual([
        'Ravi Kumar · P-000300 · 9841000300',
        'Shravan · P-000401 · 9842000401',
        'Baby of Sita · P-000400 · 9842000400',
        'New patient "rav"',
      ]),
    );
  });

  it('a list filter offers "All patients" first and while nothing is chosen', async () => {
    const b = bridge();
    render(<Desk variant="filter" initial="" />);
    expect(field().textContent).toContain('All patients');
    const input = typeKeys('Lak');
    await b.answer('Lak', [lakshmi]);
    await waitFor(() => expect(rows()).toEqual(['Lakshmi Narayanan · P-000001 · 9840000001']));
    fireEvent.change(input, { target: { value: '' } });
    await b.answer(null, [ravi]);
    await waitFor(() => expect(rows()).toEqual(['All patients', 'Ravi Kumar · P-000300 · 9841000300']));
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(field().textContent).toContain('Ravi Kumar');
  });

  it('opened with nothing typed, the list holds the patient chosen, highlighted: Tab and Enter keep them', async () => {
    const b = bridge();
    render(<Desk initial="p1" />);
    await b.read('p1', lakshmi);
    await waitFor(() => expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000001'));
    // Tab or Enter with nothing typed and no arrow pressed leaves the patient at once, shown in
    // the field, whenever the register's rows come.
    for (const key of ['Tab', 'Enter']) {
      fireEvent.click(field());
      fireEvent.keyDown(field().querySelector('input')!, { key });
      expect(screen.queryByRole('listbox')).toBeNull();
      expect(field().textContent).toContain('Lakshmi Narayanan');
      expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000001');
    }
    // An arrow pressed before the rows come is a choice: the Tab after it takes the row it leads to.
    fireEvent.click(field());
    fireEvent.keyDown(field().querySelector('input')!, { key: 'ArrowDown' });
    fireEvent.keyDown(field().querySelector('input')!, { key: 'Tab' });
    await b.answer(null, [ravi, rani, lakhan]);
    await waitFor(() => expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000300'));
    // Opened again, the list highlights the patient chosen where the register lists them.
    fireEvent.click(field());
    await b.answer(null, [rani, lakhan, ravi]);
    await waitFor(() => expect(rows()[0]).toBe('Rani Devi · P-000301 · 9841000301'));
    expect(document.querySelector('.k-combo-list__row--active')?.textContent).toBe(
      'Ravi Kumar · P-000300 · 9841000300',
    );
  });

  it.each([
    ['admission', 'nobody', []],
    ['registration', 'a register dialog', []],
  ] as const)(
    'in the %s picker, Enter on a name typed over a patient that finds %s leaves nobody chosen',
    async (variant, _meets, found) => {
      const b = bridge();
      render(<Desk variant={variant} initial="p1" />);
      await b.read('p1', lakshmi);
      await waitFor(() => expect(screen.getByLabelText('Chosen MRN').textContent).toBe('P-000001'));
      fireEvent.keyDown(typeKeys('Harish'), { key: 'Enter' });
      // The earlier choice is dropped at once, before the answer.
      expect(screen.getByLabelText('Chosen MRN').textContent).toBe('');
      await b.answer('Harish', [...found]);
      if (variant === 'registration') {
        const dialog = await screen.findByRole('dialog', { name: 'Register patient' });
        fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
        await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
      } else {
        await screen.findByText('Nobody chosen: nothing matches "Harish".');
      }
      expect(screen.getByLabelText('Chosen MRN').textContent).toBe('');
    },
  );
});

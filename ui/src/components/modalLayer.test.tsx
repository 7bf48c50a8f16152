import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Combobox } from './Combobox';
import { ModalFrame, MODAL_LAYER } from './ModalFrame';
import { modalLayerOpen } from './modalLayer';
import { RegisterPatientDialog } from './patients/RegisterPatientDialog';

afterEach(cleanup);

const focused = () => document.activeElement;
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

/** Presses Tab (or Shift+Tab) where the focus is; true when the layer moved the focus itself. */
function tab(shift = false): boolean {
  return !fireEvent.keyDown(focused() ?? document.body, { key: 'Tab', shiftKey: shift });
}

/** A page with a form behind a button that opens a dialog of three controls. */
function PageWithDialog({ autoFocus = false, fields = true }: { autoFocus?: boolean; fields?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <input aria-label="Department" />
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <ModalFrame ariaLabel="Dialog" onClose={() => setOpen(false)}>
          <button type="button" aria-label="Close" onClick={() => setOpen(false)}>
            x
          </button>
          {fields && <input aria-label="Name" />}
          {fields && <input aria-label="Phone" autoFocus={autoFocus} />}
          <button type="button" onClick={() => setOpen(false)}>
            Cancel
          </button>
          <button type="button" disabled>
            Save
          </button>
        </ModalFrame>
      )}
    </>
  );
}

function openFrom(button: string) {
  const opener = screen.getByRole('button', { name: button });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe('a dialog holds the keyboard', () => {
  it.each([
    ['its first field, when none of its controls takes it', {}, 'Name'],
    ['the control that focuses itself (autoFocus)', { autoFocus: true }, 'Phone'],
    ['the dialog itself when it has buttons alone', { fields: false }, 'Dialog'],
  ])('on opening the focus is on %s', (_, props, name) => {
    render(<PageWithDialog {...props} />);
    openFrom('Open');
    const dialog = screen.getByRole('dialog');
    expect(focused()).toBe(name === 'Dialog' ? dialog : screen.getByLabelText(name));
  });

  it('Tab from its last control goes to its first, Shift+Tab from its first to its last; between them the browser moves it', () => {
    render(<PageWithDialog />);
    openFrom('Open');
    const close = screen.getByRole('button', { name: 'Close' });
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    // Save is disabled: Cancel is the last control Tab stops at.
    cancel.focus();
    expect(tab()).toBe(true);
    expect(focused()).toBe(close);
    expect(tab(true)).toBe(true);
    expect(focused()).toBe(cancel);
    screen.getByLabelText('Name').focus();
    expect(tab()).toBe(false);
    expect(tab(true)).toBe(false);
    // From the dialog itself (a click on its text) Shift+Tab goes round to the last control too.
    screen.getByRole('dialog').focus();
    expect(tab(true)).toBe(true);
    expect(focused()).toBe(cancel);
  });

  it('a control behind that takes the focus gives it back to the dialog, where it was last', () => {
    render(<PageWithDialog />);
    openFrom('Open');
    const phone = screen.getByLabelText('Phone');
    phone.focus();
    screen.getByLabelText('Department').focus();
    expect(focused()).toBe(phone);
    // Tab from outside (the page's body) comes back in at the first control.
    act(() => (document.activeElement as HTMLElement).blur());
    expect(tab()).toBe(true);
    expect(focused()).toBe(screen.getByRole('button', { name: 'Close' }));
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(focused()!, { key: 'Escape' })],
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
  ])('%s closes it and gives the focus back to what opened it, also when a field took it on opening', (_, close) => {
    render(<PageWithDialog autoFocus />);
    const opener = openFrom('Open');
    expect(modalLayerOpen()).toBe(true);
    close();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe(opener);
    expect(modalLayerOpen()).toBe(false);
  });
});

describe('a dialog over a dialog', () => {
  function Nested() {
    const [outer, setOuter] = useState(false);
    const [inner, setInner] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOuter(true)}>
          Open
        </button>
        {outer && (
          <ModalFrame ariaLabel="Outer" onClose={() => setOuter(false)}>
            <input aria-label="Outer field" />
            <button type="button" onClick={() => setInner(true)}>
              New patient
            </button>
            {inner && (
              <ModalFrame ariaLabel="Inner" layer={MODAL_LAYER.dialogOverDialog} onClose={() => setInner(false)}>
                <input aria-label="Inner name" />
                <button type="button" onClick={() => setInner(false)}>
                  Cancel
                </button>
              </ModalFrame>
            )}
          </ModalFrame>
        )}
      </>
    );
  }

  it('the top one holds the keyboard; closing it gives it back to the control below that opened it', () => {
    render(<Nested />);
    const page = openFrom('Open');
    const newPatient = openFrom('New patient');
    const name = screen.getByLabelText('Inner name');
    const cancel = screen.getByRole('button', { name: 'Cancel' });
    expect(focused()).toBe(name);
    cancel.focus();
    expect(tab()).toBe(true);
    expect(focused()).toBe(name);
    expect(tab(true)).toBe(true);
    expect(focused()).toBe(cancel);
    // The dialog below cannot take the focus while the one above is open.
    screen.getByLabelText('Outer field').focus();
    expect(focused()).toBe(cancel);

    fireEvent.keyDown(cancel, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Inner' })).toBeNull();
    expect(focused()).toBe(newPatient);
    // Now the one below holds it: Tab from its last control goes to its first.
    expect(tab()).toBe(true);
    expect(focused()).toBe(screen.getByLabelText('Outer field'));
    fireEvent.keyDown(focused()!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe(page);
  });
});

describe("a Combobox's create row opening a dialog", () => {
  function Picker() {
    const [registering, setRegistering] = useState<string | null>(null);
    return (
      <form onSubmit={(e) => e.preventDefault()}>
        <Combobox
          ariaLabel="Patient"
          options={[{ id: 'm', name: 'Meena Iyer' }]}
          value="m"
          onChange={() => {}}
          createLabel="New patient"
          onCreate={(query) => setRegistering(query)}
          createWhenEmpty
        />
        <input aria-label="Department" />
        {registering !== null && (
          <RegisterPatientDialog initialName={registering} onCreated={() => {}} onClose={() => setRegistering(null)} />
        )}
      </form>
    );
  }

  function openDialog(how: 'enter' | 'mouse') {
    render(<Picker />);
    const picker = screen.getByRole('combobox', { name: 'Patient' });
    picker.focus();
    fireEvent.keyDown(picker, { key: 'Enter' });
    const input = picker.querySelector('input')!;
    fireEvent.change(input, { target: { value: 'Ravi Shankar' } });
    if (how === 'enter') fireEvent.keyDown(input, { key: 'Enter' });
    else fireEvent.mouseDown(screen.getByRole('option', { name: 'New patient "Ravi Shankar"' }));
    return picker;
  }

  it.each(['enter', 'mouse'] as const)(
    'chosen by %s: the Name field keeps the focus a frame later, and closing gives it back to the picker',
    async (how) => {
      const picker = openDialog(how);
      const dialog = screen.getByRole('dialog', { name: 'Register patient' });
      const name = screen.getByLabelText('Name *');
      expect(dialog.contains(name)).toBe(true);
      expect((name as HTMLInputElement).value).toBe('Ravi Shankar');
      await nextFrame();
      await nextFrame();
      expect(focused()).toBe(name);
      fireEvent.keyDown(name, { key: 'Escape' });
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(focused()).toBe(picker);
    },
  );

  it("Tab goes round the dialog's controls, from Save Patient to its Close button and back", () => {
    openDialog('enter');
    const close = screen.getByRole('button', { name: 'Close' });
    const save = screen.getByRole('button', { name: 'Save Patient' });
    save.focus();
    expect(tab()).toBe(true);
    expect(focused()).toBe(close);
    expect(tab(true)).toBe(true);
    expect(focused()).toBe(save);
  });
});

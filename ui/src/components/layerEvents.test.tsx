import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Combobox } from './Combobox';
import { ModalFrame } from './ModalFrame';
import { PrintPreviewFrame } from '../print/PrintPreviewFrame';
import { DEFAULT_PRINT_SETTINGS } from '../print/printSettings';

afterEach(cleanup);

/** A form whose every handler counts what reaches it from the layer it holds. */
function hostForm(layer: React.ReactNode) {
  const outer = { submit: vi.fn(), keyDown: vi.fn(), click: vi.fn(), mouseDown: vi.fn(), change: vi.fn() };
  render(
    <form
      aria-label="Host"
      onSubmit={(e) => {
        e.preventDefault();
        outer.submit();
      }}
      onKeyDown={outer.keyDown}
      onClick={outer.click}
      onMouseDown={outer.mouseDown}
      onChange={outer.change}
    >
      <input aria-label="Department" />
      {layer}
    </form>,
  );
  return outer;
}

function DialogWithForm({ onSave, onClose }: { onSave: () => void; onClose?: () => void }) {
  return (
    <ModalFrame ariaLabel="Register patient" onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onSave();
        }}
      >
        <input aria-label="Phone" />
        <button type="submit">Save Patient</button>
      </form>
    </ModalFrame>
  );
}

describe('a dialog inside a form', () => {
  it.each([
    ['a click on its submit button', () => fireEvent.click(screen.getByRole('button', { name: 'Save Patient' }))],
    ['its own submit', () => fireEvent.submit(screen.getByLabelText('Phone').closest('form')!)],
  ])('%s saves the dialog and never submits the form behind it', (_, act) => {
    const onSave = vi.fn();
    const outer = hostForm(<DialogWithForm onSave={onSave} />);
    act();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(outer.submit).not.toHaveBeenCalled();
    expect(outer.click).not.toHaveBeenCalled();
  });

  it('keys, clicks and typing inside it stay inside it', () => {
    const outer = hostForm(<DialogWithForm onSave={() => {}} />);
    const phone = screen.getByLabelText('Phone');
    fireEvent.keyDown(phone, { key: 'Enter' });
    fireEvent.mouseDown(phone);
    fireEvent.click(phone);
    fireEvent.change(phone, { target: { value: '9876543210' } });
    for (const handler of Object.values(outer)) expect(handler).not.toHaveBeenCalled();
    // The host's own controls are untouched by the guard.
    fireEvent.keyDown(screen.getByLabelText('Department'), { key: 'Enter' });
    expect(outer.keyDown).toHaveBeenCalledTimes(1);
  });

  it('the document still hears its keys: listeners there and Escape closing the top dialog', () => {
    const heard: string[] = [];
    const listen = (event: KeyboardEvent) => heard.push(event.key);
    document.addEventListener('keydown', listen);
    try {
      const closed: string[] = [];
      function Nested() {
        const [inner, setInner] = useState(false);
        const [outerOpen, setOuterOpen] = useState(true);
        return outerOpen ? (
          <ModalFrame
            ariaLabel="Outer"
            onClose={() => {
              closed.push('outer');
              setOuterOpen(false);
            }}
          >
            <input aria-label="Outer field" />
            <button type="button" onClick={() => setInner(true)}>
              New patient
            </button>
            {inner && (
              <DialogWithForm
                onSave={() => {}}
                onClose={() => {
                  closed.push('inner');
                  setInner(false);
                }}
              />
            )}
          </ModalFrame>
        ) : null;
      }
      const outer = hostForm(<Nested />);
      fireEvent.click(screen.getByRole('button', { name: 'New patient' }));
      fireEvent.keyDown(screen.getByLabelText('Phone'), { key: 'x' });
      expect(heard).toEqual(['x']);
      fireEvent.keyDown(screen.getByLabelText('Phone'), { key: 'Escape' });
      expect(closed).toEqual(['inner']);
      expect(screen.getByLabelText('Outer field')).toBeTruthy();
      fireEvent.keyDown(screen.getByLabelText('Outer field'), { key: 'Escape' });
      expect(closed).toEqual(['inner', 'outer']);
      expect(outer.keyDown).not.toHaveBeenCalled();
    } finally {
      document.removeEventListener('keydown', listen);
    }
  });
});

describe('other layers in a portal', () => {
  it("a Combobox's list: choosing a row reaches the Combobox only", () => {
    const onChange = vi.fn();
    const outer = hostForm(
      <Combobox
        options={[
          { id: 'a', name: 'ENT' },
          { id: 'b', name: 'General Medicine' },
        ]}
        value={null}
        onChange={onChange}
        ariaLabel="Department list"
      />,
    );
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    outer.keyDown.mockClear();
    const row = screen.getByRole('option', { name: 'General Medicine' });
    // A row chooses on the press, which takes the list away: a click is sent while it is there.
    fireEvent.click(row);
    fireEvent.doubleClick(row);
    expect(row.isConnected).toBe(true);
    expect(outer.click).not.toHaveBeenCalled();
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.mouseDown(row);
    expect(onChange).toHaveBeenCalledWith('b');
    expect(outer.mouseDown).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('a print preview: its buttons and keys stay in it, and Escape still closes it', () => {
    const onClose = vi.fn();
    const outer = hostForm(
      <PrintPreviewFrame title="INV/1" sheet={<p>Sheet</p>} settings={DEFAULT_PRINT_SETTINGS} onClose={onClose} />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(screen.getByRole('button', { name: 'Close' }), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(outer.click).not.toHaveBeenCalled();
    expect(outer.keyDown).not.toHaveBeenCalled();
    expect(outer.submit).not.toHaveBeenCalled();
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { focusField, keyDefault, moveFocus } from './keyDefaults';

afterEach(() => {
  document.body.innerHTML = '';
});

const el = <T extends HTMLElement>(selector: string) => document.querySelector<T>(selector)!;

describe('keys replayed as the browser takes them', () => {
  it('Tab and Shift+Tab go to the next and previous control, wrapping, past disabled and untabbable ones, selecting the text', () => {
    document.body.innerHTML = `
      <input id="a" value="one">
      <button id="b" disabled>no</button>
      <div id="c" tabindex="-1">no</div>
      <input id="d" type="number" value="12">
      <textarea id="e"></textarea>`;
    // from, backwards, lands on
    const cases: [string, boolean, string][] = [
      ['a', false, 'd'],
      ['d', false, 'e'],
      ['e', false, 'a'],
      ['a', true, 'e'],
      ['d', true, 'a'],
      // From a control out of the order, Tab goes on from where it stands.
      ['c', false, 'd'],
      ['c', true, 'a'],
    ];
    for (const [from, backwards, to] of cases) {
      moveFocus(el(`#${from}`), backwards);
      expect(document.activeElement?.id, `${from} ${backwards ? 'Shift+Tab' : 'Tab'}`).toBe(to);
    }
    // The number Tab lands on is selected whole: a digit typed replaces it.
    moveFocus(el('#a'), false);
    keyDefault(document.activeElement, { key: '7' });
    expect(el<HTMLInputElement>('#d').value).toBe('7');
  });

  it('Tab stays inside the dialog that holds the focus', () => {
    document.body.innerHTML = `
      <input id="page">
      <div aria-modal="true"><input id="first"><button id="last">Save</button></div>`;
    moveFocus(el('#last'), false);
    expect(document.activeElement?.id).toBe('first');
  });

  it('typing edits the field as typing does: the selection replaced, Backspace and Delete, the caret moved', () => {
    document.body.innerHTML = '<input id="t" value="Dolo 650">';
    const input = el<HTMLInputElement>('#t');
    const seen: string[] = [];
    input.addEventListener('input', () => seen.push(input.value));
    input.focus();
    input.setSelectionRange(5, 8);
    keyDefault(input, { key: '5' });
    keyDefault(input, { key: '0' });
    keyDefault(input, { key: '0' });
    expect(input.value).toBe('Dolo 500');
    keyDefault(input, { key: 'Home' });
    keyDefault(input, { key: 'Delete' });
    expect(input.value).toBe('olo 500');
    keyDefault(input, { key: 'End' });
    keyDefault(input, { key: 'Backspace' });
    expect(input.value).toBe('olo 50');
    // Each edit is an input event, as React hears typing.
    expect(seen).toEqual(['Dolo 5', 'Dolo 50', 'Dolo 500', 'olo 500', 'olo 50']);
    focusField(input);
    keyDefault(input, { key: 'x' });
    expect(input.value).toBe('x');
  });

  it('Enter clicks a button, sends a form from a field by its submit button (not a disabled one), and Space clicks', () => {
    document.body.innerHTML = `
      <form id="f"><input id="name"><button id="save" type="submit">Save</button></form>
      <button id="other" type="button">Other</button>`;
    const submitted = vi.fn((e: Event) => e.preventDefault());
    el('#f').addEventListener('submit', submitted);
    const clicked = vi.fn();
    el('#other').addEventListener('click', clicked);
    keyDefault(el('#name'), { key: 'Enter' });
    expect(submitted).toHaveBeenCalledTimes(1);
    el<HTMLButtonElement>('#save').disabled = true;
    keyDefault(el('#name'), { key: 'Enter' });
    expect(submitted).toHaveBeenCalledTimes(1);
    keyDefault(el('#other'), { key: 'Enter' });
    keyDefault(el('#other'), { key: ' ' });
    expect(clicked).toHaveBeenCalledTimes(2);
  });

  it('a key in a date or a select cannot be taken as the browser takes it', () => {
    document.body.innerHTML = '<input id="d" type="date"><select id="s"><option>A</option></select>';
    for (const id of ['d', 's']) {
      for (const key of ['3', 'Tab', 'Backspace'])
        expect(keyDefault(el(`#${id}`), { key }), `${key} in #${id}`).toBe(false);
    }
  });
});

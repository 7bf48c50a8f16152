import { describe, expect, it } from 'vitest';
import texts from '../../../tests/fixtures/stale_save_texts.json';
import { changedInAnotherWindow } from './changedElsewhere';

describe('a save refused over a change made in another window', () => {
  it.each<[unknown, boolean]>([
    ['This patient was changed in another window. Open it again to see the change.', true],
    ['This doctor was changed in another window. Open it again to see the change.', true],
    ['This supplier was changed in another window. Open it again to see the change.', true],
    ['This product was changed in another window. Open it again to see the change.', true],
    // Thrown by the page itself rather than answered by the backend.
    [new Error('This patient was changed in another window. Open it again to see the change.'), true],
    ['Patient name is required', false],
    ['Product not found or has been archived.', false],
    ['no rows returned by a query that expected to return at least one row', false],
  ])('%s: %s', (err, refused) => {
    expect(changedInAnotherWindow(err)).toBe(refused);
  });

  // The texts the backend's tests check it answers (tests/backend/stale_edits_test.cpp): each
  // refusal over another window's change is known as one; a stamp the backend could not read is
  // not, since nothing says the record changed.
  it.each(Object.entries(texts.changedElsewhere))('the backend refusal of a %s changed elsewhere', (_, text) => {
    expect(changedInAnotherWindow(text)).toBe(true);
  });
  it.each(Object.entries(texts.stampNotUnderstood))('the backend refusal of a %s stamp not understood', (_, text) => {
    expect(changedInAnotherWindow(text)).toBe(false);
  });
});

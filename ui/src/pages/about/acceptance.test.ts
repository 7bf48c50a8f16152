import { describe, expect, it } from 'vitest';
import { acceptedAtText, validAcceptanceRecord } from './acceptance';

const good = {
  eulaVersion: '1.0',
  acceptedAt: '2026-08-03T10:15:30.123Z',
  appVersion: '1.7.3',
  installationId: 'abc',
  accepted: true,
};

describe('acceptance record', () => {
  it.each([
    ['a complete record', good, true],
    ['no installation id', { ...good, installationId: undefined }, true],
    ['accepted false', { ...good, accepted: false }, false],
    ['accepted as text', { ...good, accepted: 'true' }, false],
    ['blank version', { ...good, eulaVersion: '  ' }, false],
    ['time that is no date', { ...good, acceptedAt: 'yesterday' }, false],
    ['numeric app version', { ...good, appVersion: 173 }, false],
    ['numeric installation id', { ...good, installationId: 7 }, false],
    ['a list', [good], false],
    ['null', null, false],
  ])('%s', (_name, value, valid) => {
    expect(validAcceptanceRecord(value) !== null).toBe(valid);
  });

  it('keeps the fields and nulls a missing installation id', () => {
    expect(validAcceptanceRecord({ ...good, installationId: undefined, extra: 1 })).toEqual({
      ...good,
      installationId: null,
    });
  });

  it.each([['', '—'], ['not a date', '—'], [null, '—']])('acceptance time %j reads %s', (value, text) => {
    expect(acceptedAtText(value)).toBe(text);
  });
});

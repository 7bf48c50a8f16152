import { afterEach, describe, expect, it, vi } from 'vitest';
import { EULA_SAVE_FAILED, eulaStatusOf, formatAcceptedAt, parseEulaAcceptance, useEulaStore } from './eula';

const valid = {
  eulaVersion: '1.0',
  acceptedAt: '2026-08-03T10:15:00.000Z',
  appVersion: '1.7.3',
  installationId: 'abc',
  accepted: true,
};

describe('EULA acceptance record', () => {
  it.each([
    ['valid', valid, 'accepted'],
    ['no installationId', { ...valid, installationId: undefined }, 'accepted'],
    ['null installationId', { ...valid, installationId: null }, 'accepted'],
    ['older version', { ...valid, eulaVersion: '0.9' }, 'required'],
    ['accepted false', { ...valid, accepted: false }, 'invalid'],
    ['accepted "true"', { ...valid, accepted: 'true' }, 'invalid'],
    ['acceptedAt not a date', { ...valid, acceptedAt: 'yesterday-ish' }, 'invalid'],
    ['blank acceptedAt', { ...valid, acceptedAt: '  ' }, 'invalid'],
    ['blank version', { ...valid, eulaVersion: ' ' }, 'invalid'],
    ['numeric version', { ...valid, eulaVersion: 1 }, 'invalid'],
    ['appVersion missing', { ...valid, appVersion: undefined }, 'invalid'],
    ['installationId a number', { ...valid, installationId: 7 }, 'invalid'],
    ['a list', [valid], 'invalid'],
    ['null', null, 'invalid'],
    ['a string', 'accepted', 'invalid'],
  ])('%s', (_label, value, expected) => {
    const record = parseEulaAcceptance(value);
    if (expected === 'invalid') {
      expect(record).toBeNull();
      expect(eulaStatusOf(record)).toBe('required');
    } else {
      expect(record).not.toBeNull();
      expect(eulaStatusOf(record)).toBe(expected);
    }
  });

  it('keeps only the known fields', () => {
    expect(parseEulaAcceptance({ ...valid, installationId: undefined, extra: 1 })).toEqual({
      ...valid,
      installationId: null,
    });
  });

  it.each([
    ['', '—'],
    ['not a date', '—'],
  ])('formatAcceptedAt(%j)', (text, expected) => {
    expect(formatAcceptedAt(text)).toBe(expected);
  });

  it('formatAcceptedAt shows a readable date and time', () => {
    expect(formatAcceptedAt(valid.acceptedAt)).toMatch(/2026/);
  });
});

describe('useEulaStore', () => {
  afterEach(() => {
    delete window.__KALVIX_NATIVE__;
    useEulaStore.setState({ status: 'checking', record: null, saving: false, failure: null });
  });

  function bridge(handler: (name: string, args: Record<string, unknown>) => Promise<unknown>) {
    const invoke = vi.fn(handler);
    const host = vi.fn(async () => null);
    window.__KALVIX_NATIVE__ = { invoke, host };
    return { invoke, host };
  }

  it.each([
    ['no record', async () => null, 'required'],
    ['older record', async () => ({ ...valid, eulaVersion: '0.9' }), 'required'],
    ['current record', async () => valid, 'accepted'],
    ['failing command', async () => Promise.reject('boom'), 'required'],
  ])('check with %s', async (_label, answer, status) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge(answer);
    await useEulaStore.getState().check();
    expect(useEulaStore.getState().status).toBe(status);
  });

  it.each([
    ['a valid record', async () => valid, 'accepted', null],
    ['a valid record of another version', async () => ({ ...valid, eulaVersion: '0.9' }), 'accepted', null],
    ['an invalid answer', async () => ({ accepted: true }), 'required', EULA_SAVE_FAILED],
    [
      'a backend text',
      async () => Promise.reject('The agreement could not be saved to this computer. disk full'),
      'required',
      EULA_SAVE_FAILED,
    ],
    ['an Error object', async () => Promise.reject(new Error('Bridge closed')), 'required', 'Bridge closed'],
  ])('accept with %s', async (_label, answer, status, failure) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { invoke } = bridge(answer);
    useEulaStore.setState({ status: 'required' });
    await useEulaStore.getState().accept();
    expect(invoke).toHaveBeenCalledWith('record_eula_acceptance', { eulaVersion: '1.0' });
    const state = useEulaStore.getState();
    expect([state.status, state.failure, state.saving]).toEqual([status, failure, false]);
  });

  it('declining exits through the host with status 0', async () => {
    const { host } = bridge(async () => null);
    await useEulaStore.getState().declineAndExit();
    expect(host).toHaveBeenCalledWith('exit', { code: 0 });
  });
});

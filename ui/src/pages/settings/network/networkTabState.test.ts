import { describe, expect, it } from 'vitest';
import type { LanSyncStatus } from '../../../lib/commands/lanSync';
import { formFromStatus, nothingToSave, pollMinutesText, pollSecondsFromText, saveInput } from './networkTabState';

const base: LanSyncStatus = {
  moduleName: null,
  machineRole: 'unconfigured',
  bindAddress: null,
  hostUrl: null,
  fallbackHostUrl: null,
  syncTransport: 'lan',
  pollIntervalSeconds: 60,
  lastSyncAt: null,
  lastError: null,
  configured: false,
  endpoint: null,
  tailscaleConnected: false,
  tailscaleInstalled: true,
  tailscaleUrl: null,
  patientCursor: '1970-01-01T00:00:00.000Z',
  doctorCursor: '1970-01-01T00:00:00.000Z',
};

describe('network tab rules', () => {
  it('shows the interval in whole minutes, halves upward, at least one', () => {
    expect([90, 60, 30, 150, 29, 3600].map(pollMinutesText)).toEqual(['2', '1', '1', '3', '1', '60']);
  });

  it('sends whole seconds; empty, zero, negative or not a number count as one minute', () => {
    expect(['', '0', '-3', 'abc', '2', '1.5', '1.01'].map(pollSecondsFromText)).toEqual([60, 60, 60, 60, 120, 90, 61]);
  });

  it('takes the role from the module, not from the stored role', () => {
    expect(formFromStatus(base, 'reception').role).toBe('host');
    expect(formFromStatus(base, 'lab').role).toBe('client');
    expect(formFromStatus(base, null)).toMatchObject({ module: null, role: 'unconfigured' });
    expect(formFromStatus({ ...base, moduleName: 'pharmacy', machineRole: 'host' }, 'reception').role).toBe('client');
  });

  it('sends no host address for the host, and has nothing to save only when configured and unchanged', () => {
    const host = formFromStatus({ ...base, moduleName: 'reception', hostUrl: 'http://100.64.0.7' }, null);
    expect(saveInput({ ...host, hostUrl: 'typed anyway' })).toEqual({
      moduleName: 'reception',
      hostUrl: null,
      pollIntervalSeconds: 60,
    });
    const status = { ...base, moduleName: 'lab', hostUrl: 'http://100.64.0.7', configured: true };
    const form = formFromStatus(status, null);
    expect(nothingToSave(form, status)).toBe(true);
    expect(nothingToSave({ ...form, pollMinutes: '5' }, status)).toBe(false);
    expect(nothingToSave(form, { ...status, configured: false })).toBe(false);
  });
});

import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LanSyncStatus } from '../../../lib/commands/lanSync';
import { useSessionStore } from '../../../stores/session';
// The table of screens hands its loaders to the panels mounted by name, as the frame does.
import '../../../screens';

const invokeCommand = vi.fn();
const invokeHost = vi.fn();
vi.mock('../../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../../lib/invoke')>()),
  // The desktop window, where links go to the system's browser through the program.
  inDesktopWindow: () => true,
  invokeCommand: (name: string, args?: Record<string, unknown>) => invokeCommand(name, args),
  invokeHost: (op: string, args?: Record<string, unknown>) => invokeHost(op, args),
}));

const { NetworkTab } = await import('./NetworkTab');

function status(extra: Partial<LanSyncStatus> = {}): LanSyncStatus {
  return {
    moduleName: 'pharmacy',
    machineRole: 'client',
    bindAddress: null,
    hostUrl: 'http://100.101.1.1:47831',
    fallbackHostUrl: null,
    syncTransport: 'tailscale',
    pollIntervalSeconds: 90,
    lastSyncAt: null,
    lastError: null,
    configured: true,
    endpoint: 'http://100.101.1.1:47831',
    tailscaleConnected: true,
    tailscaleInstalled: true,
    tailscaleUrl: 'http://100.101.1.2:47831',
    patientCursor: '1970-01-01T00:00:00.000Z',
    doctorCursor: '1970-01-01T00:00:00.000Z',
    ...extra,
  };
}

function answers(map: Record<string, (args?: Record<string, unknown>) => unknown>) {
  invokeCommand.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
    const answer = map[name];
    if (!answer) throw `unexpected ${name}`;
    return answer(args);
  });
}

describe('NetworkTab, mounted on its own', () => {
  beforeEach(() => {
    invokeCommand.mockReset();
    invokeHost.mockReset();
    invokeHost.mockResolvedValue(null);
  });
  afterEach(() => {
    cleanup();
    useSessionStore.getState().logout();
  });

  it('loads the status, shows a client its form, and saves what changed', async () => {
    useSessionStore.getState().login('pharmacy');
    let saved: unknown = null;
    answers({
      get_lan_sync_status: () => status(),
      save_lan_sync_config: (args) => {
        saved = args;
        return status({ hostUrl: 'http://reception.tail0a1b2c.ts.net:47831', pollIntervalSeconds: 300 });
      },
    });
    render(<NetworkTab />);
    const url = (await screen.findByLabelText('Reception Tailscale URL')) as HTMLInputElement;
    expect(url.value).toBe('http://100.101.1.1:47831');
    expect((screen.getByLabelText('Refresh every (minutes)') as HTMLInputElement).value).toBe('2');
    expect(screen.getByText('Pharmacy client')).toBeTruthy();
    const saveButton = screen.getByRole('button', { name: 'Saved' });
    expect((saveButton as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(url, { target: { value: 'http://reception.tail0a1b2c.ts.net:47831' } });
    fireEvent.change(screen.getByLabelText('Refresh every (minutes)'), { target: { value: '5' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save network settings' }));
    expect(await screen.findByText('Tailscale client settings saved. Patient and doctor sync is active.')).toBeTruthy();
    expect(saved).toEqual({
      input: { moduleName: 'pharmacy', hostUrl: 'http://reception.tail0a1b2c.ts.net:47831', pollIntervalSeconds: 300 },
    });
    expect(screen.getByRole('button', { name: 'Saved' })).toBeTruthy();
  });

  it('refreshes on demand and shows what the pull reports', async () => {
    useSessionStore.getState().login('lab');
    let fail = false;
    answers({
      sync_lan_now: () => {
        if (fail)
          throw 'Reception host is unavailable: error sending request for url (http://100.101.1.1:47831/sync/patients?since=x)';
        return status({ moduleName: 'lab', lastSyncAt: '2026-12-14T10:00:00.000Z' });
      },
    });
    render(<NetworkTab status={status({ moduleName: 'lab' })} />);
    expect(screen.getByText('Never')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Refresh now/ }));
    expect(await screen.findByText('Patients and doctors are up to date.')).toBeTruthy();
    expect(screen.queryByText('Never')).toBeNull();
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: /Refresh now/ }));
    expect((await screen.findAllByRole('alert'))[0].textContent).toContain('Reception host is unavailable');
  });

  it('shows the host its address to copy, sends no host address, and never says ready when the server did not start', async () => {
    useSessionStore.getState().login('reception');
    const hostStatus = status({
      moduleName: 'reception',
      machineRole: 'host',
      hostUrl: null,
      endpoint: 'http://100.101.1.1:47831',
      tailscaleUrl: 'http://100.101.1.1:47831',
      configured: false,
    });
    let sent: unknown = null;
    let bindError: string | null = null;
    answers({
      save_lan_sync_config: (args) => {
        sent = args;
        return { ...hostStatus, configured: true, lastError: bindError };
      },
    });
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.assign(navigator, { clipboard: { writeText } });
    render(<NetworkTab status={hostStatus} />);
    expect(screen.getByText('Reception host')).toBeTruthy();
    expect(screen.getByText('http://100.101.1.1:47831', { selector: 'strong' })).toBeTruthy();
    expect(screen.queryByLabelText('Reception Tailscale URL')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Copy the Tailscale client URL' }));
    expect(await screen.findByText('Copied to clipboard.')).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith('http://100.101.1.1:47831');

    fireEvent.click(screen.getByRole('button', { name: 'Save network settings' }));
    expect(
      await screen.findByText('Tailscale host is ready. Restart the app if you changed its network connection.'),
    ).toBeTruthy();
    expect(sent).toEqual({ input: { moduleName: 'reception', hostUrl: null, pollIntervalSeconds: 120 } });

    cleanup();
    bindError = 'Could not start LAN sync on 100.101.1.1:47831: Address already in use';
    render(<NetworkTab status={hostStatus} />);
    fireEvent.click(screen.getByRole('button', { name: 'Save network settings' }));
    await waitFor(() => expect(screen.getAllByText(bindError!).length).toBeGreaterThan(0));
    expect(screen.queryByText(/Tailscale host is ready/)).toBeNull();
  });

  it('offers the installer when Tailscale is missing and shows its refusal', async () => {
    useSessionStore.getState().login('pharmacy');
    const onError = vi.fn();
    const onNotice = vi.fn();
    answers({
      install_tailscale: () => {
        throw 'Bundled Tailscale installation is only available on Windows. Download it from https://tailscale.com/download.';
      },
    });
    render(<NetworkTab status={status({ tailscaleInstalled: false })} onError={onError} onNotice={onNotice} />);
    expect(screen.getByText("Tailscale isn't installed on this computer")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Install Tailscale/ }));
    await waitFor(() =>
      expect(onError).toHaveBeenLastCalledWith(
        'Bundled Tailscale installation is only available on Windows. Download it from https://tailscale.com/download.',
      ),
    );
  });

  it('shows texts from the other computer as text, never as markup', async () => {
    useSessionStore.getState().login('pharmacy');
    const hostile = 'Not synced: patient MRN <img src=x onerror="window.__pwned=1"><b>P-1</b>';
    const { container } = render(<NetworkTab status={status({ lastError: hostile, endpoint: '<i>host</i>' })} />);
    expect(container.querySelector('.network-tab__last-error img')).toBeNull();
    expect(container.querySelector('.network-tab__last-error b')).toBeNull();
    expect(screen.getByText(hostile)).toBeTruthy();
    expect(screen.getByText('<i>host</i>')).toBeTruthy();
  });

  it('cannot save without a module; the signed-in reception user is the host', async () => {
    answers({
      get_lan_sync_status: () => status({ moduleName: null, machineRole: 'unconfigured', configured: false }),
    });
    render(<NetworkTab />);
    expect(((await screen.findByRole('button', { name: 'Save network settings' })) as HTMLButtonElement).disabled).toBe(
      true,
    );
    cleanup();
    useSessionStore.getState().login('reception');
    render(<NetworkTab />);
    expect(await screen.findByText('Reception host')).toBeTruthy();
    await waitFor(() =>
      expect((screen.getByRole('button', { name: 'Save network settings' }) as HTMLButtonElement).disabled).toBe(false),
    );
  });

  it('opens the Tailscale pages in the browser and shows the report sources to the reports user', async () => {
    useSessionStore.getState().login('reports');
    answers({
      get_report_sync_overview: () => ({
        sources: ['reception', 'pharmacy', 'lab'].map((moduleName) => ({
          moduleName,
          sourceUrl: null,
          enabled: 0,
          lastSyncAt: null,
          lastError: null,
          lastMachine: null,
          recordsReceived: 0,
          reportCursor: '1970-01-01T00:00:00.000Z',
          auditCursor: '0',
          mirrorCount: 0,
          auditCount: 0,
        })),
      }),
    });
    render(<NetworkTab status={status({ moduleName: 'reports', hostUrl: null, configured: false })} />);
    fireEvent.click(screen.getByRole('button', { name: 'tailscale.com/download' }));
    fireEvent.click(screen.getByRole('button', { name: 'Tailscale encryption documentation' }));
    expect(invokeHost.mock.calls.map((c) => c[1])).toEqual([
      { url: 'https://tailscale.com/download' },
      { url: 'https://tailscale.com/kb/1504/encryption' },
    ]);
    expect(await screen.findByRole('heading', { name: 'Report data sources' })).toBeTruthy();
    expect(screen.getByLabelText('Pharmacy Tailscale URL')).toBeTruthy();
  });
});

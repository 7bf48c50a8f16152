import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReportSourceStatus, ReportSyncOverview } from '../../lib/commands/reportSync';

const invokeCommand = vi.fn();
vi.mock('../../lib/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/invoke')>()),
  invokeCommand: (name: string, args?: Record<string, unknown>) => invokeCommand(name, args),
}));

const { ReportSourcesPanel } = await import('./ReportSourcesPanel');

function source(moduleName: string, extra: Partial<ReportSourceStatus> = {}): ReportSourceStatus {
  return {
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
    ...extra,
  };
}

function overview(pharmacy: Partial<ReportSourceStatus> = {}): ReportSyncOverview {
  return { sources: [source('reception'), source('pharmacy', pharmacy), source('lab')] };
}

const block = (label: string) => screen.getByRole('region', { name: `${label} source` });
const button = (label: string, name: string) =>
  Array.from(block(label).querySelectorAll('button')).find((b) => b.textContent === name) as HTMLButtonElement;

describe('ReportSourcesPanel', () => {
  beforeEach(() => {
    invokeCommand.mockReset();
  });
  afterEach(cleanup);

  it('renders nothing when the overview cannot be read', async () => {
    invokeCommand.mockRejectedValue('no such table: report_sync_sources');
    const { container } = render(<ReportSourcesPanel />);
    await waitFor(() => expect(invokeCommand).toHaveBeenCalledWith('get_report_sync_overview', undefined));
    expect(container.innerHTML).toBe('');
  });

  it('saves the typed address, shows the saved form, and keeps a draft being typed', async () => {
    let current = overview();
    invokeCommand.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === 'get_report_sync_overview') return current;
      if (name === 'save_report_sync_source') {
        expect(args).toEqual({ moduleName: 'pharmacy', sourceUrl: ' http://100.101.1.3:47831/ ', enabled: true });
        current = overview({ sourceUrl: 'http://100.101.1.3:47831', enabled: 1 });
        return current;
      }
      if (name === 'sync_report_source_now') throw 'Source is unavailable: error sending request';
      throw `unexpected ${name}`;
    });
    render(<ReportSourcesPanel />);
    await screen.findByText('Report data sources');
    expect(block('Pharmacy').textContent).toContain('Not configured');
    expect(button('Pharmacy', 'Sync now').disabled).toBe(true);
    expect(button('Pharmacy', 'Disable')).toBeUndefined();

    const field = screen.getByLabelText('Pharmacy Tailscale URL') as HTMLInputElement;
    fireEvent.change(field, { target: { value: ' http://100.101.1.3:47831/ ' } });
    fireEvent.change(screen.getByLabelText('Lab Tailscale URL'), { target: { value: 'http://lab-typing' } });
    fireEvent.click(button('Pharmacy', 'Save & enable'));
    await screen.findByText('Saved and enabled.');
    expect(field.value).toBe('http://100.101.1.3:47831');
    expect((screen.getByLabelText('Lab Tailscale URL') as HTMLInputElement).value).toBe('http://lab-typing');
    expect(block('Pharmacy').textContent).toContain('Waiting for first sync');
    expect(button('Pharmacy', 'Sync now').disabled).toBe(false);

    // A failed pull shows its text and then the overview's recorded error.
    current = overview({ sourceUrl: 'http://100.101.1.3:47831', enabled: 1, lastError: 'recorded failure' });
    fireEvent.click(button('Pharmacy', 'Sync now'));
    await screen.findByText('Source is unavailable: error sending request');
    await screen.findByText('recorded failure');
    expect(block('Pharmacy').textContent).toContain('Error');
    expect((screen.getByLabelText('Lab Tailscale URL') as HTMLInputElement).value).toBe('http://lab-typing');
  });

  it('disables every button while an action runs', async () => {
    let finish: (text: string) => void = () => {};
    invokeCommand.mockImplementation(async (name: string) => {
      if (name === 'get_report_sync_overview') return overview({ sourceUrl: 'http://100.101.1.3:47831', enabled: 1 });
      if (name === 'test_report_sync_source') return new Promise((resolve) => (finish = resolve));
      throw `unexpected ${name}`;
    });
    render(<ReportSourcesPanel />);
    await screen.findByText('Report data sources');
    fireEvent.click(button('Pharmacy', 'Test connection'));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Sync all' })).toHaveProperty('disabled', true));
    expect(button('Lab', 'Save & enable').disabled).toBe(true);
    finish('Connected to pharmacy-counter (pharmacy)');
    await screen.findByText('Connected to pharmacy-counter (pharmacy)');
    expect(button('Lab', 'Save & enable').disabled).toBe(false);
  });
});

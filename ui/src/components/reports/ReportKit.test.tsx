import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';

const sent: Array<Record<string, unknown>> = [];

vi.mock('../../lib/invoke', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../lib/invoke')>();
  return {
    ...original,
    invokeCommand: async (name: string, args: Record<string, unknown> = {}) => {
      if (name !== 'resolve_report_period_range') throw `Command ${name} not found`;
      sent.push(args);
      if (args.period === 'custom_range') {
        return { dateFrom: `${String(args.fromMonth)}-01`, dateTo: `${String(args.toMonth)}-28` };
      }
      if (args.period === 'yesterday') throw "Invalid period 'yesterday'";
      return { dateFrom: '2026-08-10', dateTo: '2026-08-10' };
    },
  };
});

const { PeriodSelector, usePeriodSelection, useResolvedPeriod, MetricTable, StatCard } = await import('./ReportKit');
const { formatPeriodRange } = await import('./periods');

// A report page in miniature: the selector, the resolved range, and its failure text.
function Harness() {
  const selection = usePeriodSelection();
  const { range, error } = useResolvedPeriod(selection.args);
  return (
    <div>
      <PeriodSelector selection={selection} />
      <output data-testid="range">{range ? formatPeriodRange(range) : ''}</output>
      <output data-testid="error">{error ?? ''}</output>
    </div>
  );
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-08-10T12:00:00Z'));
  sent.length = 0;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const select = (label: string, within: string) =>
  document.querySelector<HTMLSelectElement>(`#${within}${label === 'Year' ? '-year' : ''}`)!;

describe('PeriodSelector', () => {
  it('resolves today first, then a custom range kept inside the 13-month window', async () => {
    render(<Harness />);
    await waitFor(() => expect(screen.getByTestId('range').textContent).toBe('10 Aug 2026'));
    expect(sent[0]).toEqual({ period: 'today', fromMonth: null, toMonth: null });
    expect(screen.getByRole('button', { name: 'Today' }).getAttribute('aria-pressed')).toBe('true');

    fireEvent.click(screen.getByRole('button', { name: 'Custom Range' }));
    expect(
      screen.getByText(
        'Reports can go back up to 13 months, including the current one, and a range can span at most 13 months.',
      ),
    ).toBeTruthy();
    await waitFor(() =>
      expect(sent.at(-1)).toEqual({ period: 'custom_range', fromMonth: '2026-08', toMonth: '2026-08' }),
    );

    // From: July 2025 is before the window and is clamped to August 2025.
    act(() => {
      fireEvent.change(select('Year', 'fromMonth'), { target: { value: '2025' } });
    });
    act(() => {
      fireEvent.change(select('Month', 'fromMonth'), { target: { value: '07' } });
    });
    await waitFor(() =>
      expect(sent.at(-1)).toEqual({ period: 'custom_range', fromMonth: '2025-08', toMonth: '2026-08' }),
    );
    expect(select('Month', 'fromMonth').value).toBe('08');
    expect(select('Year', 'fromMonth').options.length).toBe(2);

    // To before From moves From back to it.
    act(() => {
      fireEvent.change(select('Year', 'toMonth'), { target: { value: '2025' } });
    });
    await waitFor(() =>
      expect(sent.at(-1)).toEqual({ period: 'custom_range', fromMonth: '2025-08', toMonth: '2025-08' }),
    );
    expect(screen.getByTestId('range').textContent).toBe('01 Aug 2025 - 28 Aug 2025');
  });

  it('shows the backend refusal and sends no months for other periods', async () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole('button', { name: 'Yesterday' }));
    await waitFor(() => expect(screen.getByTestId('error').textContent).toBe("Invalid period 'yesterday'"));
    expect(sent.at(-1)).toEqual({ period: 'yesterday', fromMonth: null, toMonth: null });
    expect(screen.getByTestId('range').textContent).toBe('');
  });
});

describe('StatCard and MetricTable', () => {
  it('render their label, value, sub-line and rows', () => {
    render(
      <>
        <StatCard label="Bills Generated" value="12" sub="₹4,500.00" />
        <MetricTable
          label="Financials"
          rows={[
            { key: 'Gross billed', value: '₹4,500.00', note: 'Before discounts' },
            { key: 'Collected', value: '₹4,000.00' },
          ]}
        />
      </>,
    );
    expect(screen.getByText('Bills Generated')).toBeTruthy();
    expect(screen.getByText('₹4,500.00', { selector: '.report-stat__sub' })).toBeTruthy();
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['Metric', 'Value', 'Notes']);
    expect(screen.getAllByRole('row')).toHaveLength(3);
  });
});

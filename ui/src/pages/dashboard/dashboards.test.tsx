import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { DashboardPage } from './DashboardPage';
import { useSessionStore } from '../../stores/session';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{`${location.pathname} ${JSON.stringify(location.state ?? null)}`}</output>;
}

function show(module: string | null) {
  act(() => {
    if (module) useSessionStore.getState().login(module);
    else useSessionStore.getState().logout();
  });
  render(
    <MemoryRouter initialEntries={['/dashboard']}>
      <Routes>
        <Route
          path="*"
          element={
            <>
              <DashboardPage />
              <Where />
            </>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
}

afterEach(() => {
  cleanup();
  act(() => useSessionStore.getState().logout());
});

describe('DashboardPage', () => {
  it.each([
    ['reception', 'Reception — today at a glance.'],
    ['pharmacy', 'Pharmacy — today at a glance.'],
    ['lab', 'Lab — today at a glance.'],
    [null, 'Reception — today at a glance.'],
  ])('%s sees its own dashboard', (module, subtitle) => {
    show(module);
    expect(screen.getByText(subtitle)).toBeTruthy();
    expect(screen.getByText('Date & time')).toBeTruthy();
    expect(screen.getByText('For running your clinic on Kalvix Lite')).toBeTruthy();
  });

  it('a quick link carries its route hand-off', () => {
    show('lab');
    fireEvent.click(screen.getByRole('button', { name: /Manage tests/ }));
    expect(screen.getByTestId('where').textContent).toBe('/settings {"tab":"manage_lab_tests"}');
  });

  it('the reports module sees the three dashboards, inert, Reception first', () => {
    show('reports');
    expect(screen.getByText('Reports Dashboard')).toBeTruthy();
    expect(screen.getByText('Read-only view of the Reception, Pharmacy, and Lab dashboards.')).toBeTruthy();
    const tab = (name: string) => screen.getByRole('button', { name });
    expect(tab('Reception').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Reception — today at a glance.')).toBeTruthy();
    expect(screen.getByTestId('reports-dashboard-view').hasAttribute('inert')).toBe(true);
    fireEvent.click(tab('Lab'));
    expect(tab('Lab').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Lab — today at a glance.')).toBeTruthy();
  });
});

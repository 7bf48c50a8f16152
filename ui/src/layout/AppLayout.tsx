import { useCallback, useEffect, useMemo, useState } from 'react';
import { Navigate, Outlet, useLocation, useNavigate } from 'react-router-dom';
import { isRouteAllowed } from '../routesAccess';
import { BackupReminderBanner } from '../components/backup/BackupReminderBanner';
import { modalLayerOpen } from '../components/modalLayer';
import { useSessionStore, type ClinicalModuleId } from '../stores/session';
import { useLabModuleSettings } from '../stores/labModuleSettings';
import { ModuleDisabledDialog } from './ModuleDisabledDialog';
import { ModuleTiles } from './ModuleTiles';
import { shortcutPrefix, shortcutTarget } from './moduleShortcuts';
import { visibleNavItems } from './navItems';
import { Sidebar } from './Sidebar';
import { useEnabledModules } from './useEnabledModules';
import { useModuleSwitch } from './useModuleSwitch';
import { UpdateLayer, useStartupUpdateCheck } from './updates';
import './layout.css';

export function AppLayout() {
  const user = useSessionStore((s) => s.user);
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const enabled = useEnabledModules();
  const { settings: switches } = useLabModuleSettings();
  const { switching, switchTo } = useModuleSwitch();
  const [collapsed, setCollapsed] = useState(false);
  const [disabledDialog, setDisabledDialog] = useState<ClinicalModuleId | null>(null);
  const prefix = useMemo(() => shortcutPrefix(navigator.platform || ''), []);

  useStartupUpdateCheck();

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // An open dialog holds the keyboard: a module switch would take its page away under it
      // (a patient typed in, an import under way).
      if (modalLayerOpen()) return;
      const target = shortcutTarget(event, enabled);
      if (!target) return;
      event.preventDefault();
      switchTo(target);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [enabled, switchTo]);

  const closeDialog = useCallback(() => setDisabledDialog(null), []);
  const goToAdmin = useCallback(() => {
    setDisabledDialog(null);
    navigate('/settings', { state: { tab: 'admin' } });
  }, [navigate]);

  if (!user) return <Navigate to="/dashboard" replace />;
  if (!isRouteAllowed(user.username, pathname)) return <Navigate to="/dashboard" replace />;

  const items = visibleNavItems(user.username, switches);

  return (
    <div className="app-layout">
      <Sidebar items={items} collapsed={collapsed} onToggle={() => setCollapsed((c) => !c)}>
        <ModuleTiles
          current={user.username}
          enabled={enabled}
          prefix={prefix}
          switching={switching}
          onSwitch={switchTo}
          onDisabled={setDisabledDialog}
        />
      </Sidebar>
      <div className="app-layout__column">
        <BackupReminderBanner />
        <main className="app-layout__content">
          <Outlet />
        </main>
      </div>
      <UpdateLayer />
      {disabledDialog && (
        <ModuleDisabledDialog module={disabledDialog} onCancel={closeDialog} onGoToSettings={goToAdmin} />
      )}
    </div>
  );
}

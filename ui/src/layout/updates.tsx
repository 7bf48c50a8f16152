import { useEffect } from 'react';
import { UpdateDialog } from '../components/update/UpdateDialog';
import { useUpdaterStore } from '../components/update/updaterStore';

const STARTUP_CHECK_DELAY_MS = 4000;
// Once per load of the web view: switching module keeps the layout mounted,
// and a remount (after a reload of the router) must not check again.
let startupCheckDone = false;

/** Runs the automatic update check 4 s after the layout first mounts. */
export function useStartupUpdateCheck(): void {
  useEffect(() => {
    if (startupCheckDone) return;
    const timer = window.setTimeout(() => {
      startupCheckDone = true;
      void useUpdaterStore.getState().checkForUpdates();
    }, STARTUP_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
}

/** The update dialog above every page, driven by the updater store. */
export function UpdateLayer() {
  const { state, busy, downloadAndInstall, dismiss } = useUpdaterStore();
  return <UpdateDialog state={state} busy={busy} onDownloadAndInstall={downloadAndInstall} onDismiss={dismiss} />;
}

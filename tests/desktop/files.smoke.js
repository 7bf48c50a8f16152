// Runs inside the desktop program's page (KALVIX_SMOKE_SCRIPT); smoke.sh fills in the paths.
// The save dialog is opened by a command on the run time (the CSV export), the open dialog by
// the page through the host; each is answered with a scripted path or cancelled.
(async () => {
  const native = window.__KALVIX_NATIVE__;
  const settle = async (promise) => {
    try {
      return { ok: true, value: await promise };
    } catch (err) {
      return { ok: false, error: err };
    }
  };
  const out = {};
  const exportArgs = { moduleName: 'reception', datasetId: 'patients' };
  window.__kalvixSmokeFile(null);
  out.exportCancelled = await settle(native.invoke('export_module_dataset', exportArgs));
  window.__kalvixSmokeFile('@@SAVE_PATH@@');
  out.exportSaved = await settle(native.invoke('export_module_dataset', exportArgs));
  // The dialog may be answered with the program's own database: refused, nothing written.
  window.__kalvixSmokeFile('@@DB_PATH@@');
  out.exportOverDatabase = await settle(native.invoke('export_module_dataset', exportArgs));
  // Reveal the written file in its folder; a missing file is refused.
  if (out.exportSaved.ok) {
    out.revealed = await settle(native.host('reveal_path', { path: out.exportSaved.value.path }));
  }
  out.revealMissing = await settle(native.host('reveal_path', { path: '@@SAVE_PATH@@.missing' }));
  window.__kalvixSmokeFile('@@OPEN_PATH@@');
  out.opened = await settle(
    native.host('open_file_dialog', { title: 'Import patients', filters: [{ name: 'CSV', extensions: ['csv'] }] }),
  );
  window.__kalvixSmokeFile(null);
  out.openCancelled = await settle(native.host('open_file_dialog', {}));
  window.__kalvixSmokeDone(out);
})();

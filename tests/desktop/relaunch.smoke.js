// First start: records something on disk, waits a moment (smoke.sh may replace the program
// file meanwhile, as an installed update does) and asks the host to relaunch. The relaunched
// program runs this script again, finds the record and reports.
(async () => {
  const native = window.__KALVIX_NATIVE__;
  const record = await native.invoke('get_eula_acceptance', {});
  if (!record) {
    await native.invoke('record_eula_acceptance', { eulaVersion: 'smoke-relaunch' });
    await new Promise((r) => setTimeout(r, 3000));
    await native.host('relaunch', {});
    return;
  }
  window.__kalvixSmokeDone({ relaunched: record.eulaVersion === 'smoke-relaunch' });
})();

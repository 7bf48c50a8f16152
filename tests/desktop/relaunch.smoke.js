// First start: records something on disk and asks the host to relaunch the program. The
// relaunched program runs this script again, finds the record and reports.
(async () => {
  const native = window.__KALVIX_NATIVE__;
  const record = await native.invoke('get_eula_acceptance', {});
  if (!record) {
    await native.invoke('record_eula_acceptance', { eulaVersion: 'smoke-relaunch' });
    await native.host('relaunch', {});
    return;
  }
  window.__kalvixSmokeDone({ relaunched: record.eulaVersion === 'smoke-relaunch' });
})();

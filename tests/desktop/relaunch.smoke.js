// First start: records something on disk and asks the host to relaunch. The relaunched program
// runs this script again, finds the record and reports. When smoke.sh sets AWAIT_SWAP (@@ below)
// to true it replaces the program file meanwhile, as an installed update does, and takes the
// record away once it has: the first start relaunches only then.
(async () => {
  const awaitSwap = @@AWAIT_SWAP@@;
  const native = window.__KALVIX_NATIVE__;
  const record = await native.invoke('get_eula_acceptance', {});
  if (!record) {
    await native.invoke('record_eula_acceptance', { eulaVersion: 'smoke-relaunch' });
    while (awaitSwap && (await native.invoke('get_eula_acceptance', {}))) await new Promise((r) => setTimeout(r, 100));
    await native.host('relaunch', {});
    return;
  }
  window.__kalvixSmokeDone({ relaunched: record.eulaVersion === 'smoke-relaunch' });
})();

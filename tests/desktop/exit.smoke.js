// Asks the host to end the program with status 3; nothing after that may run.
(async () => {
  await window.__KALVIX_NATIVE__.host('exit', { code: 3 });
  window.__kalvixSmokeDone({ exited: false });
})();

// Runs inside the desktop program's page (KALVIX_SMOKE_SCRIPT); smoke.sh fills in the path it
// answers the open dialog with. A file field of the page, as the imports have, is clicked at
// once (the page's engine opens its chooser only for a click made while a script is run for
// the user); the field gets the program's copy of the chosen file, or stays empty.
(() => {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = '.csv,text/csv';
  document.body.append(input);
  const done = (out) => window.__kalvixSmokeDone(out);
  input.addEventListener('change', async () => {
    const file = input.files[0];
    done({ state: 'chosen', count: input.files.length, name: file.name, text: await file.text() });
  });
  input.addEventListener('cancel', () => done({ state: 'cancelled', count: input.files.length }));
  window.__kalvixSmokeFile('@@CHOSEN@@');
  input.click();
})();

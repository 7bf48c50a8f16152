// Runs inside the desktop program's page (KALVIX_SMOKE_SCRIPT); smoke.sh fills in the path.
// The page saves a file the web way, as the Form 25.C export does (a Blob behind an anchor
// with `download`): the native save dialog asks where; cancelled, answered, answered with a
// folder that does not exist, answered for an empty file, answered with the program's own
// database.
(async () => {
  const csv =
    "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,Date of Receipt\n" +
    '"01/12/2026",1,"செல்வி ""Lux"" Murugan","Consultation, follow-up",400.00,"01/12/2026"\n' +
    '"01/12/2026",2,"Anil Kumar","General consultation",-500.00,"02/12/2026"\n';
  const ended = () =>
    new Promise((resolve) => {
      const timer = setTimeout(() => resolve({ state: 'no download' }), 60000);
      window.addEventListener(
        'kalvix-smoke-download',
        (event) => {
          clearTimeout(timer);
          resolve(event.detail);
        },
        { once: true },
      );
    });
  const save = (name, text = csv) => {
    const url = URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  };
  const out = {};
  window.__kalvixSmokeFile(null);
  let done = ended();
  save('form25c_all.csv');
  out.cancelled = await done;
  window.__kalvixSmokeFile('@@SAVE_PATH@@');
  done = ended();
  save('form25c_2026-12-01_to_2026-12-14.csv');
  out.saved = await done;
  // A folder that does not exist: the user is told, nothing is written.
  window.__kalvixSmokeFile('@@SAVE_PATH@@.missing/register.csv');
  done = ended();
  save('form25c_start_to_2026-12-14.csv');
  out.failed = await done;
  // A file that holds nothing: refused with the sentence, nothing written.
  window.__kalvixSmokeFile('@@SAVE_PATH@@.empty.csv');
  done = ended();
  save('form25c_none.csv', '');
  out.empty = await done;
  // The program's own database, by its name, through a link and by its write-ahead log: the
  // user is told, the download is cancelled, nothing is written.
  for (const [key, path] of [
    ['database', '@@DB_PATH@@'],
    ['databaseLink', '@@DB_LINK@@'],
    ['databaseLog', '@@DB_PATH@@-wal'],
  ]) {
    window.__kalvixSmokeFile(path);
    done = ended();
    save('form25c_all.csv');
    out[key] = await done;
  }
  window.__kalvixSmokeDone(out);
})();

// Runs inside the desktop program's page (KALVIX_SMOKE_SCRIPT) with KALVIX_PRINT_TO_FILE set:
// lays out a bill the way the print engine does, with the page rule smoke.sh fills in, and
// prints it through the command (or, when smoke.sh asks for the page's own print, window.print(),
// ending once the PDF is there).
// With a usable label height (mm) filled in, the bill is shrunk onto one label the engine's way.
(async () => {
  const rule = '@@PAGE_RULE@@';
  const rowCount = Number('@@ROWS@@') || 12;
  const fitMm = Number('@@FIT_MM@@') || 0;
  document.getElementById('__kalvix_page_style')?.remove();
  const style = document.createElement('style');
  style.id = '__kalvix_page_style';
  style.textContent = rule;
  document.head.appendChild(style);

  const root = document.createElement('div');
  root.className = 'pos-bill-print-root';
  const printOnly = document.createElement('div');
  printOnly.className = 'pos-bill-print-only';
  const sheet = document.createElement('div');
  sheet.className = 'pos-bill-sheet pos-bill-sheet--thermal pos-bill-sheet--3in';
  const rows = Array.from({ length: rowCount }, (_, i) => `<tr><td>Item ${i + 1}</td><td>${(i + 1) * 10}.00</td></tr>`).join('');
  const total = (rowCount * (rowCount + 1)) / 2 * 10;
  sheet.innerHTML = `<div class="pos-bill-title">PRM/2026/12/0001</div><table class="pos-bill-table"><tbody>${rows}</tbody></table><div class="pos-bill-totals">Total ${total}.00</div>`;
  printOnly.appendChild(sheet);
  root.appendChild(printOnly);
  document.body.appendChild(root);

  await new Promise((r) => requestAnimationFrame(() => r()));
  let fit = null;
  if (fitMm > 0) {
    // Measured while shown invisibly; then a box one usable label high that clips, holding the
    // bill shrunk from its top-left corner, zoomed to the label as this window prints it.
    printOnly.style.display = 'block';
    printOnly.style.visibility = 'hidden';
    const limit = (fitMm * 96) / 25.4;
    const scale = Math.min(1, limit / sheet.getBoundingClientRect().height);
    printOnly.style.removeProperty('display');
    printOnly.style.removeProperty('visibility');
    sheet.style.transform = `scale(${scale})`;
    sheet.style.transformOrigin = 'top left';
    sheet.style.width = `${100 / scale}%`;
    const box = document.createElement('div');
    box.setAttribute('data-thermal-label-fit', '');
    box.style.height = `${limit}px`;
    box.style.overflow = 'hidden';
    box.style.breakInside = 'avoid';
    box.style.zoom = String(Math.floor((limit * 15) / 16) / limit);
    sheet.before(box);
    box.appendChild(sheet);
    fit = { scale: Math.round(scale * 1000) / 1000 };
    await new Promise((r) => requestAnimationFrame(() => r()));
  }
  let answer;
  if ('@@VIA@@' === 'page') {
    // The print engine's fallback: the web view's own print. It answers nothing when the print
    // is written, and the run must not end before that: the PDF gets its name only once it is
    // whole (it is written aside and moved in), so the page waits until the name is there.
    window.print();
    const native = window.__KALVIX_NATIVE__;
    while (!(await native.host('path_exists', { path: '@@PDF@@' }))) {
      await new Promise((r) => setTimeout(r, 50));
    }
    answer = { ok: true, value: null };
  } else {
    try {
      answer = { ok: true, value: await window.__KALVIX_NATIVE__.invoke('print_current_window', {}) };
    } catch (err) {
      answer = { ok: false, error: err };
    }
  }
  window.__kalvixSmokeDone(fit ? { print: answer, fit } : { print: answer });
})();

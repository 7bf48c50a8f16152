// Runs inside the desktop program's page (KALVIX_SMOKE_SCRIPT) with KALVIX_PRINT_TO_FILE set:
// lays out a bill the way the print engine does, with the page rule smoke.sh fills in, and
// prints it through the command (or, when smoke.sh asks for the page's own print, window.print()).
(async () => {
  const rule = '@@PAGE_RULE@@';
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
  const rows = Array.from({ length: 12 }, (_, i) => `<tr><td>Item ${i + 1}</td><td>${(i + 1) * 10}.00</td></tr>`).join('');
  sheet.innerHTML = `<div class="pos-bill-title">PRM/2026/12/0001</div><table class="pos-bill-table"><tbody>${rows}</tbody></table><div class="pos-bill-totals">Total 780.00</div>`;
  printOnly.appendChild(sheet);
  root.appendChild(printOnly);
  document.body.appendChild(root);

  await new Promise((r) => requestAnimationFrame(() => r()));
  let answer;
  if ('@@VIA@@' === 'page') {
    // The print engine's fallback: the web view's own print.
    window.print();
    answer = { ok: true, value: null };
  } else {
    try {
      answer = { ok: true, value: await window.__KALVIX_NATIVE__.invoke('print_current_window', {}) };
    } catch (err) {
      answer = { ok: false, error: err };
    }
  }
  window.__kalvixSmokeDone({ print: answer });
})();

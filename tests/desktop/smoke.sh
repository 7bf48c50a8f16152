#!/usr/bin/env bash
# Desktop smoke test: the real GTK window under a virtual X server, on a fresh database.
#
#   tests/desktop/smoke.sh [path/to/kalvix-lite]
#
# The program defaults to $KALVIX_BIN, else build/kalvix-lite. Needs xvfb-run (xvfb, xauth),
# pdfinfo, pdftotext, pdftoppm (poppler-utils) and sqlite3. The window's screenshot is left in
# ${KALVIX_DESKTOP_OUT:-test-results/desktop}/window.png. See README.md for the test hooks.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
bin="${1:-${KALVIX_BIN:-$repo/build/kalvix-lite}}"
out_dir="${KALVIX_DESKTOP_OUT:-$repo/test-results/desktop}"

for tool in xvfb-run pdfinfo pdftotext pdftoppm sqlite3; do
  command -v "$tool" >/dev/null || { echo "desktop smoke: $tool is not installed" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "desktop smoke: no program at $bin" >&2; exit 1; }
mkdir -p "$out_dir"
rm -f "$out_dir/window.png" "$out_dir/label-fit.png"

work="$(mktemp -d)"
# The web view's helper processes may still be closing when the program has ended.
trap 'rm -rf "$work" 2>/dev/null || { sleep 2; rm -rf "$work" || true; }' EXIT
failures=0
# The longest one start may take: the window's start, its page and the script, on a machine that
# may be busy with other work. Only a start that hangs meets it.
run_limit=300

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run NAME SCRIPT [VAR=value ...]: one start of the program; leaves NAME.out / NAME.err.
run() {
  local name="$1" script="$2"
  shift 2
  local rc=0
  env XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
    HOME="$work/home" KALVIX_DB_PATH="$work/db/kalvix-lite.db" NO_AT_BRIDGE=1 \
    MESA_SHADER_CACHE_DISABLE=true KALVIX_SMOKE_SCRIPT="$script" "$@" \
    timeout "$run_limit" xvfb-run -a -s "-screen 0 1400x900x24" "$bin" \
    >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "$name: exit status $rc"
    sed 's/^/  | /' "$work/$name.err" >&2 || true
  fi
  if grep -q "process ended" "$work/$name.err"; then fail "$name: the web view's process died"; fi
}

# The SMOKE line a run printed.
smoke_line() { grep -m1 '^SMOKE: ' "$work/$1.out" || true; }

mkdir -p "$work/home" "$work/db"

# --- the window, the embedded page and the bridge ------------------------------------------
run bridge "$here/bridge.smoke.js" KALVIX_SMOKE_SCREENSHOT="$out_dir/window.png"
line="$(smoke_line bridge)"
echo "bridge: $line"
case "$line" in
  *'"ok":true'*) ;;
  *) fail "bridge checks: $line" ;;
esac
[ -f "$work/db/kalvix-lite.db" ] || fail "bridge: the fresh database was not created"
grep -qx 'SMOKE-DIALOG: message "Hello from the smoke test"' "$work/bridge.out" ||
  fail "alert did not show its text in a native dialog"
grep -qx 'SMOKE-DIALOG: confirm "Proceed with no?"' "$work/bridge.out" ||
  fail "confirm did not show its text in a native dialog"
[ "$(grep -c '^Bridge: refused a message' "$work/bridge.err")" -eq 2 ] ||
  fail "forged bridge messages were not both refused"
grep -qx 'Navigation refused: http://example.com/' "$work/bridge.err" ||
  fail "the foreign http navigation was not refused"
grep -qx 'SMOKE-OPEN: https://example.com/' "$work/bridge.out" ||
  fail "the https navigation was not handed to the browser"
grep -qx 'SMOKE-OPEN: https://example.com/help' "$work/bridge.out" ||
  fail "open_url did not reach the opener"
if grep -q '^SMOKE-OPEN: http:' "$work/bridge.out"; then fail "an http address was opened"; fi
if [ -s "$out_dir/window.png" ] &&
  [ "$(head -c 8 "$out_dir/window.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; then
  echo "screenshot: $out_dir/window.png"
else
  fail "no screenshot of the window"
fi

# --- local storage survives a restart -----------------------------------------------------
run persist "$here/persist.smoke.js"
line="$(smoke_line persist)"
[ "$line" = 'SMOKE: {"kept":"kept"}' ] || fail "local storage was not kept across a restart: $line"

# --- native file dialogs, from a command on the run time and from the page ----------------
sed -e "s|@@SAVE_PATH@@|$work/chosen/patients.csv|" -e "s|@@OPEN_PATH@@|$work/chosen/import.csv|" \
  -e "s|@@DB_PATH@@|$work/db/kalvix-lite.db|" "$here/files.smoke.js" >"$work/files.js"
mkdir -p "$work/chosen"
run files "$work/files.js"
line="$(smoke_line files)"
echo "files: $line"
expect_in() { case "$line" in *"$1"*) ;; *) fail "files: expected $1" ;; esac; }
expect_in '"exportCancelled":{"ok":true,"value":{"cancelled":true,"path":null,"fileName":null,"rowCount":0}}'
expect_in "\"exportSaved\":{\"ok\":true,\"value\":{\"cancelled\":false,\"path\":\"$work/chosen/patients.csv\",\"fileName\":\"patients_"
expect_in "\"opened\":{\"ok\":true,\"value\":\"$work/chosen/import.csv\"}"
expect_in '"openCancelled":{"ok":true,"value":null}'
own_database="That file is Kalvix Lite's own database, which holds every record. Choose another name or folder."
expect_in "\"exportOverDatabase\":{\"ok\":false,\"error\":\"$own_database\"}"
[ "$(head -c 15 "$work/db/kalvix-lite.db")" = "SQLite format 3" ] ||
  fail "files: the database file was replaced"
[ "$(sqlite3 "$work/db/kalvix-lite.db" 'PRAGMA quick_check;')" = ok ] ||
  fail "files: the database does not open after an export was pointed at it"
expect_in '"revealed":{"ok":true,"value":null}'
expect_in "\"revealMissing\":{\"ok\":false,\"error\":\"No such file or directory: $work/chosen/patients.csv.missing\"}"
grep -qx "SMOKE-OPEN: file://$work/chosen" "$work/files.out" ||
  fail "files: reveal_path did not open the file's folder"
head -n1 "$work/chosen/patients.csv" 2>/dev/null | grep -q '^id,' || fail "files: the export wrote no CSV"
grep -Eq "^SMOKE-DIALOG: save \{\"folder\":\"$work/data/com.brivost.kalvix-lite/exports\",\"name\":\"patients_[0-9]{8}_[0-9]{6}\.csv\",\"filters\":\[\"CSV\"\]\}\$" \
  "$work/files.out" || fail "files: the save dialog did not open in the exports folder with the suggested name"
grep -q '^SMOKE-DIALOG: open {"folder":".*","filters":\["CSV"\]}$' "$work/files.out" ||
  fail "files: the open dialog did not get its filter"
# The data folder holds patient records: owner-only, as the headless bridge makes it.
[ "$(stat -c %a "$work/data/com.brivost.kalvix-lite")" = 700 ] ||
  fail "files: the window left the data folder readable by others"

# --- a file the page downloads, saved through the native save dialog ----------------------
mkdir -p "$work/home/Downloads"
ln -s "$work/db/kalvix-lite.db" "$work/chosen/linked.csv"
sed -e "s|@@SAVE_PATH@@|$work/chosen/register.csv|" -e "s|@@DB_PATH@@|$work/db/kalvix-lite.db|" \
  -e "s|@@DB_LINK@@|$work/chosen/linked.csv|" "$here/download.smoke.js" >"$work/download.js"
mkdir -p "$work/tmp"
run download "$work/download.js" TMPDIR="$work/tmp"
line="$(smoke_line download)"
echo "download: $line"
expect_in() { case "$line" in *"$1"*) ;; *) fail "download: expected $1" ;; esac; }
expect_in '"cancelled":{"state":"cancelled","name":"form25c_all.csv"}'
expect_in "\"saved\":{\"state\":\"saved\",\"path\":\"$work/chosen/register.csv\",\"name\":\"form25c_2026-12-01_to_2026-12-14.csv\"}"
# The dialog starts in the Downloads folder with the page's file name.
grep -qx "SMOKE-DIALOG: save {\"folder\":\"$work/home/Downloads\",\"name\":\"form25c_all.csv\",\"filters\":\[\"CSV\"\]}" \
  "$work/download.out" || fail "download: the save dialog did not start in Downloads with the page's name"
# The bytes the page made, exactly; nothing written for the cancelled one.
printf '%s\n' "Date,Sl. No.,Patient's Name,Nature of Professional Services Rendered,Fees Received,Date of Receipt" \
  '"01/12/2026",1,"செல்வி ""Lux"" Murugan","Consultation, follow-up",400.00,"01/12/2026"' \
  '"01/12/2026",2,"Anil Kumar","General consultation",-500.00,"02/12/2026"' >"$work/expected.csv"
cmp -s "$work/expected.csv" "$work/chosen/register.csv" ||
  fail "download: the saved file does not hold the page's bytes"
if [ -n "$(ls -A "$work/home/Downloads")" ]; then fail "download: files were left in Downloads"; fi
# The web view wrote in a folder of the program's own, copied into a temporary file beside the
# chosen name, moved in when whole; neither is left.
if ls -A "$work/chosen" | grep -q '\.part-'; then fail "download: a temporary file was left"; fi
if ls -A "$work/tmp" | grep -q '^kalvix-lite-save-'; then fail "download: its folder was left"; fi
[ "$(stat -c %a "$work/chosen/register.csv")" = "$(printf '%o' $((0644 & ~0$(umask))))" ] ||
  fail "download: the saved file did not get the usual mode"
expect_in '"failed":{"state":"failed","error":'
grep -qF "SMOKE-DIALOG: message \"form25c_start_to_2026-12-14.csv could not be saved to $work/chosen/register.csv.missing/register.csv: " "$work/download.out" ||
  fail "download: a failed save was not reported to the user"
not_written="The file was not written into the chosen folder. Try again."
expect_in "\"empty\":{\"state\":\"failed\",\"error\":\"$not_written\",\"name\":\"form25c_none.csv\"}"
[ ! -e "$work/chosen/register.csv.empty.csv" ] || fail "download: an empty file was saved"
grep -qF "SMOKE-DIALOG: message \"form25c_none.csv could not be saved to $work/chosen/register.csv.empty.csv: $not_written\"" "$work/download.out" ||
  fail "download: the refused empty file was not reported to the user"
# The program's own database, however named: refused in a dialog, nothing written.
companion="That file is part of Kalvix Lite's own database. Choose another name or folder."
expect_in "\"database\":{\"state\":\"refused\",\"error\":\"$own_database\",\"name\":\"form25c_all.csv\"}"
expect_in "\"databaseLink\":{\"state\":\"refused\",\"error\":\"$own_database\",\"name\":\"form25c_all.csv\"}"
expect_in "\"databaseLog\":{\"state\":\"refused\",\"error\":\"$companion\",\"name\":\"form25c_all.csv\"}"
[ "$(grep -cxF "SMOKE-DIALOG: message \"$own_database\"" "$work/download.out")" -eq 2 ] ||
  fail "download: the refusal of the database was not shown to the user"
[ -L "$work/chosen/linked.csv" ] || fail "download: the link to the database was replaced"
[ "$(head -c 15 "$work/db/kalvix-lite.db")" = "SQLite format 3" ] ||
  fail "download: the database file was replaced"
[ "$(sqlite3 "$work/db/kalvix-lite.db" 'PRAGMA quick_check;')" = ok ] ||
  fail "download: the database does not open after a download was pointed at it"

# --- a file field of the page (the imports): the program's copy of the chosen file ---------
printf 'Name,Phone\nAsha Devi,9840012345\n' >"$work/chosen/patients.csv"
mkdir -p "$work/tmp"
sed -e "s|@@CHOSEN@@|$work/chosen/patients.csv|" "$here/page_files.smoke.js" >"$work/page-file.js"
run page-file "$work/page-file.js" TMPDIR="$work/tmp"
line="$(smoke_line page-file)"
echo "page-file: $line"
[ "$line" = 'SMOKE: {"state":"chosen","count":1,"name":"patients.csv","text":"Name,Phone\nAsha Devi,9840012345\n"}' ] ||
  fail "page-file: the field did not get the chosen file's bytes under its name"
grep -q '^SMOKE-DIALOG: open {"folder":"","filters":\[\],"pageFilter":true}$' "$work/page-file.out" ||
  fail "page-file: the program's open dialog did not take the page's filter"
if ls -A "$work/tmp" | grep -q '^kalvix-lite-open-'; then fail "page-file: its copies were left"; fi
# A pipe at the chosen name (another user's, in a shared folder) is refused in a dialog at once:
# nothing waits on it, and the field stays empty.
mkfifo "$work/chosen/pipe.csv"
sed -e "s|@@CHOSEN@@|$work/chosen/pipe.csv|" "$here/page_files.smoke.js" >"$work/page-pipe.js"
run page-pipe "$work/page-pipe.js" TMPDIR="$work/tmp"
line="$(smoke_line page-pipe)"
echo "page-pipe: $line"
[ "$line" = 'SMOKE: {"state":"cancelled","count":0}' ] || fail "page-pipe: $line"
grep -qxF 'SMOKE-DIALOG: message "pipe.csv is a pipe, not a file. Choose the file itself."' \
  "$work/page-pipe.out" || fail "page-pipe: the refusal was not shown to the user"
# A file larger than a command may be (2 GiB, sparse: it takes no room) is refused in a dialog
# before anything is copied, and the field stays empty.
truncate -s 2G "$work/chosen/big.csv"
sed -e "s|@@CHOSEN@@|$work/chosen/big.csv|" "$here/page_files.smoke.js" >"$work/page-big.js"
run page-big "$work/page-big.js" TMPDIR="$work/tmp"
line="$(smoke_line page-big)"
echo "page-big: $line"
[ "$line" = 'SMOKE: {"state":"cancelled","count":0}' ] || fail "page-big: $line"
grep -qxF 'SMOKE-DIALOG: message "big.csv is 2.0 GB, more than the 64.0 MB a file chosen here may hold. Choose a smaller file."' \
  "$work/page-big.out" || fail "page-big: the refusal was not shown to the user"
if ls -A "$work/tmp" | grep -q '^kalvix-lite-open-'; then fail "page-big: a copy was left"; fi

# --- process control ----------------------------------------------------------------------
rm -rf "$work/data" "$work/db" && mkdir -p "$work/db"
sed -e 's|@@AWAIT_SWAP@@|false|' "$here/relaunch.smoke.js" >"$work/relaunch.js"
sed -e 's|@@AWAIT_SWAP@@|true|' "$here/relaunch.smoke.js" >"$work/update-relaunch.js"
run relaunch "$work/relaunch.js"
line="$(smoke_line relaunch)"
[ "$line" = 'SMOKE: {"relaunched":true}' ] || fail "relaunch: $line"

# After an update replaced the program file, the relaunch starts the new file.
rm -rf "$work/data" "$work/db" && mkdir -p "$work/db" "$work/app"
cp "$bin" "$work/app/kalvix-lite"
# The window's module is installed beside the program file.
cp "$(dirname "$bin")/kalvix-desktop.so" "$work/app/"
printf '#!/bin/sh\necho "SMOKE: {\\"relaunched\\":\\"new program\\"}"\n' >"$work/new-program"
chmod +x "$work/new-program"
# Once the first start has recorded the agreement, the program file is replaced and the record
# taken away, which tells the page to relaunch.
(
  record="$work/data/com.brivost.kalvix-lite/eula_acceptance.json"
  for _ in $(seq 1 "$((run_limit * 10))"); do
    if [ -f "$record" ]; then
      cp "$work/new-program" "$work/app/kalvix-lite.new"
      mv -f "$work/app/kalvix-lite.new" "$work/app/kalvix-lite"
      rm -f "$record"
      break
    fi
    sleep 0.1
  done
) &
swapper=$!
bin_saved="$bin"
bin="$work/app/kalvix-lite"
run update-relaunch "$work/update-relaunch.js"
bin="$bin_saved"
wait "$swapper" || true
line="$(smoke_line update-relaunch)"
[ "$line" = 'SMOKE: {"relaunched":"new program"}' ] || fail "relaunch after an update: $line"

rc=0
env XDG_DATA_HOME="$work/data" HOME="$work/home" KALVIX_DB_PATH="$work/db/kalvix-lite.db" \
  NO_AT_BRIDGE=1 KALVIX_SMOKE_SCRIPT="$here/exit.smoke.js" \
  timeout "$run_limit" xvfb-run -a "$bin" >"$work/exit.out" 2>"$work/exit.err" || rc=$?
[ "$rc" -eq 3 ] || fail "exit: status $rc, expected 3"
if grep -q '^SMOKE: ' "$work/exit.out"; then fail "exit: the page kept running"; fi

# --- printing at the page's own paper size ------------------------------------------------
# print_check NAME RULE WIDTH_PT HEIGHT_PT|any PAGES|any [command|page] [ROWS] [FIT_MM]
print_check() {
  local name="$1" rule="$2" want_w="$3" want_h="$4" want_pages="$5" via="${6:-command}"
  local rows="${7:-}" fit_mm="${8:-}"
  local script="$work/$name.js" pdf="$work/$name.pdf"
  sed -e "s|@@PAGE_RULE@@|$rule|" -e "s|@@VIA@@|$via|" -e "s|@@ROWS@@|$rows|" \
    -e "s|@@FIT_MM@@|$fit_mm|" -e "s|@@PDF@@|$pdf|" "$here/print.smoke.js" >"$script"
  run "$name" "$script" KALVIX_PRINT_TO_FILE="$pdf"
  line="$(smoke_line "$name")"
  case "$line" in
    'SMOKE: {"print":{"ok":true,"value":null}'*) ;;
    *) fail "$name: print_current_window answered $line" ;;
  esac
  if [ ! -s "$pdf" ]; then
    fail "$name: no PDF was written"
    return
  fi
  local info size pages
  info="$(pdfinfo "$pdf")"
  size="$(printf '%s\n' "$info" | awk '/^Page size:/ {print $3, $5}')"
  pages="$(printf '%s\n' "$info" | awk '/^Pages:/ {print $2}')"
  echo "$name: $rule -> $size pt, $pages page(s)"
  awk -v got="$size" -v w="$want_w" -v h="$want_h" 'BEGIN {
    split(got, g, " ");
    d = g[1] - w; if (d < 0) d = -d; if (d > 1) exit 1;
    if (h != "any") { d = g[2] - h; if (d < 0) d = -d; if (d > 1) exit 1; }
    exit 0 }' || fail "$name: page size $size pt, expected $want_w x $want_h"
  if [ "$want_pages" != any ] && [ "$pages" != "$want_pages" ]; then
    fail "$name: $pages pages, expected $want_pages"
  fi
}

# 80 mm thermal roll: the page is 80 mm wide and as long as the bill (one page).
print_check roll '@page { size: 80mm auto; margin: 3mm 2mm; }' 226.77 any 1
# Fixed-length thermal label.
print_check label '@page { size: 80mm 40mm; margin: 3mm 2mm; }' 226.77 113.39 any
# Office sheet in landscape.
print_check sheet '@page { size: A5 landscape; margin: 12mm; }' 595.28 419.53 1
# The page's own window.print() takes the same paper.
print_check page-print '@page { size: 80mm 40mm; margin: 3mm 2mm; }' 226.77 113.39 any page

# A bill too long for one label, shrunk onto it (34 mm usable): exactly one label, with its
# totals, the last line, inside the label's printable area (3 mm + 34 mm from the top).
print_check label-fit '@page { size: 80mm 40mm; margin: 3mm 2mm; }' 226.77 113.39 1 command 7 34
case "$line" in
  *'"fit":{"scale":0.'[5-9]*) ;;
  *) fail "label-fit: the bill was not shrunk by 0.5 to 1: $line" ;;
esac
if [ -s "$work/label-fit.pdf" ]; then
  pdftotext -f 1 -l 1 -x 0 -y 0 -W 227 -H 105 "$work/label-fit.pdf" - | grep -q 'Total 280\.00' ||
    fail "label-fit: the totals are not on the label"
  pdftoppm -png -r 100 -singlefile "$work/label-fit.pdf" "$out_dir/label-fit" &&
    echo "label-fit: $out_dir/label-fit.png"
fi

# Each PDF was copied from the program's own folder beside its name and moved in when whole.
if ls -A "$work" | grep -q '\.pdf\.part-'; then fail "print: a temporary file was left"; fi

# A print to a file named as the program's own database: refused in a dialog, nothing written.
sed -e "s|@@PAGE_RULE@@|@page { size: A5; margin: 12mm; }|" -e "s|@@VIA@@|command|" \
  -e "s|@@ROWS@@||" -e "s|@@FIT_MM@@||" -e "s|@@PDF@@||" "$here/print.smoke.js" \
  >"$work/print-over-database.js"
run print-over-database "$work/print-over-database.js" KALVIX_PRINT_TO_FILE="$work/db/kalvix-lite.db"
grep -qxF "SMOKE-DIALOG: message \"$own_database\"" "$work/print-over-database.out" ||
  fail "print-over-database: the refusal was not shown to the user"
# The file itself, not only what SQLite reads: while the write-ahead log holds every page, a
# database file replaced by a PDF still passes the check.
[ "$(head -c 15 "$work/db/kalvix-lite.db")" = "SQLite format 3" ] ||
  fail "print-over-database: the database file was replaced"
[ "$(sqlite3 "$work/db/kalvix-lite.db" 'PRAGMA quick_check;')" = ok ] ||
  fail "print-over-database: the database does not open after a print was pointed at it"

if [ "$failures" -ne 0 ]; then
  echo "desktop smoke: $failures failure(s)" >&2
  exit 1
fi
echo "desktop smoke: ok"

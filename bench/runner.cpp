/*
 * Times commands and whole processes against a floor, such as the same SQL run bare, and reports
 * each as a row with its ratio and verdict. run_benchmark() reads the options, makes a scratch
 * folder and opens the files as Program objects, through which time_command() sends each command;
 * one captured call supplies the statements that run_bare() then repeats as the baseline. Start-up
 * and the HTTP bridge are measured on child processes made by spawn(), and the patient import on
 * two copies of a year's file. Measurements become Result rows, which meets() judges and
 * print_one() writes. SQL capture has to be installed before commands are timed, and the Programs
 * on the given files close before start-up is measured on them.
 */
#include "bench/runner.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>

#include "app/app.h"
#include "bench/bench_commands.h"
#include "bench/sql_capture.h"
#include "db/database.h"
#include "db/open.h"
#include "platform/headless_host.h"
#include "store/audit_search_build.h"

extern char** environ;

namespace kalvix::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Times are in milliseconds. An n of 0 means nothing was measured: print_one() then shows a dash,
// and meets() does not judge against such a baseline.
struct Stats {
  double p50 = 0, p99 = 0;
  std::size_t n = 0;
};

// Takes its own copy because it sorts. The p99 is the nearest rank, a time that was really
// measured: 100 samples give rank 99, the second slowest, while 5 samples give ceil(4.95) = 5, the
// slowest.
Stats stats(std::vector<double> v) {
  Stats s;
  s.n = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  std::size_t mid = v.size() / 2;
  // An even count has no middle sample, so the two around the middle are averaged: 1, 2, 4, 9
  // gives 3.
  s.p50 = v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
  std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(v.size())));
  s.p99 = v[std::max<std::size_t>(rank, 1) - 1];
  return s;
}

// One line of the report: a measured figure against its baseline and the rule it must meet.
struct Result {
  // Kept to 60 characters by time_command(), the width of the first column in print_one().
  std::string name;
  Stats subject, baseline;
  // "sql" (1.5x or +0.2 ms), "1.2x", "2x", "3x", "10x", or "" (shown, not judged)
  std::string rule;
  std::string note;
  // Outranks the rule: such a row fails even when its rule is empty, and print_one() shows its
  // note in place of figures.
  bool failed_to_run = false;
};

// Compares medians only; the p99 is shown but not judged. A row without a rule or without baseline
// samples passes, which is how skipped rows leave the exit status alone.
bool meets(const Result& r) {
  if (r.failed_to_run) return false;
  if (r.rule.empty() || r.baseline.n == 0) return true;
  double a = r.subject.p50, b = r.baseline.p50;
  // The 0.2 ms allowance keeps tiny queries from failing on fixed overhead. A base of 0.10 ms and
  // a command of 0.28 ms is 2.8x but only 0.18 ms more, so it passes; a base of 2.0 ms allows 3.0
  // ms and no more.
  if (r.rule == "sql") return a <= 1.5 * b || (b < 1.0 && a - b <= 0.2);
  if (r.rule == "2x") return a <= 2 * b;
  if (r.rule == "3x") return a <= 3 * b;
  if (r.rule == "10x") return a <= 10 * b;
  if (r.rule == "1.2x") return a <= 1.2 * b;
  // A rule text not listed above passes, so a new rule needs its own line here before it can fail
  // a row.
  return true;
}

// The program as the bridge drives it: a headless host, the registry and the set-up database.
class Program {
 public:
  // Opens the database at db through the same setup the program uses, and throws when setup leaves
  // no pool.
  Program(const fs::path& db, const fs::path& data_dir)
      : host_(data_dir), app_(host_, registry_, app::build_config()) {
    // The path travels in the environment of the whole process, so it must be set before setup().
    // Each new Program overwrites it, so a second one may be made only after the first has
    // finished its setup.
    setenv("KALVIX_DB_PATH", db.c_str(), 1);
    app::register_all_commands(registry_);
    app_.setup();
    if (!app_.state().pool()) throw std::runtime_error("the database did not open: " + db.string());
  }
  // Closes the pool while the app and its host still exist, so the file is released before the
  // caller copies, deletes or reopens it.
  ~Program() {
    if (auto pool = app_.state().pool()) pool->close();
  }
  // Turns the callback into a plain blocking call. The callback refers to the promise on this
  // stack frame, which stays valid because get() does not return before the answer is set.
  app::Answer call(const std::string& name, const std::string& args) {
    std::promise<app::Answer> done;
    auto fut = done.get_future();
    // As the local HTTP bridge dispatches a request from its own thread.
    registry_.dispatch_from_any_thread(app_, name, args,
                                       [&done](app::Answer a) { done.set_value(std::move(a)); });
    return fut.get();
  }
  platform::HeadlessHost& host() { return host_; }
  db::Pool& pool() { return *app_.state().pool(); }
  const app::Registry& registry() const { return registry_; }

  // A file just upgraded still has its older audit events to index, which the program does in
  // the background over many minutes: the figures are of a program that has done so, so they
  // are indexed here first, with the progress shown.
  void finish_audit_search_index() {
    // One connection is kept for both trails, local first, then mirrored.
    auto conn = pool().acquire();
    for (store::AuditTrail trail : {store::AuditTrail::kLocal, store::AuditTrail::kMirror}) {
      int shown = -1;
      while (std::optional<store::AuditSearchBuild> b = store::audit_search_build(*conn, trail)) {
        // Prints once per step of five percent: after 7, a 9 is silent and a 10 prints. The
        // starting -1 divides to 0, so nothing is printed below 5.
        if (b->percent_done / 5 != shown / 5) {
          shown = b->percent_done;
          std::fprintf(stderr, "indexing the %s audit trail for search: %d%%\n",
                       trail == store::AuditTrail::kLocal ? "local" : "mirrored", shown);
        }
        // Works in bounded batches, and the loop asks for the state again after each one; it ends
        // when audit_search_build() has no build left to report.
        store::index_audit_search_batch(*conn, trail, 20000);
      }
    }
  }

 private:
  // The order matters: app_ is built from references to the host and the registry, so both must be
  // declared before it, to be made first and destroyed last.
  platform::HeadlessHost host_;
  app::Registry registry_;
  app::App app_;
};

// Runs the statements as a plain SQLite client would: prepare, step every row reading each
// column, finalise. Writes are rolled back so every run sees the same data.
void run_bare(db::Connection& conn, const std::vector<std::string>& statements, bool writes) {
  sqlite3* db = conn.handle();
  // One transaction spans all the statements, so later ones see what earlier ones wrote, and a
  // single ROLLBACK undoes the lot.
  if (writes) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const std::string& sql : statements) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK) {
      // The message is copied before the ROLLBACK, since the next call on the connection replaces
      // it.
      std::string err = sqlite3_errmsg(db);
      if (writes) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw std::runtime_error(err + " in: " + sql.substr(0, 200));
    }
    int cols = sqlite3_column_count(st);
    // Volatile, so the compiler cannot drop the column reads whose cost is part of the baseline.
    volatile std::size_t sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < cols; ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            sink = sink + static_cast<std::size_t>(sqlite3_column_int64(st, i));
            break;
          case SQLITE_FLOAT:
            sink = sink + static_cast<std::size_t>(sqlite3_column_double(st, i));
            break;
          case SQLITE_TEXT:
            // The text is fetched as well as its length, so the baseline also pays for handing
            // over the string.
            sink = sink + static_cast<std::size_t>(sqlite3_column_bytes(st, i)) +
                   (sqlite3_column_text(st, i) ? 1 : 0);
            break;
          case SQLITE_BLOB:
            sink = sink + static_cast<std::size_t>(sqlite3_column_bytes(st, i));
            break;
          default:
            break;
        }
      }
    }
    sqlite3_finalize(st);
  }
  if (writes) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// What writing a file durably costs at least, as a plain program does it: the bytes written to a
// new file in the folder, flushed to the disk, and the folder flushed so that the new name lasts.
void write_durably(const fs::path& file, const std::string& bytes) {
  // O_EXCL makes an existing file an error, so the caller has to remove the last run's file first.
  // That keeps the cost of truncating an old file out of the figure.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + file.string());
  std::size_t done = 0;
  // write() may accept only part of the bytes, so it goes on from where the last call stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + file.string());
    }
    done += static_cast<std::size_t>(n);
  }
  // The result is kept rather than acted on here, so that the descriptor is closed before a
  // failure is thrown.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // fsync stands first in the expression so that the folder is flushed even when the file's own
    // flush failed.
    synced = ::fsync(dir) == 0 && synced;
    ::close(dir);
  }
  if (!synced) throw std::runtime_error("cannot flush " + file.string());
}

// Reads the whole file into memory. A file that cannot be opened gives an empty string, not an
// error.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tells whether run_bare() needs its transaction. The statements are prepared and asked whether
// they are read-only but not stepped, so nothing changes; one that does not prepare is passed over
// here and raises its error in run_bare().
bool any_write(db::Connection& conn, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) continue;
    bool ro = sqlite3_stmt_readonly(st);
    sqlite3_finalize(st);
    if (!ro) return true;
  }
  return false;
}

// Times one command against its own SQL. The first call is captured to learn the statements and
// the speed, and is not among the samples; then command and baseline take turns, so a drift in the
// machine's load falls on both. A command that answers with an error ends the timing and returns a
// failed row.
Result time_command(Program& program, const BenchCommand& row, const std::string& args, int runs,
                    const fs::path& scratch) {
  Result r;
  r.name = std::string(row.name) + " " + args;
  // 57 characters and three dots make the 60 of the report's first column.
  if (r.name.size() > 60) r.name = r.name.substr(0, 57) + "...";
  r.rule = "sql";
  auto once = [&]() {
    // An exporting command asks the host where to save, so an answer is queued before each call,
    // one for one.
    if (row.saves_file) program.host().queue_save_answer((scratch / "export.csv").string());
    return program.call(row.name, args);
  };
  std::vector<std::string> statements;
  {
    // Lives only in this block, so the capture has ended before the timed runs begin and adds
    // nothing to them.
    SqlCapture capture;
    auto t = Clock::now();
    app::Answer a = once();
    double first = ms_since(t);
    statements = capture.take();
    // A slow command gets fewer runs: each row is held to about half a minute of timing.
    runs = std::clamp(static_cast<int>(15000.0 / std::max(first, 0.001)), 5, runs);
    if (!a.ok) {
      r.failed_to_run = true;
      r.note = "failed: " + a.body.substr(0, 120);
      return r;
    }
  }
  // run_bare() opens and rolls back its own transaction. A captured BEGIN would fail inside it,
  // and a captured COMMIT would make the writes last.
  statements.erase(std::remove_if(statements.begin(), statements.end(), is_transaction_control),
                   statements.end());
  bool writes = false;
  {
    auto conn = program.pool().acquire();
    writes = any_write(*conn, statements);
  }
  r.note = std::to_string(statements.size()) + " statement" + (statements.size() == 1 ? "" : "s") +
           ", " + std::to_string(runs) + " runs";
  // With no statements there is nothing to compare with, so the row is shown but not judged, and
  // the loop below skips the baseline.
  if (statements.empty()) {
    r.note = "no SQL";
    r.rule = "";
  }
  // An export's floor is its reads and the file it writes: the same bytes written to a new file
  // beside it and made durable, which the bare SQL alone does not do.
  std::string exported;
  if (row.saves_file && !statements.empty()) {
    // Read from the captured first call, before the loop starts deleting the file; each baseline
    // run writes these same bytes.
    exported = file_bytes(scratch / "export.csv");
    r.note += ", base: the SQL, then its " + std::to_string(exported.size() >> 10) +
              " KB written to a new file and synced";
  }
  std::vector<double> cmd, bare;
  for (int i = 0; i < runs; ++i) {
    // An export's file name carries its time, so each one writes a new file: the last run's
    // file is removed untimed rather than replaced (freeing hundreds of megabytes) inside the run.
    if (row.saves_file) {
      std::error_code ignored;
      fs::remove(scratch / "export.csv", ignored);
      fs::remove(scratch / "floor.csv", ignored);
    }
    auto t = Clock::now();
    app::Answer a = once();
    cmd.push_back(ms_since(t));
    if (!a.ok) {
      r.failed_to_run = true;
      r.note = "failed: " + a.body.substr(0, 120);
      return r;
    }
    if (statements.empty()) continue;
    t = Clock::now();
    {
      // Taking a connection from the pool is inside the timing.
      auto conn = program.pool().acquire();
      run_bare(*conn, statements, writes);
    }
    if (row.saves_file) write_durably(scratch / "floor.csv", exported);
    bare.push_back(ms_since(t));
  }
  r.subject = stats(cmd);
  r.baseline = stats(bare);
  return r;
}

// ---- whole processes -----------------------------------------------------------------------

struct Child {
  // The value -1 in either field means there is nothing to stop or close.
  pid_t pid = -1;
  int out = -1;
};

// Starts a program with its standard output on a pipe and its error output discarded. No PATH
// search is made, so argv[0] must be the path of the file. The caller owns the result and must
// reap the process and close the pipe, through stop() or by hand.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& stdin_file = "") {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made onto descriptor 1 does not
  // carry the flag, so the child still has its output.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!stdin_file.empty())
    posix_spawn_file_actions_addopen(&fa, 0, stdin_file.c_str(), O_RDONLY, 0);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool replaced = false;
    for (const auto& x : extra_env) {
      // Names are compared with their equals sign, so DISPLAY= replaces DISPLAY=:0 but leaves
      // WAYLAND_DISPLAY alone. Dropping the inherited entry avoids having the same name twice.
      if (kv.substr(0, kv.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    }
    if (!replaced) env_text.push_back(kv);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, args;
  // Pointers are taken only once env_text is complete, because a vector that grows moves its
  // strings and would leave them dangling.
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  Child c;
  int rc = posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to give up its write end, or reading would not see the end of the output when
  // the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  c.out = fds[0];
  return c;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe. At the end of
// the output it returns what it has, so an empty result means either a blank line or the end.
std::string read_line(int fd) {
  std::string line;
  char ch;
  while (read(fd, &ch, 1) == 1) {
    if (ch == '\n') return line;
    line += ch;
  }
  return line;
}

// Ends the process and waits for it to exit, so its database is released before the next run.
// Clearing the struct makes a second call harmless.
void stop(Child& c) {
  // The check matters: kill() with -1 would signal every process the user may signal.
  if (c.pid > 0) {
    kill(c.pid, SIGTERM);
    int status = 0;
    waitpid(c.pid, &status, 0);
  }
  if (c.out >= 0) close(c.out);
  c = Child{};
}

int port_of(const std::string& url) {
  auto p = url.find("127.0.0.1:");
  if (p == std::string::npos) return 0;
  return std::atoi(url.c_str() + p + 10);
}

// Handed to the served process in its environment and sent back as the bearer token of each
// request.
const char* kToken = "kalvix-bench-token";

// From exec to the first answered command over HTTP.
std::vector<double> process_startups(const fs::path& bin, const fs::path& db, const fs::path& xdg,
                                     int runs) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    // Port 0 leaves the choice to the system, so no fixed port has to be free; the port in use is
    // read from the first line printed.
    Child c = spawn({bin.string(), "--serve", "--port", "0"},
                    {"KALVIX_DB_PATH=" + db.string(), std::string("KALVIX_SERVE_TOKEN=") + kToken,
                     "XDG_DATA_HOME=" + xdg.string(), "DISPLAY=", "WAYLAND_DISPLAY="});
    std::string url = read_line(c.out);
    int port = port_of(url);
    if (!port) {
      stop(c);
      throw std::runtime_error("kalvix-lite --serve printed no address");
    }
    httplib::Client cli("127.0.0.1", port);
    auto res =
        cli.Post("/invoke/get_enabled_modules",
                 {{"Authorization", std::string("Bearer ") + kToken}}, "{}", "application/json");
    // Taken before stop(), so shutting down is not counted. The answer is checked only after
    // stop(), so a failure leaves no process running.
    double took = ms_since(t);
    stop(c);
    if (!res || res->status != 200) throw std::runtime_error("the first command over HTTP failed");
    out.push_back(took);
  }
  return out;
}

// Times a program from its start to its exit. before_each runs ahead of the clock, for preparation
// that must not be counted.
std::vector<double> process_runs(const std::vector<std::string>& argv, int runs,
                                 const std::string& stdin_file = "",
                                 const std::function<void()>& before_each = {}) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    if (before_each) before_each();
    auto t = Clock::now();
    Child c = spawn(argv, {"DISPLAY=", "WAYLAND_DISPLAY="}, stdin_file);
    // Takes in the output up to its end or the first blank line; the wait for the exit follows.
    while (!read_line(c.out).empty()) {
    }
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.out);
    out.push_back(ms_since(t));
  }
  return out;
}

void remove_database(const fs::path& db) {
  std::error_code ec;
  // The side files go too, because a journal or write-ahead log left from the old database must
  // not meet a new file of the same name. Files that are absent are no error.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + suffix, ec);
}

// From exec to the first answered command over HTTP, each run on a file that does not exist yet.
std::vector<double> cold_startups(const fs::path& bin, const fs::path& db, const fs::path& xdg,
                                  int runs) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    remove_database(db);
    out.push_back(process_startups(bin, db, xdg, 1).front());
  }
  remove_database(db);
  return out;
}

// The sqlite3 command-line program, when installed: the baseline of start-up.
std::optional<fs::path> sqlite3_program() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // For /usr/bin:/bin, 13 characters long, start goes 0, 9, 14 and the loop ends. The equality
  // lets a final empty entry be looked at as well.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "sqlite3";
    // An empty entry on the PATH would give the bare name, meaning the current folder; the first
    // test leaves it out.
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The text of a database as sqlite3's .dump writes it: its schema and every row.
void dump_database(const fs::path& sqlite3, const fs::path& db, const fs::path& to) {
  Child c = spawn({sqlite3.string(), db.string(), ".dump"}, {});
  std::FILE* f = std::fopen(to.c_str(), "wb");
  if (!f) {
    // The child is already running and may be blocked on a full pipe, so it is ended before the
    // error is thrown.
    stop(c);
    throw std::runtime_error("cannot write " + to.string());
  }
  char buf[65536];
  ssize_t n;
  while ((n = read(c.out, buf, sizeof buf)) > 0)
    std::fwrite(buf, 1, static_cast<std::size_t>(n), f);
  std::fclose(f);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
  // Checked after the copying, since a dump that broke off would otherwise pass as a smaller but
  // complete baseline.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("sqlite3 .dump failed");
}

// ---- the patient import ------------------------------------------------------------------

constexpr int kImportedPatients = 20000;
// An upper limit on the import's runs whatever --runs says, as each run adds 20,000 patients to
// both copies.
constexpr int kImportRuns = 5;

// A clinic's register as the import dialog sends it: every row a new patient, one in four with
// the number the clinic's old register gave it.
std::string patient_register(int run) {
  std::string rows = R"({"rows": [)";
  for (int i = 0; i < kImportedPatients; ++i) {
    // Numbers go on from run to run, so no patient repeats. Run 2, row 5 is 40005: the phone is 9
    // followed by 100280035, the age 1 + 40005 % 90 = 46, the sex M, and the old number null
    // because 5 is not a multiple of 4.
    const int n = run * kImportedPatients + i;
    if (i) rows += ',';
    rows += fmt::format(
        R"({{"name": "Imported Patient {0:06}", "phone": "9{1:09}", "legalName": null, )"
        R"("mrn": {2}, "abhaId": null, "age": {3}, "sex": "{4}", )"
        R"("address": "{5} Main Road, Ward {6}"}})",
        n, 100000000 + n * 7, i % 4 == 0 ? fmt::format(R"("OLD-{:07}")", n) : "null", 1 + n % 90,
        "MFO"[n % 3], 1 + n % 400, n % 40);
  }
  return rows + "]}";
}

// The file as it was before the change clock: its triggers gone, and the time a writer reads as
// the clock's next the computer's own.
void take_out_change_clock(const fs::path& db) {
  db::Connection conn(db, {});
  std::vector<std::string> triggers;
  // The underscores are escaped because in LIKE a plain one matches any character. The names are
  // gathered into a list first, so no query is still reading the schema while triggers are
  // dropped.
  for (const db::Row& r : conn.fetch_all("SELECT name FROM sqlite_master WHERE type = 'trigger' "
                                         "AND name LIKE 'trg\\_change\\_clock\\_%' ESCAPE '\\'")) {
    triggers.push_back(r[0].as_text());
  }
  // Without this both copies would be alike and the comparison would measure nothing.
  if (triggers.empty()) throw std::runtime_error("the file has no change clock to take out");
  // The triggers and the view change in one transaction, so the copy does not end up with only
  // part of the clock removed.
  db::Transaction tx(conn);
  for (const std::string& t : triggers) conn.exec_script("DROP TRIGGER " + db::quote_identifier(t));
  conn.exec_script(
      "DROP VIEW change_clock_next;"
      "CREATE VIEW change_clock_next (stamp) AS SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now');");
  tx.commit();
}

// The import of a register of 20,000 patients, through the registry as the dialog sends it, on a
// copy of a year's file, beside the same import on another copy without the change clock: what
// the clock costs the import. The two copies take turns, each run importing a new register into
// both, so that both grow alike.
Result time_patient_import(const fs::path& year_db, const fs::path& scratch, int runs) {
  Result r;
  r.name = "import_patients_csv 20,000 rows (vs without the change clock)";
  r.rule = "1.2x";
  const fs::path with_clock = scratch / "import-with-clock.db";
  const fs::path without_clock = scratch / "import-without-clock.db";
  for (const fs::path& copy : {with_clock, without_clock}) {
    std::fprintf(stderr, "copying %s for the import\n", year_db.c_str());
    db::Connection source(year_db, {.create = false});
    // Writes a compacted copy of the database as one transaction sees it, including what is still
    // in its write-ahead log, which a plain file copy would miss. The target must not already hold
    // data.
    source.execute("VACUUM INTO ?1", {copy.string()});
  }
  std::vector<double> clocked, bare;
  {
    Program a(with_clock, scratch / "appdata-import-a");
    Program b(without_clock, scratch / "appdata-import-b");
    // Once the program has brought the copy up to its schema.
    take_out_change_clock(without_clock);
    runs = std::clamp(runs, 1, kImportRuns);
    for (int i = 0; i < runs; ++i) {
      const std::string rows = patient_register(i);
      // Each goes first in turn, so neither always finds the disk's caches warmed by the other.
      for (int turn = 0; turn < 2; ++turn) {
        // In even runs the copy with the clock goes first, in odd runs the one without: at i = 1
        // and turn 0 the test is true == false, so the clock waits for turn 1.
        const bool clock_now = (turn == 0) == (i % 2 == 0);
        Program& p = clock_now ? a : b;
        auto t = Clock::now();
        app::Answer answer = p.call("import_patients_csv", rows);
        const double took = ms_since(t);
        // An import that skipped rows would look fast, so the full count is required. The number
        // in this text must follow kImportedPatients.
        if (!answer.ok || answer.body.find("\"imported\":20000") == std::string::npos) {
          r.failed_to_run = true;
          r.note = "failed: " + answer.body.substr(0, 120);
          return r;
        }
        std::fprintf(stderr, "  %s the clock: %.0f ms\n", clock_now ? "with" : "without", took);
        (clock_now ? clocked : bare).push_back(took);
      }
    }
  }
  // Stands after the block that holds both Programs, so their pools are closed before the files
  // are deleted.
  for (const fs::path& copy : {with_clock, without_clock}) remove_database(copy);
  r.subject = stats(clocked);
  r.baseline = stats(bare);
  r.note = std::to_string(runs) + " runs on copies of " + year_db.filename().string();
  return r;
}

// Each run builds a new Program and times it up to its first answer. Closing it falls after the
// reading, at the end of the loop body, and is not counted.
std::vector<double> in_process_startups(const fs::path& db, const fs::path& data_dir, int runs) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    Program p(db, data_dir);
    app::Answer a = p.call("get_enabled_modules", "{}");
    out.push_back(ms_since(t));
    if (!a.ok) throw std::runtime_error("get_enabled_modules failed: " + a.body);
  }
  return out;
}

void print_one(std::FILE* out, const Result& r) {
  bool ok = meets(r);
  if (r.failed_to_run) {
    std::fprintf(out, "%-60s %s  FAIL\n", r.name.c_str(), r.note.c_str());
    return;
  }
  std::string ratio = r.baseline.n ? std::to_string(r.subject.p50 / r.baseline.p50) : "";
  // Cuts to two decimals without rounding: 1.509 shows as 1.50x. The verdict uses the full
  // figures, so a row can show 1.50x and still fail a 1.5x rule.
  if (!ratio.empty()) ratio = ratio.substr(0, ratio.find('.') + 3) + "x";
  auto fig = [](const Stats& s, double v) {
    char b[32];
    if (!s.n) return std::string("-");
    // Figures under 10 ms get three decimals, where a tenth of a millisecond matters; larger ones
    // get one.
    std::snprintf(b, sizeof b, v < 10 ? "%.3f" : "%.1f", v);
    return std::string(b);
  };
  std::fprintf(out, "%-60s %9s %9s %9s %9s %7s  %s%s%s\n", r.name.c_str(),
               fig(r.subject, r.subject.p50).c_str(), fig(r.subject, r.subject.p99).c_str(),
               fig(r.baseline, r.baseline.p50).c_str(), fig(r.baseline, r.baseline.p99).c_str(),
               ratio.c_str(),
               r.rule.empty() ? ""
               : ok           ? "ok"
                              : "FAIL",
               r.note.empty() ? "" : "  ", r.note.c_str());
}

// The widths of the heading must stay the same as those in print_one(), or the columns part.
void print(const std::vector<Result>& results) {
  std::printf("\n%-60s %9s %9s %9s %9s %7s  %s\n", "figure", "p50 ms", "p99 ms", "base p50",
              "base p99", "ratio", "");
  for (const Result& r : results) print_one(stdout, r);
}

}  // namespace

// Returns 0 when no row fails and 1 when one does. Unusable options and errors outside a single
// command's timing are thrown to the caller, after the scratch folder is removed if it was made.
int run_benchmark(const std::vector<std::string>& args, const char* argv0) {
  fs::path db_path;
  fs::path mirror_path;
  fs::path year_path;
  int runs = 100;
  std::string only;
  std::optional<fs::path> serve_bin;
  bool processes = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::runtime_error(args[i] + " needs a value");
      // Moves the loop's index on, so the value is not then read as an option.
      return args[++i];
    };
    if (args[i] == "--db") {
      db_path = value();
    } else if (args[i] == "--mirror-db") {
      mirror_path = value();
    } else if (args[i] == "--one-year-db") {
      year_path = value();
    } else if (args[i] == "--runs") {
      // Five is also the lower bound time_command() clamps to, so a smaller number is raised here.
      runs = std::max(5, std::stoi(value()));
    } else if (args[i] == "--only") {
      only = value();
    } else if (args[i] == "--serve-bin") {
      serve_bin = fs::path(value());
    } else if (args[i] == "--no-processes") {
      processes = false;
    } else {
      throw std::runtime_error("unknown option " + args[i]);
    }
  }
  if (db_path.empty()) throw std::runtime_error("run needs --db FILE");
  if (!fs::exists(db_path)) throw std::runtime_error(db_path.string() + " does not exist");
  db_path = fs::absolute(db_path);
  if (!mirror_path.empty()) {
    if (!fs::exists(mirror_path))
      throw std::runtime_error(mirror_path.string() + " does not exist");
    mirror_path = fs::absolute(mirror_path);
  }
  if (!year_path.empty()) {
    if (!fs::exists(year_path)) throw std::runtime_error(year_path.string() + " does not exist");
    year_path = fs::absolute(year_path);
  }
  // Without --serve-bin the program beside this one is used. If there is none, serve_bin stays
  // empty and the rows that need a process are left out.
  if (!serve_bin) {
    fs::path beside = fs::absolute(fs::path(argv0)).parent_path() / "kalvix-lite";
    if (fs::exists(beside)) serve_bin = beside;
  }

  // The random part keeps two benchmarks running at once out of each other's files.
  fs::path scratch =
      fs::temp_directory_path() / ("kalvix-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(scratch);
  install_sql_capture();
  std::vector<Result> results;
  int status = 0;
  try {
    // A migrated database with no history: the baseline of start-up.
    fs::path empty_db = scratch / "empty.db";
    // Opening the pool creates the file with its schema, and closing it at once leaves it free for
    // the start-up runs and the dump.
    db::create_pool_at_path(empty_db)->close();

    std::printf("database: %s (%.0f MB)\n", db_path.c_str(),
                static_cast<double>(fs::file_size(db_path)) / 1048576.0);
    if (!mirror_path.empty()) {
      std::printf("reports computer's database: %s (%.0f MB)\n", mirror_path.c_str(),
                  static_cast<double>(fs::file_size(mirror_path)) / 1048576.0);
    }
    // The bare SQL time of get_enabled_modules, kept for the HTTP row at the end. When --only
    // skips that command it stays empty, and the HTTP row is then shown without being judged
    // against it.
    Stats bare_cheap;
    {
      // The block closes both Programs before the start-up section opens the same file from new
      // Programs and child processes.
      Program program(db_path, scratch / "appdata");
      // The mirrored feeds and trails live on the reports computer, in a file of their own.
      std::optional<Program> reports;
      if (!mirror_path.empty()) reports.emplace(mirror_path, scratch / "appdata-reports");
      program.finish_audit_search_index();
      if (reports) reports->finish_audit_search_index();
      for (const BenchCommand& row : bench_commands()) {
        if (!only.empty() && only != row.name) continue;
        if (row.on_mirror && !reports) {
          // A row with no rule and no samples, so it appears in the report without counting as a
          // failure.
          Result skipped;
          skipped.name = std::string(row.name) + " " + row.args;
          if (skipped.name.size() > 60) skipped.name = skipped.name.substr(0, 57) + "...";
          skipped.note = "not run: needs the reports computer's file (--mirror-db FILE)";
          results.push_back(skipped);
          continue;
        }
        Program& on = row.on_mirror ? *reports : program;
        std::string filled;
        {
          auto conn = on.pool().acquire();
          // Filled from the database the command will run on, so the arguments fit that file; the
          // connection goes back to the pool before timing starts.
          filled = fill_placeholders(row.args, *conn);
        }
        // A row's own number can only lower the runs asked for; 0 means it sets none.
        int n = row.runs ? std::min(row.runs, runs) : runs;
        std::fprintf(stderr, "timing %s %s\n", row.name, filled.c_str());
        Result r = time_command(on, row, filled, n, scratch);
        // Each figure as it is measured, so a long run that is stopped still tells.
        print_one(stderr, r);
        if (std::string(row.name) == "get_enabled_modules") bare_cheap = r.baseline;
        results.push_back(r);
      }
      fs::remove(scratch / "export.csv");
      fs::remove(scratch / "floor.csv");
    }

    // The import writes thousands of rows: it runs on copies of a year's file, never on the
    // file given to time the reads.
    if (only.empty() || only == "import_patients_csv") {
      if (year_path.empty()) {
        Result skipped;
        skipped.name = "import_patients_csv 20,000 rows (vs without the change clock)";
        skipped.note = "not run: needs a year's file to copy (--one-year-db FILE)";
        results.push_back(skipped);
      } else {
        std::fprintf(stderr, "timing the patient import\n");
        Result r = time_patient_import(year_path, scratch, runs);
        print_one(stderr, r);
        results.push_back(r);
      }
    }

    if (only.empty() || only == "start-up") {
      std::fprintf(stderr, "timing start-up\n");
      // Start-ups are slow, so they get a fifth of the runs: 100 gives 20, and anything up to 25
      // gives 5.
      int n = std::max(5, runs / 5);
      Result in_proc{"start-up in process to first answer (ten-year vs empty)",
                     stats(in_process_startups(db_path, scratch / "appdata", n)),
                     stats(in_process_startups(empty_db, scratch / "appdata", n)), "2x", ""};
      results.push_back(in_proc);
      if (serve_bin && processes) {
        fs::path xdg = scratch / "xdg";
        fs::create_directories(xdg);
        results.push_back({"kalvix-lite --serve exec to first HTTP answer (ten-year vs empty)",
                           stats(process_startups(*serve_bin, db_path, xdg, n)),
                           stats(process_startups(*serve_bin, empty_db, xdg, n)), "2x", ""});
        // Start-up against what SQLite itself needs for the same work: a new file against
        // sqlite3 loading the same final schema and seed rows; an existing file against sqlite3
        // opening it and answering one query.
        if (auto sqlite3 = sqlite3_program()) {
          std::fprintf(stderr, "timing start-up against sqlite3\n");
          fs::path fresh = scratch / "fresh.db";
          fs::path dump = scratch / "schema-and-seeds.sql";
          dump_database(*sqlite3, empty_db, dump);
          std::vector<double> cold, load;
          // The two sides alternate one run at a time, so a change in the machine's load touches
          // both alike.
          for (int i = 0; i < n; ++i) {
            cold.push_back(cold_startups(*serve_bin, fresh, xdg, 1).front());
            load.push_back(process_runs({sqlite3->string(), fresh.string()}, 1, dump.string(), [&] {
                             // Runs before the clock starts, so that sqlite3 loads the dump into a
                             // new file each time; the tables would already exist in the old one.
                             remove_database(fresh);
                           }).front());
          }
          remove_database(fresh);
          results.push_back({"cold start: --serve on a new file, exec to first answer", stats(cold),
                             stats(load), "2x", "vs sqlite3 loading its schema and seed rows"});
          std::vector<double> warm, query;
          for (int i = 0; i < n; ++i) {
            warm.push_back(process_startups(*serve_bin, db_path, xdg, 1).front());
            query.push_back(process_runs({sqlite3->string(), db_path.string(),
                                          "SELECT module FROM installation_modules"},
                                         1)
                                .front());
          }
          results.push_back({"warm start: --serve on the ten-year file, exec to first answer",
                             stats(warm), stats(query), "3x",
                             "vs sqlite3 opening it and running one query"});
        } else {
          Result none;
          none.name = "start-up against sqlite3";
          none.note = "not run: no sqlite3 program on the PATH";
          results.push_back(none);
        }
        results.push_back({"kalvix-lite --help (whole process)",
                           stats(process_runs({serve_bin->string(), "--help"}, n)),
                           {},
                           "",
                           ""});

        std::fprintf(stderr, "timing the HTTP bridge\n");
        Child c = spawn(
            {serve_bin->string(), "--serve", "--port", "0"},
            {"KALVIX_DB_PATH=" + db_path.string(), std::string("KALVIX_SERVE_TOKEN=") + kToken,
             "XDG_DATA_HOME=" + xdg.string(), "DISPLAY=", "WAYLAND_DISPLAY="});
        int port = port_of(read_line(c.out));
        std::vector<double> http;
        if (port) {
          httplib::Client cli("127.0.0.1", port);
          cli.set_keep_alive(true);
          // As a browser does: a request written in two parts must not wait on the server's
          // delayed acknowledgement.
          cli.set_tcp_nodelay(true);
          httplib::Headers h = {{"Authorization", std::string("Bearer ") + kToken}};
          // The first five requests are not counted, which leaves out opening the connection and
          // the server's first work. A failed request ends the loop but keeps the samples taken so
          // far.
          for (int i = 0; i < runs + 5; ++i) {
            auto t = Clock::now();
            auto res = cli.Post("/invoke/get_enabled_modules", h, "{}", "application/json");
            double took = ms_since(t);
            if (!res || res->status != 200) break;
            if (i >= 5) http.push_back(took);
          }
        }
        stop(c);
        Result hr{"get_enabled_modules over HTTP, kept-alive (vs its SQL in process)", stats(http),
                  bare_cheap, "10x", ""};
        // Covers both a server that printed no port and one that failed before the first counted
        // request.
        if (http.empty()) {
          hr.failed_to_run = true;
          hr.note = "the HTTP bridge did not answer";
        }
        results.push_back(hr);
      }
    }
    print(results);
    for (const Result& r : results) {
      // Judges the rows again from their figures, so a failure anywhere in the list sets the exit
      // status.
      if (!meets(r)) status = 1;
    }
    std::printf("\n%s\n", status ? "Some figures are above their targets."
                                 : "Every figure meets its target.");
    std::printf(
        "Targets: a command at most 1.5x its bare SQL (or at most 0.2 ms more where the "
        "SQL takes under 1 ms), an export at most 1.5x its bare SQL followed by the same bytes "
        "written to a new file and synced with its folder; the patient import at most 1.2x the "
        "same import without the change clock; start-up on the ten-year file within "
        "2x an empty one; cold start within 2x sqlite3 loading the same schema and seed rows, "
        "warm start within 3x "
        "sqlite3 opening the file and running one query; a cheap command over HTTP within 10x "
        "its SQL in process.\n");
  } catch (...) {
    // Unwinding has already closed the Programs made inside the try block. The error code keeps a
    // failed clean-up from replacing the exception being passed on.
    std::error_code ec;
    fs::remove_all(scratch, ec);
    throw;
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return status;
}

}  // namespace kalvix::bench

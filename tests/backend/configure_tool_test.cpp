// kalvix-lite-configure, run as the program it is: its options, messages, exit statuses and the
// configuration it leaves in the database file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "db/database.h"
#include "db/open.h"
#include "fake_tailscale.h"
#include "support/process.h"
#include "test_app.h"

#ifdef KALVIX_CONFIGURE_BIN

using kalvix::testing::FakeTailscale;
using kalvix::testing::TempDir;

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ConfigureTool : public ::testing::Test {
 protected:
  ConfigureTool() {
    // Tests start with Tailscale connected; a test that needs another state sets it through
    // tailscale_ itself.
    tailscale_.running();
    // The tool sees this folder as HOME only when a test passes it in env, because run() doesn't
    // add it.
    home_ = dir_.path() / "home";
    std::filesystem::create_directories(home_);
  }

  // Runs the tool with only the variables given (PATH leads to the stand-in Tailscale).
  ToolRun run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{KALVIX_CONFIGURE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("PATH=" + tailscale_.dir().string());
    kalvix::support::ProcessResult r =
        kalvix::support::run_process(argv, std::chrono::minutes(2), 1024 * 1024, env);
    // ASSERT can't be used in a function that returns a value, so a failed start is recorded here
    // and the caller goes on to its own checks.
    EXPECT_TRUE(r.exited) << r.start_error;
    return {r.exit_code, r.out, r.err};
  }

  // Only builds the path; prepared() is what creates the file there.
  std::filesystem::path db(const std::string& name = "kalvix-lite.db") {
    return dir_.path() / "db" / name;
  }

  // A database with these modules enabled, as the desktop program's first start leaves it.
  std::filesystem::path prepared(std::initializer_list<const char*> modules,
                                 const std::string& name = "kalvix-lite.db") {
    auto path = db(name);
    auto pool = kalvix::db::create_pool_at_path(path);
    for (const char* m : modules) {
      pool->acquire()->execute(
          "INSERT INTO installation_modules (module, enabled_at) VALUES (?1, ?2)",
          {m, "2026-01-01T00:00:00.000Z"});
    }
    // Closed before the path is handed out, so the tool doesn't share the file with this pool and
    // a test may move it.
    pool->close();
    return path;
  }

  // Tests read the columns by position: 0 module, 1 role, 2 host URL, 3 poll interval in seconds.
  // Keep the order of the SELECT in step with them. The connection lasts only for this call, so
  // each read sees what the last run stored.
  kalvix::db::Row row(const std::filesystem::path& path) {
    kalvix::db::Connection conn(path, {});
    return conn.fetch_one(
        "SELECT module_name, machine_role, host_url, poll_interval_seconds "
        "FROM lan_sync_config WHERE singleton_id = 1");
  }

  // Compared character for character with the tool's help. Since failure() appends it, a change to
  // the help text makes the refusal tests fail as well.
  static std::string usage() {
    return "Configure a Kalvix Lite workstation\n"
           "\n"
           "Usage:\n"
           "kalvix-lite-configure --module reception\n"
           "kalvix-lite-configure --module pharmacy --host-url "
           "http://reception.tail0a1b2c.ts.net:47831\n"
           "kalvix-lite-configure --module lab --host-url "
           "http://reception.tail0a1b2c.ts.net:47831\n"
           "\n"
           "Options:\n"
           "--module <reception|pharmacy|lab>  Required workstation module\n"
           "--host-url <URL>                   Reception Tailscale URL; required for pharmacy/lab\n"
           "--poll-minutes <minutes>           Client poll interval (default: 5)\n"
           "--db-path <path>                   Override the app-data SQLite path\n"
           "--help                             Show this help\n";
  }

  // The whole of standard error for a refusal: the reason, a blank line, then the usage.
  static std::string failure(const std::string& message) {
    return "Configuration failed: " + message + "\n\n" + usage();
  }

  TempDir dir_;
  FakeTailscale tailscale_;
  std::filesystem::path home_;
};

}  // namespace

TEST_F(ConfigureTool, EachRoleFromTheCommandLine) {
  // One database serves all the cases, so each run must replace what the run before it stored.
  auto path = prepared({"reception", "pharmacy", "lab", "reports"});
  const std::string url = "http://kalvix-reception.tail0a1b2c.ts.net:47831";
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // the module as typed and the role
    std::string module, role;
    std::optional<std::string> host_url;
    std::int64_t seconds;
  };
  // Minutes are stored as seconds with a floor of one minute: +7 gives 420, 0 and -3 both give 60,
  // and leaving the option out gives 300. The module is echoed as typed but stored in lower case,
  // and a trailing slash is dropped from the URL. When --module is repeated the last one wins. The
  // reports case gives no URL and follows a case that stored one, so it also shows that the old
  // URL is cleared.
  const std::vector<Case> cases = {
      {{"--module", "Reception"}, "Reception (Tailscale host)", "reception", "host", {}, 300},
      {{"--module", "pharmacy", "--host-url", url + "/", "--poll-minutes", "+7"},
       "pharmacy (Tailscale client)",
       "pharmacy",
       "client",
       url,
       420},
      {{"--module", "lab", "--host-url", url, "--poll-minutes", "0"},
       "lab (Tailscale client)",
       "lab",
       "client",
       url,
       60},
      {{"--module", "lab", "--module", "reports", "--poll-minutes", "-3"},
       "reports (Tailscale client)",
       "reports",
       "client",
       {},
       60},
      // An option the tool does not read is accepted with its value and has no effect.
      {{"--colour", "blue", "--module", "pharmacy", "--host-url", "http://100.64.0.7:47831"},
       "pharmacy (Tailscale client)",
       "pharmacy",
       "client",
       "http://100.64.0.7:47831",
       300},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--db-path");
    args.push_back(path.string());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Configured " + path.string() + " as " + c.shown +
                         ".\nRestart Kalvix Lite if it is currently running.\n");
    EXPECT_EQ(r.err, "");
    auto stored = row(path);
    EXPECT_EQ(stored[0].as_text(), c.module);
    EXPECT_EQ(stored[1].as_text(), c.role);
    // An empty optional stands for NULL, so a case without a URL requires that none is stored.
    EXPECT_EQ(stored[2].opt_text(), c.host_url);
    EXPECT_EQ(stored[3].as_int(), c.seconds);
  }
}

TEST_F(ConfigureTool, RefusalsAndTheirExitStatus) {
  auto path = prepared({"reception", "pharmacy", "lab"});
  const std::string p = path.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases also fix the order of the checks. Those without --db-path run with no HOME either,
  // yet they report the argument's fault, so arguments are checked before a database path is
  // looked for. An option takes the next word as its value whatever it is, so --module --help is a
  // bad module and not a request for help. The folder case gives no URL but reports the folder, so
  // the database is opened before the URL is checked.
  const std::vector<Case> cases = {
      {{}, "--module is required"},
      {{"--db-path", p}, "--module is required"},
      {{"pharmacy"}, "Unexpected argument: pharmacy"},
      {{"-"}, "Unexpected argument: -"},
      {{"--module", "lab", "--colour"}, "Missing value for --colour"},
      {{"--module", "--help", "--db-path", p}, "Module must be reception, pharmacy, or lab"},
      {{"--module", "lab", "--db-path", p}, "Enter the Reception Tailscale URL"},
      {{"--module", "lab", "--host-url", "http://192.168.1.10:47831", "--db-path", p},
       "Use this computer's Tailscale IP or MagicDNS URL"},
      {{"--module", "reports", "--db-path", p},
       "The 'reports' module isn't enabled on this installation."},
      {{"--module", "lab", "--poll-minutes", "2.5"}, "--poll-minutes must be a number"},
      {{"--module", "lab", "--poll-minutes", ""}, "--poll-minutes must be a number"},
      {{"--module", "lab", "--poll-minutes", "1 0"}, "--poll-minutes must be a number"},
      {{"--module", "lab", "--poll-minutes", "99999999999999999999"},
       "--poll-minutes must be a number"},
      // Minutes whose seconds do not fit in 64 bits.
      {{"--module", "lab", "--poll-minutes", "153722867280912931"},
       "--poll-minutes must be a number"},
      {{"--module", "lab", "--db-path", home_.string()},
       "Could not open " + home_.string() + ": " + home_.string() +
           " is a folder, not a file. Kalvix Lite keeps a file of its own at that name, so it "
           "has not opened this one and leaves it as it is: move it out of the folder, then try "
           "again."},
  };
  for (const Case& c : cases) {
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failure(c.message));
    // Read after each case, so a refusal that stored anything shows up at once. This holds only
    // while no run has succeeded, so the accepted run has to stay below the loop.
    EXPECT_EQ(row(path)[1].as_text(), "unconfigured");
  }
  // The largest number of minutes that still fits is taken.
  ToolRun r = run({"--module", "lab", "--host-url", "http://100.64.0.7", "--poll-minutes",
                   "153722867280912930", "--db-path", p});
  EXPECT_EQ(r.status, 0) << r.err;
  // The product is 9223372036854775800, seven below the 64-bit maximum; one more minute would pass
  // it.
  EXPECT_EQ(row(path)[3].as_int(), 153722867280912930LL * 60);

  // The host needs a connected Tailscale.
  tailscale_.status(R"({"BackendState":"Stopped","Self":{"TailscaleIPs":[]}})");
  r = run({"--module", "reception", "--db-path", p});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, failure("Tailscale is not connected (state: Stopped)"));
}

TEST_F(ConfigureTool, HelpAndTheDatabaseItOpens) {
  // No database path or HOME is given, so help must work without either. In the last case
  // --nonsense has no value, yet help is still shown, because reading stops at --help.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--module", "lab", "--help", "--nonsense"}}) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage());
    EXPECT_EQ(r.err, "");
  }

  // KALVIX_DB_PATH names the file; a new file in a new folder is created with the current
  // schema, and a new installation has no module enabled yet.
  auto fresh = dir_.path() / "new" / "folder" / "k.db";
  // Both variables are set, and the file must appear at KALVIX_DB_PATH, which therefore takes
  // precedence over HOME. The refusal comes after the file has been created, so the file exists
  // even though the status is 2.
  ToolRun r = run({"--module", "pharmacy", "--host-url", "http://100.64.0.7:47831"},
                  {"KALVIX_DB_PATH=" + fresh.string(), "HOME=" + home_.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, failure("The 'pharmacy' module isn't enabled on this installation."));
  EXPECT_TRUE(std::filesystem::exists(fresh));

  // Otherwise the desktop program's own default under HOME.
  auto home_db = home_ / ".local/share/com.brivost.kalvix-lite/kalvix-lite.db";
  std::filesystem::create_directories(home_db.parent_path());
  prepared({"lab"}, "home.db");
  // Only the main database file is moved. That is enough because prepared() has closed its pool,
  // so no write-ahead log is left holding changes.
  std::filesystem::rename(db("home.db"), home_db);
  r = run({"--module", "lab", "--host-url", "http://100.64.0.7:47831"}, {"HOME=" + home_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compares the first line only; the restart notice after it is checked in the role test.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Configured " + home_db.string() + " as lab (Tailscale client).");

  // Without HOME, KALVIX_DB_PATH or --db-path there is no place to open.
  r = run({"--module", "lab"});
  // The environment holds only PATH here, so none of the three sources of a path is present.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, failure("HOME is not set; use --db-path"));
  // --db-path alone is enough.
  auto given = prepared({"lab"}, "given.db");
  r = run({"--module", "lab", "--host-url", "http://100.64.0.7", "--db-path", given.string()});
  EXPECT_EQ(r.status, 0) << r.err;
}

// The tool opens the same file as the program, and refuses what the program's start refuses:
// a folder others can write, another program's thing at a companion's name. Nothing is written.
TEST_F(ConfigureTool, RefusesTheFolderAndFilesTheProgramRefuses) {
  auto path = prepared({"lab"});
  const std::string folder = path.parent_path().string();
  // chmod sets the mode exactly, whatever the umask, and the expected message quotes it as 777.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ToolRun r = run({"--module", "lab", "--host-url", "http://100.64.0.7", "--db-path", path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, failure("Could not open " + path.string() + ": The folder " + folder +
                           " can be written by other users (its mode is 777), who could put "
                           "files of their own beside the records and read or change them. Make "
                           "it yours alone (chmod go-w " +
                           folder +
                           "), or keep the database in a folder of your own, then try "
                           "again."));
  // Closed to others again before the next case, or the tool would refuse the folder and not reach
  // the pipe.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  const std::string wal = path.string() + "-wal";
  // A named pipe takes the place of SQLite's write-ahead log, which is the database's name with
  // -wal added.
  ASSERT_EQ(::mkfifo(wal.c_str(), 0666), 0);
  r = run({"--module", "lab", "--host-url", "http://100.64.0.7", "--db-path", path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, failure("Could not open " + path.string() + ": " + wal +
                           " is a pipe, not a file. Kalvix Lite keeps a file of its own at that "
                           "name, so it has not opened this one and leaves it as it is: move it "
                           "out of the folder, then try again."));
  // Removed before row() opens the database, since SQLite would otherwise meet the pipe at the
  // log's name.
  ASSERT_EQ(::unlink(wal.c_str()), 0);
  // Still unconfigured, so neither refusal stored anything.
  EXPECT_EQ(row(path)[1].as_text(), "unconfigured");
  // The same command now succeeds, which shows that the folder's mode and the pipe were the only
  // causes of the refusals.
  r = run({"--module", "lab", "--host-url", "http://100.64.0.7", "--db-path", path});
  EXPECT_EQ(r.status, 0) << r.err;
}

#endif

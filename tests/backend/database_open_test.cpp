// Opening the database: location, permissions, the migration ledger, seeds, status and retry,
// identifiers and document numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "db/migrate.h"
#include "db/open.h"
#include "store/document_numbers.h"
#include "support/ids.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace db = kalvix::db;

namespace {

// Both parent folders of the database are missing at the start, so opening has to make them. The
// app object stays alive through the checks because SQLite normally deletes the "-wal" and "-shm"
// files when the last connection closes.
TEST(DatabaseOpen, CreatesPrivateFolderAndFileAtTheExactPath) {
  TempDir dir;
  auto path = dir.path() / "a" / "b" / "clinic.sqlite";
  TestApp::Options opts;
  opts.db_path = path;
  TestApp app(opts);
  ASSERT_TRUE(std::filesystem::exists(path));
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "a").c_str(), &st), 0);
  // Masking with 0777 drops the file type bits that stat also puts in st_mode and leaves the
  // permissions alone: 0700 for the folder here, 0600 for the three files below.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    auto file = path.string() + suffix;
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  auto status = app.invoke("get_database_status");
  // The whole object is compared, so a field added to or removed from the status fails here too.
  EXPECT_EQ(status, Json({{"connected", true},
                          {"databaseUrlConfigured", true},
                          {"urlHint", path.string()},
                          {"error", nullptr}}));
}

TEST(DatabaseOpen, EmptyEnvironmentPathMeansTheDefaultLocation) {
  TestApp app;
  ::setenv("KALVIX_DB_PATH", "", 1);
  EXPECT_FALSE(db::database_path_from_env());
  // The app is already open, yet database_path() follows each change of the variable below: it
  // works the location out when asked and does not remember the one it opened.
  EXPECT_EQ(app.app().database_path(), app.data_dir() / "kalvix-lite.db");
  ::setenv("KALVIX_DB_PATH", "/tmp/caf\xe9.db", 1);  // not UTF-8
  // The byte 0xE9 opens a three-byte sequence in UTF-8, and the "." after it cannot continue one.
  // A value that is not valid text counts as no value, so the default location holds again.
  EXPECT_FALSE(db::database_path_from_env());
  EXPECT_EQ(app.app().database_path(), app.data_dir() / "kalvix-lite.db");
  ::setenv("KALVIX_DB_PATH", "rel/caf\xc3\xa9.db", 1);
  EXPECT_TRUE(db::database_path_from_env());
  // The same letter written as the two bytes 0xC3 0xA9 is valid UTF-8 and is accepted. The
  // relative path comes back as given, not joined to the data directory.
  EXPECT_EQ(app.app().database_path(), std::filesystem::path("rel/caf\xc3\xa9.db"));
  ::unsetenv("KALVIX_DB_PATH");
  EXPECT_EQ(app.app().database_path(), app.data_dir() / "kalvix-lite.db");
}

TEST(DatabaseOpen, DefaultLocationIsAPrivateFolderInTheDataDirectory) {
  TestApp::Options opts;
  // The app is built without a database so that the variable can be cleared first; setup() then
  // does the opening, at the location that holds by that time.
  opts.open_database = false;
  TestApp app(opts);
  ::unsetenv("KALVIX_DB_PATH");
  app.app().setup();
  auto expected = app.data_dir() / "kalvix-lite.db";
  ASSERT_TRUE(std::filesystem::exists(expected));
  struct stat st {};
  ASSERT_EQ(::stat(app.data_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(app.invoke("get_database_status"), Json({{"connected", true},
                                                     {"databaseUrlConfigured", false},
                                                     {"urlHint", expected.string()},
                                                     {"error", nullptr}}));
}

TEST(DatabaseOpen, FolderThatCannotBeCreatedIsReportedWithTheSystemText) {
  TempDir dir;
  // A plain file stands where a folder is needed, so making "sub" beneath it fails with "Not a
  // directory". Unlike a folder without write permission, this stops the root user as well.
  std::ofstream(dir.path() / "plain-file") << "x";
  auto path = dir.path() / "plain-file" / "sub" / "k.db";
  TestApp::Options opts;
  opts.db_path = path;
  ::testing::internal::CaptureStderr();
  // The open is tried while the app is being constructed, so capturing stderr has to begin before
  // this line. The constructor must not throw: the failure is kept and answered by the status
  // command.
  TestApp app(opts);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to open database: Not a directory\n");
  EXPECT_EQ(app.invoke("get_database_status"), Json({{"connected", false},
                                                     {"databaseUrlConfigured", true},
                                                     {"urlHint", path.string()},
                                                     {"error", "Not a directory"}}));
}

// With a single connection, which this thread holds, every other acquire() has to queue. Letting
// go of it once all four waiters stand in line shows the order in which the pool serves them.
TEST(DatabaseOpen, PoolServesWaitersFirstComeFirstServed) {
  TempDir dir;
  db::Pool::Settings settings;
  settings.max_connections = 1;
  auto pool = db::Pool::open(dir.path() / "p.db", settings);
  std::mutex mu;
  std::vector<int> served;
  // Declared after the mutex and the list, so it is destroyed before them: the destructor of a
  // future from std::async waits for its thread, and no waiter can touch a local that is gone.
  std::vector<std::future<void>> waiters;
  {
    // The inner block sets how long this connection is held. Its end releases the connection and
    // lets waiter 0 through, which passes it to waiter 1 on finishing, and so on.
    auto held = pool->acquire();
    for (int i = 0; i < 4; ++i) {
      // The number is captured by value because the loop changes i while the threads are still
      // running.
      waiters.push_back(std::async(std::launch::async, [&, i] {
        // The connection outlives the push below, as locals are destroyed in reverse order. The
        // next waiter therefore cannot record itself before this one, and the list shows the order
        // of service, not of thread scheduling.
        auto c = pool->acquire();
        std::lock_guard lock(mu);
        served.push_back(i);
      }));
      // Each waiter is in the queue before the next one arrives, however late its thread ran.
      while (pool->waiting_count() < static_cast<std::size_t>(i) + 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // get() rethrows whatever a waiter threw, so a failed acquire fails the test instead of passing
  // unseen.
  for (auto& w : waiters) w.get();
  EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
  pool->close();
}

TEST(DatabaseOpen, LedgerSeedsAndSecondOpen) {
  TestApp app;
  const auto& list = db::embedded_migrations();
  auto conn = app.pool().acquire();
  auto rows = conn->fetch_all(
      "SELECT version, description, success, length(checksum), execution_time "
      "FROM schema_migrations ORDER BY version");
  ASSERT_EQ(rows.size(), list.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0].as_int(), list[i].version);
    EXPECT_EQ(rows[i][1].as_text(), list[i].description);
    EXPECT_EQ(rows[i][2].as_int(), 1);
    // The checksum column holds the raw digest, 48 bytes long, not its text in hexadecimal, which
    // would be 96 characters.
    EXPECT_EQ(rows[i][3].as_int(), 48);
    EXPECT_GE(rows[i][4].as_int(), 0);
  }
  EXPECT_EQ(conn->fetch_all("SELECT username, password_hash FROM users ORDER BY username").size(),
            4u);
  // Removing a seeded user before the second open separates seeding from migrating: the ledger is
  // complete by then, so no migration would bring the row back.
  conn->execute("DELETE FROM users WHERE username = 'lab'");
  auto before =
      conn->fetch_all("SELECT version, installed_on, execution_time FROM schema_migrations");
  auto pool = db::create_pool_at_path(app.db_path());
  auto c2 = pool->acquire();
  auto after = c2->fetch_all("SELECT version, installed_on, execution_time FROM schema_migrations");
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    // An equal execution time for each row shows that the second open left the ledger's rows as
    // they were.
    EXPECT_EQ(before[i][2].as_int(), after[i][2].as_int());
  }
  EXPECT_EQ(c2->scalar("SELECT password_hash FROM users WHERE username = 'lab'").as_text(), "");
  // SQLite keeps foreign key enforcement per connection, so it has to be switched on for each one
  // opened. The WAL mode checked next is stored in the file itself.
  EXPECT_EQ(c2->scalar("PRAGMA foreign_keys").as_int(), 1);
  EXPECT_EQ(c2->scalar("PRAGMA journal_mode").as_text(), "wal");
  pool->close();
}

// Two programs (the desktop window and the configuration tool, say) started on a new file at the
// same moment: the second waits for the first's migrations instead of failing.
TEST(DatabaseOpen, TwoFirstOpensAtOnceBothSucceed) {
  // A race shows itself only at some timings, so it is run eight times, each on a folder and file
  // that do not exist yet.
  for (int round = 0; round < 8; ++round) {
    TempDir dir;
    auto path = dir.path() / "new" / "k.db";
    // The promise is a starting gate: both threads block on its shared future until set_value()
    // lets them go together, which brings the two opens as close in time as possible.
    std::promise<void> start;
    std::shared_future<void> go = start.get_future().share();
    // The outcome is turned into text, empty for success, so that a failing round prints the error
    // itself and the other thread's result is still collected.
    auto open = [&] {
      go.wait();
      try {
        db::create_pool_at_path(path)->close();
        return std::string();
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
    auto a = std::async(std::launch::async, open);
    auto b = std::async(std::launch::async, open);
    start.set_value();
    EXPECT_EQ(a.get(), "") << "round " << round;
    EXPECT_EQ(b.get(), "") << "round " << round;
    // A bare connection is used for the counts, because opening a pool again would run the
    // migrations and the seeding once more and could hide what the race left.
    db::Connection c(path, {});
    EXPECT_EQ(c.scalar("SELECT count(*) FROM schema_migrations").as_int(),
              static_cast<std::int64_t>(db::embedded_migrations().size()));
    EXPECT_EQ(c.scalar("SELECT count(*) FROM users").as_int(), 4);
    // The drug-reference list loaded once, not twice.
    EXPECT_GT(c.scalar("SELECT count(*) FROM drug_reference_products").as_int(), 0);
    // The difference is the number of surplus rows: two loads of the same list would leave it
    // above zero. A NULL reference_id would do so too, as count(DISTINCT) skips NULLs.
    EXPECT_EQ(
        c.scalar("SELECT count(*) - count(DISTINCT reference_id) FROM drug_reference_products")
            .as_int(),
        0);
  }
}

TEST(DatabaseOpen, LedgerMismatchesRefuseTheDatabase) {
  TempDir dir;
  auto path = dir.path() / "k.db";
  db::create_pool_at_path(path)->close();
  const auto& list = db::embedded_migrations();
  // Fatal on purpose, since list[1] is read below.
  ASSERT_GE(list.size(), 2u);
  {
    // The block closes this connection before the pool opens the file, so the changed ledger is
    // read by a fresh open.
    db::Connection c(path, {});
    // The replacement has the right length and the wrong content, so only a comparison of the
    // checksums themselves can notice it.
    c.execute("UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = ?1",
              {list[1].version});
  }
  try {
    db::create_pool_at_path(path);
    // Reached only if the open went through. FAIL() records the failure and returns from the test,
    // and as it is not a DbError the handler below does not take it for the expected refusal.
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_EQ(std::string(e.what()), "migration " + std::to_string(list[1].version) +
                                         " was previously applied but has been modified");
  }
  {
    db::Connection c(path, {});
    // The altered row is taken away first, otherwise its checksum would be a second reason to
    // refuse and could answer in place of the unknown version.
    c.execute("DELETE FROM schema_migrations WHERE version = ?1", {list[1].version});
    c.execute(
        "INSERT INTO schema_migrations (version, description, success, checksum, "
        "execution_time) VALUES (99990101000000, 'future', 1, zeroblob(48), 0)");
  }
  try {
    db::create_pool_at_path(path);
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_EQ(std::string(e.what()),
              "migration 99990101000000 was previously applied but is "
              "missing in the resolved migrations");
  }
}

TEST(DatabaseOpen, InstallationTablesRefuseWhatTheirConstraintsForbid) {
  TestApp app;
  auto conn = app.pool().acquire();
  struct Case {
    const char* sql;
    bool accepted;
  };
  // The cases run in order on one connection and build on each other: the first insert of user 'x'
  // is refused, which leaves the name free for the second. Each backup_runs case that is refused
  // has one odd value, kind 'copy' or status 'ok', while the last shows 'restore' and 'failed'
  // being taken.
  const Case cases[] = {
      {"INSERT INTO users (username, password_hash) VALUES ('x', NULL)", false},
      {"INSERT INTO users (username, password_hash) VALUES ('x', '')", true},
      {"INSERT INTO installation_lock (singleton_id) VALUES (1)", false},
      {"INSERT INTO installation_lock (singleton_id) VALUES (2)", false},
      {"INSERT INTO installation_modules (module, enabled_at) VALUES ('admin', 'x')", false},
      {"INSERT INTO installation_modules (module, enabled_at) VALUES ('reports', 'x')", true},
      {"INSERT INTO counters (counter_key) VALUES ('T-202601')", true},
      {"INSERT INTO backup_runs (id, kind, file_path, status) VALUES ('a', 'copy', 'f', 'success')",
       false},
      {"INSERT INTO backup_runs (id, kind, file_path, status) VALUES ('b', 'backup', 'f', 'ok')",
       false},
      {"INSERT INTO backup_runs (id, kind, file_path, status) VALUES ('c', 'restore', 'f', "
       "'failed')",
       true},
  };
  for (const auto& c : cases) {
    bool ok = true;
    try {
      conn->execute(c.sql);
    } catch (const db::DbError&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.accepted) << c.sql;
  }
  // The row was inserted with its key alone, so the 1 comes from the column's default. A month's
  // first document is therefore numbered 0001.
  EXPECT_EQ(conn->scalar("SELECT next_value FROM counters WHERE counter_key = 'T-202601'").as_int(),
            1);
}

TEST(DatabaseOpen, PartiallyAppliedMigrationStopsTheRun) {
  TempDir dir;
  db::Connection c(dir.path() / "m.db", {});
  db::run_migrations(c, {{1, "one", "CREATE TABLE a (x INTEGER);", "00"}});
  // The success flag is cleared by hand to stand for a run that broke off midway. The entry for
  // version 1 is otherwise unchanged, so its checksum gives no other reason to stop.
  c.execute("UPDATE schema_migrations SET success = 0 WHERE version = 1");
  try {
    db::run_migrations(c, {{1, "one", "CREATE TABLE a (x INTEGER);", "00"},
                           {2, "two", "CREATE TABLE b (x INTEGER);", "00"}});
    FAIL();
  } catch (const db::DbError& e) {
    // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(std::string(e.what()).rfind("migration 1 is partially applied", 0), 0u) << e.what();
  }
  // Version 2 was pending and valid, so a missing table b shows that the run stopped before it.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'b'").as_int(), 0);
}

TEST(DatabaseOpen, FailingMigrationLeavesNoTrace) {
  TempDir dir;
  db::Connection c(dir.path() / "m.db", {});
  // The second migration creates table b and only then fails. Its first statement has succeeded by
  // that time, so b can be gone afterwards only if the whole migration is rolled back.
  std::vector<db::Migration> list = {
      {1, "one", "CREATE TABLE a (x INTEGER);", "00"},
      {2, "two", "CREATE TABLE b (x INTEGER); INSERT INTO nowhere VALUES (1);", "00"},
  };
  try {
    db::run_migrations(c, list);
    FAIL();
  } catch (const db::DbError& e) {
    EXPECT_EQ(std::string(e.what()), "while executing migration 2: no such table: nowhere");
  }
  // The one row left is that of migration 1, which stays applied: each migration is kept or undone
  // on its own, not the list as a whole.
  EXPECT_EQ(c.scalar("SELECT count(*) FROM schema_migrations").as_int(), 1);
  EXPECT_EQ(c.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'b'").as_int(), 0);
}

// A new file is given the schema that every migration leaves, written at build time, in one
// step: it must hold exactly what applying the migrations one by one leaves, seeded rows and
// their times included, and a ledger row per migration.
TEST(DatabaseOpen, ANewFileHoldsWhatTheMigrationsOneByOneLeave) {
  TempDir dir;
  std::string started;
  {
    db::Connection clock(dir.path() / "clock.db", {});
    // The time is taken before either database is made, and in the same fixed form as the instants
    // in the tables, so that a plain text comparison with it is a comparison of times.
    started = clock.scalar("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')").as_text();
  }
  db::Connection::Options opts;
  opts.foreign_keys = false;
  db::Connection whole(dir.path() / "whole.db", opts);
  db::run_migrations(whole, db::embedded_migrations(), db::new_database_image());
  db::Connection steps(dir.path() / "steps.db", opts);
  db::run_migrations(steps, db::embedded_migrations());

  // The schema: every object with its text; the rows of every table, with an instant written
  // while the migrations ran read as "now".
  auto census = [&](db::Connection& c) {
    std::vector<std::string> out;
    // The table sqlite_stat1 holds the statistics that ANALYZE gathers, not schema, so neither its
    // definition nor its rows take part.
    for (const auto& r : c.fetch_all("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                     "WHERE name != 'sqlite_stat1' ORDER BY type, name")) {
      out.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text() + " " +
                    r[3].opt_text().value_or("(none)"));
      // Only tables have rows to list. The ledger's definition is compared like the others, but
      // its rows hold times that differ between the two ways and are compared separately below.
      if (r[0].as_text() != "table" || r[1].as_text() == "schema_migrations") continue;
      std::string name = r[1].as_text();
      std::vector<std::string> rows;
      for (const auto& row : c.fetch_all("SELECT * FROM \"" + name + "\"")) {
        std::string line = "  " + name + ":";
        for (std::size_t i = 0; i < row.size(); ++i) {
          std::string v = row[i].is_null() ? "NULL" : row[i].as_text();
          // An instant such as 2026-03-01T10:00:00.000Z is 24 characters long with the T at index
          // 10. One earlier than the start was written into the migration as a fixed value, so it
          // is kept and must match exactly.
          bool instant = v.size() == 24 && v[10] == 'T' && v.back() == 'Z';
          line += " " + (instant && v >= started ? std::string("<now>") : v);
        }
        rows.push_back(line);
      }
      // The rows are read without an ORDER BY, so sorting their text keeps a different storage
      // order from counting as a difference.
      std::sort(rows.begin(), rows.end());
      out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
  };
  EXPECT_EQ(census(whole), census(steps));

  auto ledger = [](db::Connection& c) {
    std::vector<std::string> out;
    // How long a migration took can never match between the two files, so the query reduces it to
    // whether it is 0 or more; everything else selected must be equal.
    for (const auto& r :
         c.fetch_all("SELECT version, description, success, hex(checksum), "
                     "execution_time >= 0 FROM schema_migrations ORDER BY version")) {
      out.push_back(r[0].as_text() + " " + r[1].as_text() + " " + r[2].as_text() + " " +
                    r[3].as_text() + " " + r[4].as_text());
    }
    return out;
  };
  EXPECT_EQ(ledger(whole), ledger(steps));
  EXPECT_EQ(ledger(whole).size(), db::embedded_migrations().size());
  // Applied in one step, every row records that step's time.
  EXPECT_EQ(whole.scalar("SELECT COUNT(DISTINCT execution_time) FROM schema_migrations").as_int(),
            1);

  // An image made from another list is not used: the list is applied one by one.
  db::Connection other(dir.path() / "other.db", opts);
  db::run_migrations(other, {{1, "one", "CREATE TABLE a (x INTEGER);", "00"}},
                     db::new_database_image());
  EXPECT_EQ(other
                .scalar("SELECT group_concat(name) FROM sqlite_master WHERE type = 'table' AND "
                        "name != 'schema_migrations'")
                .as_text(),
            "a");
}

TEST(DatabaseStatus, RetryOpensOnceTheFileIsUsable) {
  TempDir dir;
  auto path = dir.path() / "k.db";
  {
    std::ofstream out(path, std::ios::binary);
    // A page of 0x7F bytes lacks the header every SQLite file starts with, so the open fails on
    // the content although the file exists and can be read.
    out << std::string(4096, '\x7f');
  }
  TestApp::Options opts;
  opts.db_path = path;
  TestApp app(opts);
  auto failed = app.invoke("retry_database_connection");
  EXPECT_EQ(failed["connected"], false);
  EXPECT_EQ(failed["error"], "file is not a database");
  // The failed retry becomes the current status, so asking afterwards gives the same answer, error
  // text included.
  EXPECT_EQ(app.invoke("get_database_status"), failed);
  // With the bad file gone, the next retry finds nothing at the path and creates a new database
  // there, without the app being started again.
  std::filesystem::remove(path);
  auto ok = app.invoke("retry_database_connection");
  EXPECT_EQ(ok["connected"], true);
  EXPECT_TRUE(ok["error"].is_null());
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array());
  // A retry while already connected is allowed and leaves the connection up.
  EXPECT_EQ(app.invoke("retry_database_connection")["connected"], true);
}

TEST(Support, IdsAndInstants) {
  auto a = kalvix::support::new_id(), b = kalvix::support::new_id();
  EXPECT_NE(a, b);
  // The pattern is a version 7 UUID: the third group starts with the version digit 7, and the
  // fourth with 8, 9, a or b, which marks the variant.
  std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  EXPECT_LT(a, b);
  // Ids made one after another sort in the order they were made, many to a millisecond and
  // from several threads at once, and none repeats.
  std::vector<std::vector<std::string>> made(4);
  {
    std::vector<std::thread> threads;
    for (auto& ids : made)
      threads.emplace_back([&ids] {
        // Each thread fills only its own list, so the lists need no lock and new_id() is the one
        // thing the threads share.
        for (int i = 0; i < 20000; ++i) ids.push_back(kalvix::support::new_id());
      });
    for (auto& t : threads) t.join();
  }
  std::set<std::string> all;
  for (const auto& ids : made) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // is_sorted accepts equal neighbours, so repeats within a thread are looked for separately.
    // Repeats between threads show in the size of the set: 4 times 20000 ids make 80000.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_TRUE(std::regex_match(ids.back(), uuid)) << ids.back();
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), 80000u);
  auto t = kalvix::support::now_iso();
  EXPECT_TRUE(std::regex_match(t, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))) << t;
}

// The two rare turns of the id clock, driven with chosen times: the clock stepping back, and a
// millisecond whose counter fills. Every id still sorts after the one before, whatever its
// random bits, and carries the millisecond and counter the clock gave it.
TEST(Support, IdsKeepTheirOrderWhenTheClockStepsBackOrAMillisecondFills) {
  using kalvix::support::IdClock;
  struct Step {
    const char* what;
    std::uint64_t now_ms;
    std::uint16_t fresh;  // the random start of a new millisecond's counter
    std::uint64_t ms;     // the id's millisecond and counter
    std::uint16_t counter;
  };
  // A fresh value is given in every step but must show up only where a new millisecond begins. In
  // the second step 900 is ignored and the counter goes from 5 to 6.
  const Step steps[] = {
      {"a first id", 1000, 5, 1000, 5},
      {"the same millisecond counts on", 1000, 900, 1000, 6},
      {"the clock steps back a second: the last millisecond counts on", 1, 0, 1000, 7},
      {"and on, while the clock is behind", 999, 0, 1000, 8},
      {"the clock passes it: a new millisecond", 1001, 0x07FF, 1001, 0x07FF},
      {"the clock steps back within the millisecond", 1000, 3, 1001, 0x0800},
  };
  IdClock clock;
  std::vector<std::string> ids;
  // Random bits that fall as the ids rise, so only the clock part can put them in order.
  auto id_of = [&](const IdClock& c) {
    std::array<unsigned char, 16> random;
    // The first id gets bytes of 0xFF, the second 0xFE and so on, starting over after 256 ids.
    random.fill(static_cast<unsigned char>(0xFF - ids.size() % 256));
    return kalvix::support::id_text(c, random);
  };
  const auto millisecond_of = [](const std::string& id) {
    // The first 12 hexadecimal digits are the millisecond, split by a hyphen after the eighth.
    // 1000 is 0x3E8, so its id begins 00000000-03e8.
    return std::stoull(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  };
  const auto counter_of = [](const std::string& id) {
    // Character 14 is the version digit, and the three after it are the 12-bit counter, which is
    // why it ends at 0xFFF.
    return std::stoul(id.substr(15, 3), nullptr, 16);
  };
  for (const Step& s : steps) {
    kalvix::support::advance_id_clock(clock, s.now_ms, s.fresh);
    ids.push_back(id_of(clock));
    EXPECT_EQ(millisecond_of(ids.back()), s.ms) << s.what;
    EXPECT_EQ(counter_of(ids.back()), s.counter) << s.what;
  }
  // Millisecond 1001 fills (its counter ends at 0xFFF) while the clock stands still and then
  // steps back: the next id borrows 1002, ahead of the clock, and 1002 counts on until the clock
  // passes it.
  while (clock.counter < 0x0FFF) {
    // The steps above left the counter at 0x800, so this makes 2047 ids, 0x801 to 0xFFF. With the
    // two at 0x7FF and 0x800 that gives the 2049 counted below.
    kalvix::support::advance_id_clock(clock, 1001, 0);
    ids.push_back(id_of(clock));
  }
  // Even from the highest start, 0x7FF, a millisecond holds 2049 ids.
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                          [&](const std::string& id) { return millisecond_of(id) == 1001; }),
            2049);
  // The borrowed millisecond 1002 starts from the fresh value 12. The 40 offered next is ignored
  // while the clock reads 1001 or 1002, and is used once it reads 1003.
  const Step after_full[] = {
      {"a full millisecond: the next borrows the following one", 500, 12, 1002, 12},
      {"which counts on while the clock has not reached it", 1001, 40, 1002, 13},
      {"nor while the clock stands on it", 1002, 40, 1002, 14},
      {"the clock passes it: its own millisecond again", 1003, 40, 1003, 40},
  };
  for (const Step& s : after_full) {
    kalvix::support::advance_id_clock(clock, s.now_ms, s.fresh);
    ids.push_back(id_of(clock));
    EXPECT_EQ(millisecond_of(ids.back()), s.ms) << s.what;
    EXPECT_EQ(counter_of(ids.back()), s.counter) << s.what;
  }
  // All ids of the test are in one list, so this also covers the joins: from 1000 to 1001, and
  // from the full 1001 to the borrowed 1002.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (const std::string& id : ids) ASSERT_TRUE(std::regex_match(id, uuid)) << id;
}

TEST(Support, DocumentNumbers) {
  using namespace std::chrono;
  TestApp app;
  auto at = [](int y, unsigned m, unsigned d, int h) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h};
  };
  auto& pool = app.pool();
  // The month in the number is the UTC one: 19:00 and 23:00 on 31 August both count in August,
  // whatever the local date is, and midnight starts September again at 0001.
  EXPECT_EQ(kalvix::store::next_document_number_at(pool, "GRN", at(2026, 8, 31, 19)),
            "GRN/2026/08/0001");
  EXPECT_EQ(kalvix::store::next_document_number_at(pool, "GRN", at(2026, 8, 31, 23)),
            "GRN/2026/08/0002");
  EXPECT_EQ(kalvix::store::next_document_number_at(pool, "GRN", at(2026, 9, 1, 0)),
            "GRN/2026/09/0001");
  // The prefix is used exactly as given, with its lower case and trailing space, and has a counter
  // of its own: it gets 0001 although GRN has already used that number in September.
  EXPECT_EQ(kalvix::store::next_document_number_at(pool, "grn ", at(2026, 9, 1, 0)),
            "grn /2026/09/0001");
  {
    auto c = pool.acquire();
    // The counter stores the next number to hand out, not the last one used, so it reads 3 after
    // two documents.
    EXPECT_EQ(
        c->scalar("SELECT next_value FROM counters WHERE counter_key = 'GRN-202608'").as_int(), 3);
    c->execute("UPDATE counters SET next_value = 9999 WHERE counter_key = 'GRN-202609'");
  }
  // Four digits are the least width, not a limit: 9999 is followed by 10000 with nothing cut off
  // or wrapped round.
  EXPECT_EQ(kalvix::store::next_document_number_at(pool, "GRN", at(2026, 9, 2, 0)),
            "GRN/2026/09/9999");
  EXPECT_EQ(kalvix::store::next_document_number_at(pool, "GRN", at(2026, 9, 2, 0)),
            "GRN/2026/09/10000");

  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      return kalvix::store::next_document_number_at(pool, "RPN", at(2026, 10, 5, 10));
    }));
  }
  std::set<std::string> seen;
  for (auto& f : calls) seen.insert(f.get());
  EXPECT_EQ(seen.size(), 8u);
  // The set is ordered as text, and the equal width makes that the order of the numbers. Eight
  // different numbers with 0008 as the highest must be 1 to 8, so concurrent calls neither share a
  // number nor skip one.
  EXPECT_EQ(*seen.rbegin(), "RPN/2026/10/0008");
}

}  // namespace

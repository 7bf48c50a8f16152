// Backups, their list, restores and the Desktop folder.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "after_commit.h"
#include "db/database.h"
#include "db/live_restore.h"
#include "db/migrate.h"
#include "db/private_files.h"
#include "eventually.h"
#include "served_program.h"
#include "support/backup_files.h"
#include "support/files.h"
#include "test_app.h"
#include "time_zone.h"

using kalvix::testing::AfterCommit;
using kalvix::testing::Json;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace fs = std::filesystem;
namespace db = kalvix::db;

namespace {

void add_patient(db::Pool& pool, const std::string& id, const std::string& name) {
  auto conn = pool.acquire();
  conn->execute("INSERT INTO patients (id, name, legal_name, phone) VALUES (?1, ?2, ?2, '98')",
                {id, name});
}

std::unique_ptr<db::Connection> open_file(const fs::path& p) {
  db::Connection::Options opts;
  opts.read_only = true;
  opts.create = false;
  opts.wal = false;
  return std::make_unique<db::Connection>(p, opts);
}

std::vector<std::string> patient_names(const fs::path& p) {
  std::vector<std::string> out;
  for (auto& row : open_file(p)->fetch_all("SELECT name FROM patients ORDER BY name")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

std::map<std::string, std::string> patients_by_mrn(const fs::path& p) {
  std::map<std::string, std::string> out;
  for (auto& row : open_file(p)->fetch_all("SELECT mrn, name FROM patients")) {
    out[row[0].as_text()] = row[1].as_text();
  }
  return out;
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// When the file system says a file was made (its birth time, else its change time), as the
// backup list reads it; nanoseconds since the epoch.
std::int64_t born_at(const fs::path& p) {
  struct statx sx {};
  if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
  const struct statx_timestamp& ts = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Waits until a file made now is born later than `p` (the file system's clock moves on in
// ticks), so that the backup list can tell their order.
bool clock_passes_birth_of(const fs::path& p) {
  const std::int64_t born = born_at(p);
  const fs::path probe = p.parent_path() / "birth-probe.tmp";
  return kalvix::testing::eventually([&] {
    write_file(probe, "");
    const bool later = born_at(probe) > born;
    fs::remove(probe);
    return later;
  });
}

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

TEST(Backup, DefaultLocationIsListedAndHoldsTheData) {
  TestApp app;
  add_patient(app.pool(), "p1", "Asha");
  Json file = app.invoke("run_database_backup");
  EXPECT_EQ(keys_of(file),
            (std::vector<std::string>{"fileName", "path", "sizeBytes", "createdAt"}));
  std::string name = file["fileName"];
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(kalvix-lite-\d{8}T\d{6}[+-]\d{4}\.db)")))
      << name;
  fs::path expected = app.db_path().parent_path() / "backups" / name;
  EXPECT_EQ(file["path"], expected.string());
  EXPECT_EQ(file["sizeBytes"].get<std::uint64_t>(), fs::file_size(expected));
  EXPECT_TRUE(std::regex_match(file["createdAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")))
      << file["createdAt"];
  EXPECT_EQ(patient_names(expected), (std::vector<std::string>{"Asha"}));
  // Readable by the owner only, like the database.
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(expected.parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);

  Json list = app.invoke("list_database_backups");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["fileName"], name);
  EXPECT_EQ(list[0]["path"], expected.string());
  EXPECT_EQ(list[0]["sizeBytes"], file["sizeBytes"]);

  auto row = app.pool().acquire()->fetch_one(
      "SELECT kind, file_path, size_bytes, status, error FROM backup_runs");
  EXPECT_EQ(row[0].as_text(), "backup");
  EXPECT_EQ(row[1].as_text(), expected.string());
  EXPECT_EQ(row[2].as_int(), file["sizeBytes"].get<std::int64_t>());
  EXPECT_EQ(row[3].as_text(), "success");
  EXPECT_TRUE(row[4].is_null());
}

TEST(Backup, DestinationWithQuotesAndUriCharactersIsWrittenExactly) {
  TestApp app;
  add_patient(app.pool(), "p1", "Ravi");
  for (std::string dir : {"O'Brien's backups", "what?mode=ro#frag", "x'; DROP TABLE patients;--"}) {
    fs::path dest = app.dir() / "chosen" / dir / "new folder" / "clinic?vfs=unix#1.db";
    Json file = app.invoke("run_database_backup", {{"destinationPath", dest.string()}});
    EXPECT_EQ(file["path"], dest.string());
    EXPECT_EQ(file["fileName"], "clinic?vfs=unix#1.db");
    ASSERT_TRUE(fs::is_regular_file(dest)) << dest;
    EXPECT_EQ(patient_names(dest), (std::vector<std::string>{"Ravi"}));
  }
  // Only the backups directory is listed.
  EXPECT_EQ(app.invoke("list_database_backups"), Json::array());
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM patients").as_int(), 1);
}

TEST(Backup, ExistingFileIsRefusedUntouchedAndRecordedAsFailed) {
  TestApp app;
  fs::path earlier = app.invoke("run_database_backup")["path"].get<std::string>();
  fs::path other = app.dir() / "out" / "taken.db";
  write_file(other, "precious");
  struct Case {
    fs::path dest;
    std::string error;
  };
  const std::string refusal =
      " already exists. A backup never replaces a file: choose another name.";
  for (const Case& c :
       std::vector<Case>{{earlier, "A file named " + earlier.filename().string() + refusal},
                         {other, "A file named taken.db" + refusal}}) {
    auto before = fs::file_size(c.dest);
    auto stamp = fs::last_write_time(c.dest);
    std::string err =
        app.invoke_error("run_database_backup", {{"destinationPath", c.dest.string()}});
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(fs::file_size(c.dest), before);
    EXPECT_EQ(fs::last_write_time(c.dest), stamp);
    auto row = app.pool().acquire()->fetch_one(
        "SELECT kind, file_path, size_bytes, status, error FROM backup_runs "
        "WHERE file_path = ?1 AND status = 'failed'",
        {c.dest.string()});
    EXPECT_EQ(row[0].as_text(), "backup");
    EXPECT_TRUE(row[2].is_null());
    EXPECT_EQ(row[4].as_text(), err);
  }
  std::ifstream in(other);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "precious");
}

TEST(Backup, BackupsFolderThatCannotBeMadeIsReportedNotRecorded) {
  TestApp app;
  write_file(app.db_path().parent_path() / "backups", "a file in the folder's place");
  EXPECT_FALSE(app.invoke_error("run_database_backup").empty());
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM backup_runs").as_int(), 0);
}

// The default name carries the clinic's own day and time with its offset, whatever the hour;
// backups named in UTC by earlier versions ("…Z.db") are listed beside them.
TEST(Backup, TheDefaultNameIsOnTheClinicsClockAndOldNamesStayListed) {
  TestApp app;
  fs::path dir = app.db_path().parent_path() / "backups";
  write_file(dir / "kalvix-lite-20261214T101010Z.db", "old");
  std::set<std::string> names = {"kalvix-lite-20261214T101010Z.db"};
  for (const auto& zone : kalvix::testing::kDayApartZones) {
    SCOPED_TRACE(zone.tz);
    kalvix::testing::ZoneGuard guard(zone.tz);
    const std::string before = kalvix::testing::zone_day(zone);
    std::string name = app.invoke("run_database_backup")["fileName"];
    const std::string after = kalvix::testing::zone_day(zone);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_match(name, m, std::regex(R"(kalvix-lite-(\d{8})T\d{6}([+-]\d{4})\.db)")))
        << name;
    std::string day =
        m[1].str().substr(0, 4) + "-" + m[1].str().substr(4, 2) + "-" + m[1].str().substr(6, 2);
    EXPECT_TRUE(day == before || day == after) << name << " on " << before;
    EXPECT_EQ(m[2].str(), zone.utc_offset.count() > 0 ? "+1400" : "-1200");
    names.insert(name);
  }
  std::set<std::string> listed;
  for (const auto& f : app.invoke("list_database_backups")) listed.insert(f["fileName"]);
  EXPECT_EQ(listed, names);
}

TEST(Backup, ListKeepsOnlyDbFilesNewestFirst) {
  TestApp app;
  EXPECT_EQ(app.invoke("list_database_backups"), Json::array());  // no directory yet
  fs::path dir = app.db_path().parent_path() / "backups";
  for (const char* name : {"c.db", "a.db", "b.db"}) {
    write_file(dir / name, name);
    ASSERT_TRUE(clock_passes_birth_of(dir / name));
  }
  for (const char* name : {"notes.txt", "upper.DB", "b.db-wal", "b.db-shm"})
    write_file(dir / name, "x");
  fs::create_directories(dir / "folder.db");
  Json list = app.invoke("list_database_backups");
  std::vector<std::string> names;
  for (auto& f : list) names.push_back(f["fileName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"b.db", "a.db", "c.db"}));
  EXPECT_EQ(list[0]["sizeBytes"], 4);
}

TEST(Restore, GoodBackupReplacesTheDatabaseAndRestarts) {
  TestApp app;
  add_patient(app.pool(), "p1", "Before");
  std::string backup = app.invoke("run_database_backup")["path"];
  add_patient(app.pool(), "p2", "After");

  Json answer = app.invoke("restore_database_backup", {{"backupPath", backup}});
  EXPECT_TRUE(answer.is_null());
  EXPECT_EQ(app.host().relaunch_count(), 1);
  EXPECT_TRUE(app.pool().closed());
  // No staging leftovers or companions stay beside the database (looked at before this test
  // reads the file, which makes companions of its own).
  for (auto& e : fs::directory_iterator(app.db_path().parent_path())) {
    std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "kalvix-lite.db" || n == "kalvix-lite.pre-restore.db" || n == "backups") << n;
  }

  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Before"}));
  // The restored file holds the backup's history: the backup's own row came after its copy.
  EXPECT_EQ(open_file(app.db_path())->scalar("SELECT count(*) FROM backup_runs").as_int(), 0);

  fs::path pre = app.db_path().parent_path() / "kalvix-lite.pre-restore.db";
  EXPECT_EQ(patient_names(pre), (std::vector<std::string>{"After", "Before"}));
  EXPECT_EQ(fs::status(pre).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(app.db_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto rows =
      open_file(pre)->fetch_all("SELECT kind, file_path, status FROM backup_runs ORDER BY kind");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0].as_text(), "restore");
  EXPECT_EQ(rows[1][1].as_text(), backup);
  EXPECT_EQ(rows[1][2].as_text(), "success");

  // The program starts again on the restored file.
  TestApp::Options again;
  again.db_path = app.db_path();
  TestApp next(again);
  EXPECT_EQ(next.pool().acquire()->scalar("SELECT count(*) FROM patients").as_int(), 1);
}

TEST(Restore, RefusedFilesChangeNothing) {
  TestApp app;
  add_patient(app.pool(), "p1", "Kept");
  std::string good = app.invoke("run_database_backup")["path"];
  fs::path text = app.dir() / "notes.db";
  write_file(text, "this is not a database, just some words to fill a page\n");
  fs::path truncated = app.dir() / "truncated.db";
  fs::copy_file(good, truncated);
  fs::resize_file(truncated, fs::file_size(truncated) / 2);

  struct Case {
    std::string path, error_prefix;
  };
  for (const Case& c : std::vector<Case>{
           {(app.dir() / "missing.db").string(), "Backup file not found"},
           {app.dir().string(), "Backup file not found"},
           {text.string(), "Backup file failed validation: file is not a database"},
           {truncated.string(), "Backup file failed validation: "},
           // Readable as a regular file but fails on the first read: the copy aside fails.
           {"/proc/self/mem", ""},
       }) {
    std::string err = app.invoke_error("restore_database_backup", {{"backupPath", c.path}});
    EXPECT_EQ(err.rfind(c.error_prefix, 0), 0u) << c.path << ": " << err;
  }
  EXPECT_EQ(app.host().relaunch_count(), 0);
  EXPECT_FALSE(app.pool().closed());
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM patients").as_int(), 1);
  EXPECT_FALSE(fs::exists(app.db_path().parent_path() / "kalvix-lite.pre-restore.db"));
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM backup_runs").as_int(), 1);
  EXPECT_NE(app.invoke_error("restore_database_backup")
                .find("command restore_database_backup missing required key backupPath"),
            std::string::npos);
}

TEST(Restore, PreRestoreCopyUndoesARestore) {
  TestApp::Options opts;
  TestApp first;
  add_patient(first.pool(), "p1", "Old");
  std::string backup = first.invoke("run_database_backup")["path"];
  add_patient(first.pool(), "p2", "New");
  first.invoke("restore_database_backup", {{"backupPath", backup}});
  fs::path pre = first.db_path().parent_path() / "kalvix-lite.pre-restore.db";

  opts.db_path = first.db_path();
  TestApp second(opts);
  EXPECT_EQ(patient_names(first.db_path()), (std::vector<std::string>{"Old"}));
  second.invoke("restore_database_backup", {{"backupPath", pre.string()}});
  EXPECT_EQ(second.host().relaunch_count(), 1);
  EXPECT_EQ(patient_names(first.db_path()), (std::vector<std::string>{"New", "Old"}));
  // The copy that was undone is now the pre-restore copy.
  EXPECT_EQ(patient_names(pre), (std::vector<std::string>{"Old"}));
}

std::map<std::string, std::int64_t> counters_in(db::Connection& conn) {
  std::map<std::string, std::int64_t> out;
  for (auto& row : conn.fetch_all("SELECT counter_key, next_value FROM counters")) {
    out[row[0].as_text()] = row[1].as_int();
  }
  return out;
}

// The MRNs and document numbers handed out after a backup are on paper and on the other
// computers of the site: a restore keeps, for every key of the counters, the higher of its value
// in the backup and in the records it replaces, so none of them is handed out again.
TEST(Restore, NoCounterGoesBackSoNoNumberIsHandedOutTwice) {
  TestApp app;
  auto register_patient = [](TestApp& on, const std::string& name) {
    return on.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "9848012345"}});
  };
  auto visit_number = [](TestApp& on, const Json& patient) {
    return on.invoke("register_op_visit", {{"patientId", patient["id"]}})["visitNumber"]
        .get<std::string>();
  };
  std::vector<Json> kept;
  for (int i = 0; i < 5; ++i)
    kept.push_back(register_patient(app, "Before Backup " + std::to_string(i)));
  visit_number(app, kept[0]);
  // RPN/YYYY/MM/0002: this month's visits count under RPN-YYYYMM.
  const std::string second_visit = visit_number(app, kept[1]);
  const std::string rpn_key = "RPN-" + second_visit.substr(4, 4) + second_visit.substr(9, 2);
  app.pool().acquire()->exec_script(
      "INSERT INTO counters (counter_key, next_value) VALUES ('GRN-202501', 7), "
      "('PRT-202501', 4), ('only-in-backup', 3), ('kept-stamp', 1800000000000)");
  const std::string backup = app.invoke("run_database_backup")["path"];

  // After the backup: P-000006 to P-000008 and a third visit are handed out; other keys move
  // either way, appear or go.
  for (int i = 0; i < 3; ++i) register_patient(app, "After Backup " + std::to_string(i));
  visit_number(app, kept[2]);
  app.pool().acquire()->exec_script(
      "UPDATE counters SET next_value = 2 WHERE counter_key = 'GRN-202501';"
      "UPDATE counters SET next_value = 1900000000000 WHERE counter_key = 'kept-stamp';"
      "DELETE FROM counters WHERE counter_key = 'only-in-backup';"
      "INSERT INTO counters (counter_key, next_value) VALUES ('SRT-202502', 9);");
  const auto replaced = counters_in(*app.pool().acquire());

  app.invoke("restore_database_backup", {{"backupPath", backup}});
  ASSERT_EQ(app.host().relaunch_count(), 1);
  const std::map<std::string, std::int64_t> expected = {
      {"patient_mrn", 9},
      {rpn_key, 4},
      {"GRN-202501", 7},
      {"PRT-202501", 4},
      {"SRT-202502", 9},
      {"only-in-backup", 3},
      {"kept-stamp", 1900000000000},
      // The change clock is a counter too: the replaced records' last change time is the later.
      {"change_clock", replaced.at("change_clock")},
  };
  EXPECT_EQ(counters_in(*open_file(app.db_path())), expected);
  // The records are the backup's; the pre-restore copy holds the replaced ones as they were.
  EXPECT_EQ(patient_names(app.db_path()).size(), 5u);
  EXPECT_EQ(counters_in(*open_file(app.db_path().parent_path() / "kalvix-lite.pre-restore.db")),
            replaced);

  // The program starts again on the restored file and numbers on from the last numbers handed
  // out, not from the backup's.
  TestApp::Options again;
  again.db_path = app.db_path();
  TestApp next(again);
  const Json fresh = register_patient(next, "After Restore");
  EXPECT_EQ(fresh["mrn"], "P-000009");
  EXPECT_EQ(visit_number(next, fresh), second_visit.substr(0, 12) + "0004");
}

TEST(Restore, TheDatabaseFileItselfRestoresToItsOwnContents) {
  TestApp app;
  add_patient(app.pool(), "p1", "Only");
  app.invoke("restore_database_backup", {{"backupPath", app.db_path().string()}});
  EXPECT_EQ(app.host().relaunch_count(), 1);
  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Only"}));
}

TEST(Restore, PlainCopyOfALiveDatabaseLeavesNothingBehind) {
  TestApp app;
  add_patient(app.pool(), "p1", "Copied");
  app.pool().acquire()->exec_script("PRAGMA wal_checkpoint(TRUNCATE)");
  fs::path copy = app.dir() / "copied" / "live-copy.db";
  fs::create_directories(copy.parent_path());
  fs::copy_file(app.db_path(), copy);  // still marked for write-ahead logging
  add_patient(app.pool(), "p2", "Not copied");

  app.invoke("restore_database_backup", {{"backupPath", copy.string()}});
  EXPECT_EQ(app.host().relaunch_count(), 1);
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(app.db_path().parent_path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kalvix-lite.db", "kalvix-lite.pre-restore.db"}));
  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Copied"}));
  EXPECT_TRUE(fs::is_directory(copy.parent_path()));
  std::vector<std::string> beside;
  for (auto& e : fs::directory_iterator(copy.parent_path())) {
    beside.push_back(e.path().filename().string());
  }
  EXPECT_EQ(beside, (std::vector<std::string>{"live-copy.db"}));
}

TEST(Restore, CustomDatabaseNameUsesItsOwnCompanions) {
  TempDir tmp;
  TestApp::Options opts;
  opts.db_path = tmp.path() / "site" / "clinic.sqlite";
  TestApp app(opts);
  add_patient(app.pool(), "p1", "Backed");
  std::string backup = app.invoke("run_database_backup")["path"];
  EXPECT_EQ(fs::path(backup).parent_path(), tmp.path() / "site" / "backups");
  add_patient(app.pool(), "p2", "Later");
  // Files of another name that only look like companions must survive.
  write_file(tmp.path() / "site" / "clinic.db-wal", "unrelated");
  write_file(tmp.path() / "site" / "clinic.db-shm", "unrelated");

  app.invoke("restore_database_backup", {{"backupPath", backup}});
  EXPECT_EQ(app.host().relaunch_count(), 1);
  EXPECT_TRUE(fs::exists(tmp.path() / "site" / "clinic.db-wal"));
  EXPECT_TRUE(fs::exists(tmp.path() / "site" / "clinic.db-shm"));
  EXPECT_FALSE(fs::exists(tmp.path() / "site" / "clinic.sqlite-wal"));
  EXPECT_FALSE(fs::exists(tmp.path() / "site" / "clinic.sqlite-shm"));
  EXPECT_EQ(patient_names(*opts.db_path), (std::vector<std::string>{"Backed"}));
  EXPECT_EQ(patient_names(tmp.path() / "site" / "clinic.pre-restore.db"),
            (std::vector<std::string>{"Backed", "Later"}));
}

TEST(Restore, FailedCopyLeavesTheDatabaseIntactAndIsRecorded) {
  TestApp app;
  add_patient(app.pool(), "p1", "Backed");
  std::string backup = app.invoke("run_database_backup")["path"];
  add_patient(app.pool(), "p2", "Later");
  // A folder in the pre-restore copy's place makes the copy fail after the pool has closed.
  fs::path pre = app.db_path().parent_path() / "kalvix-lite.pre-restore.db";
  write_file(pre / "blocker", "x");

  std::string err = app.invoke_error("restore_database_backup", {{"backupPath", backup}});
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(app.host().relaunch_count(), 0);
  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Backed", "Later"}));
  auto rows = open_file(app.db_path())
                  ->fetch_all("SELECT kind, status, error FROM backup_runs WHERE kind = 'restore'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].as_text(), "failed");
  EXPECT_EQ(rows[0][2].as_text(), err);
  for (auto& e : fs::directory_iterator(app.db_path().parent_path())) {
    std::string n = e.path().filename().string();
    EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    EXPECT_EQ(n.find(".part-"), std::string::npos) << n;
  }
  // The original database was opened again: commands keep working and the status is true.
  EXPECT_FALSE(app.pool().closed());
  add_patient(app.pool(), "p3", "After the failure");
  EXPECT_EQ(app.invoke("get_enabled_modules"), Json::array());
  Json status = app.invoke("get_database_status");
  EXPECT_EQ(status["connected"], true);
  EXPECT_TRUE(status["error"].is_null());
}

// A copy of the current database changed by hand afterwards, as a file the user might pick.
fs::path doctored_copy(TestApp& app, const std::string& name, const std::string& sql) {
  fs::path p = app.dir() / "chosen" / name;
  fs::create_directories(p.parent_path());
  app.pool().acquire()->execute("VACUUM INTO ?1", {p.string()});
  if (!sql.empty()) {
    db::Connection::Options opts;
    opts.wal = false;
    opts.foreign_keys = false;
    db::Connection(p, opts).exec_script(sql);
  }
  return p;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every file this program could not open after a restart is refused before anything is
// swapped, with the check that failed; the installation goes on as it was.
TEST(Restore, FilesThisProgramCannotOpenAreRefusedBeforeAnythingChanges) {
  TestApp app;
  add_patient(app.pool(), "p1", "Kept");
  const auto& list = db::embedded_migrations();
  const std::string last = std::to_string(list.back().version);
  const std::string fourth = std::to_string(list[3].version);

  fs::path empty = app.dir() / "chosen" / "empty.db";
  write_file(empty, "");
  fs::path text = app.dir() / "chosen" / "notes.db";
  write_file(text, "this is not a database, just some words to fill a page\n");
  fs::path foreign = app.dir() / "chosen" / "other-program.db";
  db::Connection(foreign, {})
      .exec_script(
          "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes VALUES (1, "
          "'x')");
  fs::path foreign_ledger = app.dir() / "chosen" / "other-ledger.db";
  db::Connection(foreign_ledger, {})
      .exec_script(
          "CREATE TABLE schema_migrations (version BIGINT PRIMARY KEY, dirty BOOLEAN NOT NULL);"
          "INSERT INTO schema_migrations VALUES (3, 0)");
  fs::path damaged = doctored_copy(app, "damaged.db", "");
  {
    // Garbage over one page of a data table: the schema and the ledger still read, the
    // integrity check does not.
    auto page = open_file(damaged)
                    ->scalar(
                        "SELECT rootpage FROM sqlite_master "
                        "WHERE name = 'drug_reference_products'")
                    .as_int() +
                2;
    std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>((page - 1) * 4096));
    f << std::string(4096, '\xff');
  }

  // A database's first page over zeros: where its header vouches for its size (page count
  // times page size) the file is not that size; where it cannot (as SQLite before 2010 left a
  // header, its version-valid-for number behind its change counter), the file is read whole
  // before a byte of it is copied.
  std::string first_page;
  {
    const fs::path whole = doctored_copy(app, "whole.db", "");
    std::ifstream in(whole, std::ios::binary);
    first_page.resize(4096);
    in.read(first_page.data(), 4096);
    fs::remove(whole);
  }
  fs::path over_zeros = app.dir() / "chosen" / "over-zeros.db";
  write_file(over_zeros, first_page + std::string(1 << 20, '\0'));
  std::string old_header = first_page;
  old_header[92] = static_cast<char>(old_header[24] ^ 0x55);
  fs::path old_over_zeros = app.dir() / "chosen" / "old-over-zeros.db";
  write_file(old_over_zeros, old_header + std::string(1 << 20, '\0'));

  struct Case {
    fs::path file;
    std::string error;  // the whole text, or its beginning when it ends in "…"
  };
  const std::string prefix = "Backup file failed validation: ";
  std::vector<Case> cases = {
      {empty, prefix + "the file is empty"},
      {text, prefix + "file is not a database"},
      {over_zeros, prefix + "file is not a database"},
      {old_over_zeros, prefix + "database disk image is malformed"},
      {damaged, prefix + "the integrity check failed: …"},
      {foreign, prefix + "it is not a Kalvix Lite database (it has no migration ledger)"},
      {foreign_ledger, prefix + "it is not a Kalvix Lite database (it has no migration ledger)"},
      {doctored_copy(app, "empty-ledger.db", "DELETE FROM schema_migrations"),
       prefix + "it is not a Kalvix Lite database (it has no migration ledger)"},
      {doctored_copy(app, "newer.db",
                     "INSERT INTO schema_migrations (version, description, success, checksum, "
                     "execution_time) VALUES (99990101000000, 'future', 1, zeroblob(48), 0)"),
       prefix +
           "it was made by a newer version of Kalvix Lite (migration 99990101000000 is unknown "
           "to this version)"},
      {doctored_copy(
           app, "changed.db",
           "UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = " + fourth),
       prefix + "its migration " + fourth +
           " does not match this version's (the checksum differs)"},
      {doctored_copy(app, "failed.db",
                     "UPDATE schema_migrations SET success = 0 WHERE version = " + last),
       prefix + "its migration " + last + " is recorded as failed"},
      // Its ledger says the first migration never ran, but its tables are there: running it
      // again at the next start would fail.
      {doctored_copy(app, "unapplied.db", "DELETE FROM schema_migrations WHERE version = 1"),
       prefix + "while executing migration 1: table patients already exists"},
      {doctored_copy(app, "missing-table.db", "DROP TABLE pharmacy_local_doctor_names"),
       prefix + "it lacks tables this program needs: pharmacy_local_doctor_names"},
  };
  for (const Case& c : cases) {
    std::string err =
        app.invoke_error("restore_database_backup", {{"backupPath", c.file.string()}});
    if (c.error.ends_with("…")) {
      std::string start = c.error.substr(0, c.error.size() - std::string("…").size());
      EXPECT_EQ(err.substr(0, start.size()), start) << c.file;
    } else {
      EXPECT_EQ(err, c.error) << c.file;
    }
  }

  // Nothing was swapped, recorded or left behind, and the installation works on.
  EXPECT_EQ(app.host().relaunch_count(), 0);
  EXPECT_FALSE(app.pool().closed());
  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Kept"}));
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM backup_runs").as_int(), 0);
  EXPECT_EQ(
      names_in(app.db_path().parent_path()),
      (std::vector<std::string>{"kalvix-lite.db", "kalvix-lite.db-shm", "kalvix-lite.db-wal"}));
  EXPECT_EQ(app.invoke("get_database_status")["connected"], true);
  // The chosen files themselves are untouched.
  EXPECT_EQ(fs::file_size(empty), 0u);
  EXPECT_EQ(db::Connection(foreign, {}).scalar("SELECT count(*) FROM sqlite_master").as_int(), 1);
}

// An older backup (a migration still to apply) restores, and is brought up to date at once.
TEST(Restore, OlderBackupIsBroughtUpToDate) {
  TestApp app;
  add_patient(app.pool(), "p1", "Older");
  const auto& list = db::embedded_migrations();
  fs::path older = doctored_copy(
      app, "older.db",
      "DROP TABLE pharmacy_local_doctor_names; DELETE FROM schema_migrations WHERE version = 28");
  ASSERT_EQ(list[26].version, 28);
  app.invoke("restore_database_backup", {{"backupPath", older.string()}});
  EXPECT_EQ(app.host().relaunch_count(), 1);
  auto restored = open_file(app.db_path());
  EXPECT_EQ(restored->scalar("SELECT count(*) FROM schema_migrations").as_int(),
            static_cast<std::int64_t>(list.size()));
  EXPECT_EQ(restored->scalar("SELECT count(*) FROM pharmacy_local_doctor_names").as_int(), 0);
  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Older"}));
}

TEST(Restore, PathWithANulCharacterIsRefusedNotCut) {
  TestApp app;
  std::string backup = app.invoke("run_database_backup")["path"];
  std::string with_nul = backup + std::string(1, '\0') + ".ignored";
  EXPECT_EQ(app.invoke_error("restore_database_backup", {{"backupPath", with_nul}}),
            "invalid args `backupPath` for command `restore_database_backup`: a path cannot "
            "contain a NUL character");
  EXPECT_EQ(app.host().relaunch_count(), 0);
  fs::path dest = app.dir() / "out.db";
  EXPECT_EQ(app.invoke_error("run_database_backup",
                             {{"destinationPath", dest.string() + std::string(1, '\0') + "x"}}),
            "invalid args `destinationPath` for command `run_database_backup`: a path cannot "
            "contain a NUL character");
  EXPECT_FALSE(fs::exists(dest));
}

// Runs with the working directory set to `dir` and puts the old one back after.
struct WorkingDirectory {
  fs::path before = fs::current_path();
  explicit WorkingDirectory(const fs::path& dir) {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~WorkingDirectory() { fs::current_path(before); }
};

// The paths a page may send that do not name a file by its full path: each would be written or
// read in whatever folder the program was started from, where the user never looks. "~" is the
// shell's: the system does not read it as the home folder, and neither does the program.
const std::vector<std::string> kNotFullPaths = {"backup.db",    "./backup.db", "~/backup.db",
                                                "../backup.db", " /backup.db", ""};

TEST(Backup, ADestinationThatIsNotAFullPathIsRefusedBeforeAnythingIsWritten) {
  TestApp app;
  fs::path started_in = app.dir() / "started here";
  WorkingDirectory cwd(started_in);
  for (const std::string& dest : kNotFullPaths) {
    EXPECT_EQ(app.invoke_error("run_database_backup", {{"destinationPath", dest}}),
              "The backup must be saved to a full path, starting with /.")
        << dest;
  }
  EXPECT_TRUE(fs::is_empty(started_in));
  EXPECT_FALSE(fs::exists(app.dir() / "backup.db"));
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM backup_runs").as_int(), 0);

  // A full path is written where it says; none given, the backups folder.
  fs::path full = app.dir() / "usb" / "backup.db";
  EXPECT_EQ(app.invoke("run_database_backup", {{"destinationPath", full.string()}})["path"],
            full.string());
  EXPECT_TRUE(fs::is_regular_file(full));
  EXPECT_EQ(app.invoke("run_database_backup", {{"destinationPath", nullptr}})["path"]
                .get<std::string>()
                .rfind((app.db_path().parent_path() / "backups" / "").string(), 0),
            0u);
  EXPECT_TRUE(fs::is_empty(started_in));
}

TEST(Restore, ABackupThatIsNotNamedByItsFullPathIsRefusedAndNothingChanges) {
  TestApp app;
  add_patient(app.pool(), "p1", "Before");
  fs::path started_in = app.dir() / "started here";
  // The very file each relative path would name, from the folder the program was started in.
  fs::path full = started_in / "backup.db";
  app.invoke("run_database_backup", {{"destinationPath", full.string()}});
  add_patient(app.pool(), "p2", "After");
  WorkingDirectory cwd(started_in);
  for (const std::string& path : kNotFullPaths) {
    EXPECT_EQ(app.invoke_error("restore_database_backup", {{"backupPath", path}}),
              "The backup file to restore must be named by its full path, starting with /.")
        << path;
  }
  EXPECT_EQ(app.host().relaunch_count(), 0);
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM patients").as_int(), 2);
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM backup_runs").as_int(), 1);

  EXPECT_EQ(app.invoke("restore_database_backup", {{"backupPath", full.string()}}), Json(nullptr));
  EXPECT_EQ(app.host().relaunch_count(), 1);
  EXPECT_EQ(patient_names(app.db_path()), (std::vector<std::string>{"Before"}));
}

// A database named by a relative path (KALVIX_DB_PATH=clinic.db): its backups are still
// answered and listed by their full paths, so that one chosen from the list restores.
TEST(Restore, BackupsBesideADatabaseNamedRelativelyAreListedByTheirFullPaths) {
  TempDir dir;
  WorkingDirectory cwd(dir.path());
  TestApp::Options opts;
  opts.db_path = "clinic.db";
  TestApp app(opts);
  add_patient(app.pool(), "p1", "Kept");
  Json made = app.invoke("run_database_backup");
  fs::path expected = fs::canonical(dir.path()) / "backups" / made["fileName"].get<std::string>();
  EXPECT_EQ(fs::canonical(made["path"].get<std::string>()), expected);
  EXPECT_TRUE(fs::path(made["path"].get<std::string>()).is_absolute()) << made["path"];
  Json list = app.invoke("list_database_backups");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["path"], made["path"]);
  add_patient(app.pool(), "p2", "Dropped");
  EXPECT_EQ(app.invoke("restore_database_backup", {{"backupPath", list[0]["path"]}}),
            Json(nullptr));
  EXPECT_EQ(patient_names(dir.path() / "clinic.db"), (std::vector<std::string>{"Kept"}));
}

// Backups made within the same second each get a name of their own.
TEST(Backup, SeveralInOneSecondAllSucceedWithDistinctNames) {
  TestApp app;
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) names.insert(app.invoke("run_database_backup")["fileName"]);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(app.invoke("list_database_backups").size(), 4u);
  for (const std::string& n : names) {
    EXPECT_TRUE(std::regex_match(n, std::regex(R"(kalvix-lite-\d{8}T\d{6}[+-]\d{4}(-\d+)?\.db)")))
        << n;
  }
  EXPECT_EQ(app.pool()
                .acquire()
                ->scalar("SELECT count(*) FROM backup_runs WHERE status = 'success'")
                .as_int(),
            4);
}

// What an interrupted backup or restore left behind is never listed and is removed at the next
// start; files of other names, and a temporary file still being written, stay.
TEST(Backup, LeftoversOfInterruptedRunsGoAtTheNextStart) {
  TempDir tmp;
  TestApp::Options opts;
  opts.db_path = tmp.path() / "site" / "kalvix-lite.db";
  fs::path dir = tmp.path() / "site";
  fs::path backups = dir / "backups";
  {
    TestApp first(opts);
    first.invoke("run_database_backup");
  }
  const std::vector<std::string> leftovers = {
      "kalvix-lite.db.part-0123456789abcdef",
      "kalvix-lite.db.part-0123456789abcdef-wal",
      "kalvix-lite.db.part-0123456789abcdef-shm",
      "kalvix-lite.pre-restore.db.part-fedcba9876543210",
  };
  for (const auto& n : leftovers) write_file(dir / n, "half");
  write_file(backups / "kalvix-lite-20261214T101010Z.db.part-00112233445566aa", "half");
  const std::vector<std::string> unrelated = {"notes.db.part-0123456789abcdef", "photo.part-1",
                                              "kalvix-lite.db.part-xyz"};
  for (const auto& n : unrelated) write_file(dir / n, "mine");
  // One still being written by a live writer.
  kalvix::support::AtomicFileWriter live(backups / "kalvix-lite-20261214T111111Z.db");
  // Places the user chose are cleared while they are listed as pending: there too only what no
  // writer holds goes, and a whole file of the chosen name stays.
  fs::path chosen = tmp.path() / "usb stick";
  write_file(chosen / "clinic.db.part-0123456789abcdef", "half");
  write_file(chosen / "clinic.db.part-0123456789abcdef-journal", "half");
  write_file(chosen / "clinic.db", "an earlier whole backup");
  kalvix::support::HeldFolder site(opts.db_path->parent_path());
  kalvix::support::PendingBackupTarget abandoned(site.fd(), *opts.db_path, chosen / "clinic.db");
  kalvix::support::PendingBackupTarget writing(site.fd(), *opts.db_path, chosen / "other.db");
  kalvix::support::AtomicFileWriter other(chosen / "other.db");

  TestApp second(opts);
  Json list = second.invoke("list_database_backups");
  ASSERT_EQ(list.size(), 1u);
  for (const auto& n : leftovers) EXPECT_FALSE(fs::exists(dir / n)) << n;
  EXPECT_FALSE(fs::exists(backups / "kalvix-lite-20261214T101010Z.db.part-00112233445566aa"));
  for (const auto& n : unrelated) EXPECT_TRUE(fs::exists(dir / n)) << n;
  EXPECT_TRUE(fs::exists(live.temp_path()));
  std::set<std::string> at_chosen;
  for (auto& e : fs::directory_iterator(chosen)) at_chosen.insert(e.path().filename().string());
  EXPECT_EQ(at_chosen, (std::set<std::string>{"clinic.db", other.temp_path().filename().string()}));
}

// Two programs on one file: while one restores a backup, the other keeps registering patients.
// Every registration answered "ok" is kept: those answered before the restore took the file are
// in the pre-restore copy, every later one in the restored file, none in neither.
TEST(Restore, AnotherProgramOnTheSameFileLosesNoAnsweredWrite) {
  using kalvix::sweeps::ServedProgram;
  using kalvix::sweeps::Transport;
  TempDir tmp;
  const fs::path db_path = tmp.path() / "kalvix-lite.db";
  ServedProgram restoring(KALVIX_LITE_BIN, db_path, tmp.path() / "restoring");
  ServedProgram writing(KALVIX_LITE_BIN, db_path, tmp.path() / "writing");
  auto save_patient = [](const Transport& send, const std::string& name) {
    return send("save_patient",
                Json{{"id", nullptr}, {"name", name}, {"phone", "9848012345"}}.dump());
  };
  Transport a = restoring.client();
  ASSERT_TRUE(save_patient(a, "In the backup").ok);
  auto made = a("run_database_backup", "{}");
  ASSERT_TRUE(made.ok) << made.body;
  const std::string backup = Json::parse(made.body)["path"];
  ASSERT_TRUE(save_patient(writing.client(), "Replaced by the restore").ok);

  std::atomic<bool> stop{false};
  std::mutex answered_mu;
  std::vector<std::string> answered;
  auto answered_count = [&] {
    std::lock_guard lock(answered_mu);
    return answered.size();
  };
  std::thread writer([&] {
    Transport b = writing.client();
    for (int i = 0; !stop; ++i) {
      std::string name = "Written by the other program " + std::to_string(i);
      if (save_patient(b, name).ok) {
        std::lock_guard lock(answered_mu);
        answered.push_back(name);
      }
    }
  });
  struct StopWriter {
    std::atomic<bool>& stop;
    std::thread& writer;
    ~StopWriter() {
      stop = true;
      if (writer.joinable()) writer.join();
    }
  } stop_writer{stop, writer};
  // The other program is writing before the restore begins.
  ASSERT_TRUE(kalvix::testing::eventually([&] { return answered_count() > 0; }))
      << "the other program wrote nothing";
  try {
    a("restore_database_backup", Json{{"backupPath", backup}}.dump());
  } catch (const std::exception&) {
    // The program may close the connection as it starts again.
  }
  // The restoring program starts again on the same port; the other goes on writing meanwhile
  // (within two minutes, on a busy machine too).
  bool back = false;
  for (int i = 0; i < 1200 && !back; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      back = restoring.client()("get_database_status", "{}").ok;
    } catch (const std::exception&) {
    }
  }
  ASSERT_TRUE(back) << "the restoring program did not start again";
  // ...and goes on writing once the restore is done: a write sent after one answered since then
  // (the second answered from now) is in the restored file.
  const std::size_t answered_by_then = answered_count();
  EXPECT_TRUE(kalvix::testing::eventually([&] { return answered_count() >= answered_by_then + 2; }))
      << "the other program wrote nothing after the restore";
  stop = true;
  writer.join();
  restoring.kill_now();
  writing.kill_now();

  std::vector<std::string> restored = patient_names(db_path);
  std::vector<std::string> before =
      patient_names(db_path.parent_path() / "kalvix-lite.pre-restore.db");
  auto has = [](const std::vector<std::string>& v, const std::string& n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  EXPECT_TRUE(has(restored, "In the backup"));
  EXPECT_FALSE(has(restored, "Replaced by the restore"));
  EXPECT_TRUE(has(before, "Replaced by the restore"));
  std::size_t after_restore = 0;
  for (std::size_t i = 0; i < answered.size(); ++i) {
    bool in_restored = has(restored, answered[i]);
    EXPECT_NE(in_restored, has(before, answered[i])) << answered[i];
    // Once one write is in the restored file, every later one is too.
    if (after_restore > 0) {
      EXPECT_TRUE(in_restored) << answered[i];
    }
    if (in_restored) ++after_restore;
  }
  EXPECT_GT(after_restore, 0u) << "no write answered after the restore";
  // No MRN was handed out twice: one drawn by the other program while the restore was
  // beginning is never drawn again after it.
  std::map<std::string, std::string> whose = patients_by_mrn(db_path);
  for (const auto& [mrn, name] :
       patients_by_mrn(db_path.parent_path() / "kalvix-lite.pre-restore.db")) {
    auto also = whose.find(mrn);
    if (also != whose.end()) EXPECT_EQ(also->second, name) << mrn;
  }
}

// An import that commits its rows in batches, while another program on the same file restores
// a backup between two of them: it stops there and says so, instead of answering "Imported
// 2000" with the rows before the restore gone with the replaced records and the rest written
// into the restored ones.
TEST(Restore, AnImportInBatchesStopsAtARestoreByAnotherProgram) {
  TestApp importer;
  add_patient(importer.pool(), "b1", "In the backup");
  const std::string backup = importer.invoke("run_database_backup")["path"];
  TestApp::Options same_file;
  same_file.db_path = importer.db_path();
  TestApp restorer(same_file);

  AfterCommit after;
  after.install(importer.pool());
  after.at = 2;  // after the second batch (200 rows or fewer each)
  std::string restore_error;
  std::int64_t imported_before = 0;
  after.fn = [&] {
    imported_before = open_file(importer.db_path())
                          ->scalar("SELECT count(*) FROM patients WHERE name LIKE 'Imported %'")
                          .as_int();
    kalvix::app::Answer a =
        restorer.answer("restore_database_backup", Json{{"backupPath", backup}}.dump());
    if (!a.ok) restore_error = a.body;
  };
  Json rows = Json::array();
  for (int i = 0; i < 2000; ++i) {
    rows.push_back({{"name", "Imported " + std::to_string(i)}, {"phone", "98480"}});
  }
  after.armed = true;
  const std::string answer = importer.invoke_error("import_patients_csv", {{"rows", rows}});
  ASSERT_GT(imported_before, 0);
  EXPECT_EQ(answer, fmt::format("A backup was restored into the database while the patients were "
                                "being imported, so the import stopped after {} of the file's "
                                "2000 rows: 0 of those patients are kept in the restored records, "
                                "the others are only in the pre-restore copy.",
                                imported_before));
  EXPECT_TRUE(after.ran);
  EXPECT_EQ(restore_error, "");
  EXPECT_EQ(restorer.host().relaunch_count(), 1);
  EXPECT_EQ(patient_names(importer.db_path()), (std::vector<std::string>{"In the backup"}));
  EXPECT_EQ(open_file(importer.db_path().parent_path() / "kalvix-lite.pre-restore.db")
                ->scalar("SELECT count(*) FROM patients WHERE name LIKE 'Imported %'")
                .as_int(),
            imported_before);
  // The importer goes on working in the restored records.
  EXPECT_EQ(
      importer.invoke("import_patients_csv",
                      {{"rows", Json::array({{{"name", "Next"}, {"phone", "1"}}})}})["imported"],
      1);
}

// While a restore holds the file, a write of another program that waits out its busy time is
// told a restore is running, not "database is locked"; so is a command of the restoring
// program itself, whose pool is closed for it.
TEST(Restore, AWriteRefusedDuringARestoreSaysSo) {
  TestApp app;
  add_patient(app.pool(), "b1", "In the backup");
  const std::string backup = app.invoke("run_database_backup")["path"];
  const fs::path staged = app.dir() / "staged.db";
  fs::copy_file(backup, staged);

  db::Pool::Settings quick;
  quick.connection.busy_timeout = std::chrono::milliseconds(200);
  auto other = db::Pool::open(app.db_path(), quick);
  std::string refused;
  db::restore_into_live(db::check_installation_files(app.db_path()), staged,
                        std::chrono::seconds(5), [&](db::Connection&) {
                          EXPECT_TRUE(db::restore_running(app.db_path()));
                          try {
                            add_patient(*other, "w1", "Written during the restore");
                          } catch (const db::DbError& e) {
                            refused = e.what();
                            EXPECT_TRUE(e.is_busy());
                          }
                          // A second restore of the same file at the same time is refused the same
                          // way.
                          try {
                            db::restore_into_live(db::check_installation_files(app.db_path()),
                                                  staged, std::chrono::seconds(1),
                                                  [](db::Connection&) {});
                            ADD_FAILURE() << "a second restore ran";
                          } catch (const db::DbError& e) {
                            EXPECT_EQ(std::string(e.what()), db::kRestoreRunningText);
                          }
                        });
  EXPECT_EQ(refused,
            "A backup is being restored into the database. Try again once the restore has "
            "finished.");
  EXPECT_FALSE(db::restore_running(app.db_path()));
  EXPECT_FALSE(fs::exists(app.db_path().string() + ".restoring"));
  // Afterwards the same write goes through, and a busy database is told as before.
  add_patient(*other, "w2", "Written after the restore");
  {
    auto holder = other->acquire();
    db::Transaction tx(*holder);
    try {
      add_patient(*other, "w3", "Behind an ordinary writer");
      ADD_FAILURE() << "written beside a held write lock";
    } catch (const db::DbError& e) {
      EXPECT_EQ(std::string(e.what()), "database is locked");
    }
  }
  EXPECT_EQ(patient_names(app.db_path()),
            (std::vector<std::string>{"In the backup", "Written after the restore"}));

  // The restoring program's own commands, once its pool is closed for the restore.
  app.pool().close(db::kRestoreRunningText);
  EXPECT_EQ(app.invoke_error("get_patient", {{"patientId", "b1"}}), db::kRestoreRunningText);
}

TEST(DesktopPath, FoundOrExplained) {
  TestApp app;
  TempDir home;
  app.host().set_home_dir(home.path());
  // A missing Desktop folder is created so the pre-update backup has a place.
  EXPECT_EQ(app.invoke("get_desktop_path"), (home.path() / "Desktop").string());
  EXPECT_TRUE(fs::is_directory(home.path() / "Desktop"));
  EXPECT_EQ(app.invoke("get_desktop_path"), (home.path() / "Desktop").string());
  // A file where the folder should be is not replaced.
  TempDir other;
  std::ofstream(other.path() / "Desktop") << "not a folder";
  app.host().set_home_dir(other.path());
  EXPECT_EQ(app.invoke_error("get_desktop_path"), "The Desktop folder could not be found.");

  app.host().set_home_dir(std::nullopt);
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("HOME");
  EXPECT_EQ(app.invoke_error("get_desktop_path"), "Unable to determine the user home directory.");
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace

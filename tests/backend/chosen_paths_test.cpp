// Files the user chose to save to (a backup, a CSV export): never the installation's own
// database, however the path names it, and never a file already there unless the user said so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "app/chosen_file.h"
#include "db/database.h"
#include "support/backup_files.h"
#include "support/same_file.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace fs = std::filesystem;
namespace db = kalvix::db;

namespace {

const std::string kDatabase =
    "That file is Kalvix Lite's own database, which holds every record. Choose another name or "
    "folder.";
const std::string kCompanion =
    "That file is part of Kalvix Lite's own database. Choose another name or folder.";
const std::string kPreRestore =
    "That name is kept for the copy of the database made before a restore. Choose another name "
    "or folder.";

std::string export_taken(const std::string& name) {
  return "A file named " + name +
         " already exists and was left as it is. Choose another name, or confirm that it should "
         "be replaced.";
}
std::string backup_taken(const std::string& name) {
  return "A file named " + name +
         " already exists. A backup never replaces a file: choose another name.";
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// What a name holds: nothing, or one file (by device and inode, which a rename over the name
// changes) and, for a plain file, its bytes.
struct Held {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string bytes;
  bool operator==(const Held&) const = default;
};

Held held_at(const fs::path& p, bool with_bytes) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, with_bytes && S_ISREG(st.st_mode) ? read_file(p) : ""};
}

// The patients a fresh connection finds in the database file, as another program would.
std::int64_t patients_in(const fs::path& db_path) {
  db::Connection::Options opts;
  opts.create = false;
  db::Connection conn(db_path, opts);
  EXPECT_EQ(conn.scalar("PRAGMA quick_check").as_text(), "ok");
  return conn.scalar("SELECT count(*) FROM patients").as_int();
}

std::vector<std::string> partial_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().find(".part-") != std::string::npos) {
      out.push_back(e.path().string());
    }
  }
  return out;
}

void add_patient(TestApp& app, int n = 0) {
  app.invoke("save_patient", {{"id", nullptr},
                              {"name", "Patient " + std::to_string(n)},
                              {"legalName", nullptr},
                              {"phone", "984001000" + std::to_string(n)},
                              {"abhaId", nullptr},
                              {"age", 30},
                              {"sex", "F"},
                              {"address", nullptr}});
}

enum class Way { ExportTyped, ExportTypedReplacing, ExportFromDialog, Backup };

std::string way_name(Way w) {
  switch (w) {
    case Way::ExportTyped:
      return "export to a typed path";
    case Way::ExportTypedReplacing:
      return "export to a typed path, replacing";
    case Way::ExportFromDialog:
      return "export to the dialog's answer";
    case Way::Backup:
      return "backup";
  }
  return "";
}

// Saves to `target` one way; the answer, or the refusal as {"error": text}.
Json save(TestApp& app, Way way, const fs::path& target) {
  Json args = {{"moduleName", "reception"}, {"datasetId", "patients"}};
  std::string command = "export_module_dataset";
  switch (way) {
    case Way::ExportTyped:
      args["destinationPath"] = target.string();
      break;
    case Way::ExportTypedReplacing:
      args["destinationPath"] = target.string();
      args["replaceExisting"] = true;
      break;
    case Way::ExportFromDialog:
      app.host().queue_save_answer(target.string());
      break;
    case Way::Backup:
      command = "run_database_backup";
      // Said or not, a backup never replaces a file.
      args = {{"destinationPath", target.string()}, {"replaceExisting", true}};
      break;
  }
  kalvix::app::Answer answer = app.answer(command, args.dump());
  if (!answer.ok) return {{"error", answer.body}};
  return Json::parse(answer.body);
}

const std::vector<Way> kWays = {Way::ExportTyped, Way::ExportTypedReplacing, Way::ExportFromDialog,
                                Way::Backup};

// Every way of naming the database or a file that belongs to it is refused with a sentence,
// for every way of saving, and nothing is written: the file at the name is the same file with
// the same bytes, no temporary file is left, and the database opens with its records.
TEST(ChosenPaths, TheDatabaseItsCompanionsAndThePreRestoreCopyAreNeverWritten) {
  TestApp app;
  for (int i = 0; i < 3; ++i) add_patient(app, i);
  const fs::path db_path = app.db_path();
  const fs::path data = db_path.parent_path();
  const fs::path pre_restore = kalvix::support::pre_restore_path_of(db_path);
  write_file(pre_restore, "the records as they were before the last restore");
  const fs::path elsewhere = app.dir() / "elsewhere";
  fs::create_directories(elsewhere / "deeper");
  fs::create_symlink(db_path, elsewhere / "clinic.csv");
  fs::create_symlink(data, elsewhere / "data folder");
  fs::create_symlink(fs::path(db_path.string() + "-journal"), elsewhere / "not yet.csv");
  fs::create_symlink("../../data/kalvix-lite.db-wal", elsewhere / "deeper" / "relative.csv");
  fs::create_hard_link(db_path, elsewhere / "hard link.db");
  ASSERT_TRUE(fs::exists(db_path.string() + "-wal"));
  ASSERT_TRUE(fs::exists(db_path.string() + "-shm"));
  ASSERT_FALSE(fs::exists(db_path.string() + "-journal"));

  struct Case {
    std::string what;
    fs::path target;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"the database", db_path, kDatabase},
      {"its write-ahead log", db_path.string() + "-wal", kCompanion},
      {"its shared memory", db_path.string() + "-shm", kCompanion},
      {"its journal, not there in WAL mode", db_path.string() + "-journal", kCompanion},
      {"the pre-restore copy", pre_restore, kPreRestore},
      {"a link to the database", elsewhere / "clinic.csv", kDatabase},
      {"a path through '..'", data / "backups" / ".." / "kalvix-lite.db", kDatabase},
      {"'..' past a linked folder", elsewhere / "data folder" / ".." / "data" / "kalvix-lite.db",
       kDatabase},
      {"a linked folder", elsewhere / "data folder" / "kalvix-lite.db-shm", kCompanion},
      {"a hard link to the database", elsewhere / "hard link.db", kDatabase},
      {"a link to the journal not made yet", elsewhere / "not yet.csv", kCompanion},
      {"a relative link to the log", elsewhere / "deeper" / "relative.csv", kCompanion},
      {"the pre-restore copy by another name",
       elsewhere / "data folder" / "kalvix-lite.pre-restore.db", kPreRestore},
  };
  fs::create_directories(data / "backups");
  for (const Case& c : cases) {
    for (Way way : kWays) {
      SCOPED_TRACE(c.what + ", " + way_name(way));
      const bool static_file = c.target == pre_restore;
      // The live files change under SQLite's own hand; only their identity is compared.
      std::vector<std::pair<fs::path, Held>> before;
      for (const fs::path& p :
           {db_path, fs::path(db_path.string() + "-wal"), fs::path(db_path.string() + "-shm"),
            fs::path(db_path.string() + "-journal"), pre_restore, c.target}) {
        before.emplace_back(p, held_at(p, p == pre_restore || static_file));
      }
      EXPECT_EQ(save(app, way, c.target), (Json{{"error", c.refusal}}));
      for (const auto& [p, held] : before) EXPECT_EQ(held_at(p, held.bytes.size() > 0), held) << p;
      EXPECT_EQ(partial_files_in(data), std::vector<std::string>{});
      EXPECT_EQ(partial_files_in(elsewhere), std::vector<std::string>{});
      EXPECT_EQ(patients_in(db_path), 3);
    }
  }
  EXPECT_EQ(read_file(pre_restore), "the records as they were before the last restore");
  // Nothing was recorded as a backup: no backup was begun.
  EXPECT_EQ(app.pool().acquire()->scalar("SELECT count(*) FROM backup_runs").as_int(), 0);
  // The program goes on with its records.
  EXPECT_EQ(app.invoke("list_patients", {{"search", nullptr}}).size(), 3u);
}

// A file already at the chosen name: an export replaces it whole only when told to (the typed
// path with replaceExisting, the dialog that asked before answering), else refuses and leaves
// it; a backup never replaces one. A new name is written.
TEST(ChosenPaths, AFileAlreadyThereIsReplacedOnlyWhenTheUserSaidSo) {
  TestApp app;
  add_patient(app);
  const fs::path dir = app.dir() / "chosen";
  const std::string old_text = "an earlier file, longer than the header line of the export\n";
  struct Case {
    Way way;
    bool replaced;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {Way::ExportTyped, false, export_taken("taken.csv")},
      {Way::ExportTypedReplacing, true, ""},
      {Way::ExportFromDialog, true, ""},
      {Way::Backup, false, backup_taken("taken.csv")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(way_name(c.way));
    const fs::path taken = dir / "taken.csv";
    write_file(taken, old_text);
    const Held before = held_at(taken, true);
    Json answer = save(app, c.way, taken);
    if (c.replaced) {
      ASSERT_FALSE(answer.contains("error")) << answer;
      EXPECT_EQ(answer["path"], taken.string());
      EXPECT_EQ(read_file(taken).rfind("id,", 0), 0u) << read_file(taken);
    } else {
      EXPECT_EQ(answer, (Json{{"error", c.refusal}}));
      EXPECT_EQ(held_at(taken, true), before);
    }
    EXPECT_EQ(partial_files_in(dir), std::vector<std::string>{});

    // A name not taken is written every way.
    const fs::path fresh = dir / ("new " + way_name(c.way) + ".csv");
    answer = save(app, c.way, fresh);
    ASSERT_FALSE(answer.contains("error")) << answer;
    EXPECT_EQ(answer["path"], fresh.string());
    EXPECT_TRUE(fs::is_regular_file(fresh));
    fs::remove(taken);
  }

  // A link at the name is replaced as a name, never written through: the file it points to
  // keeps its bytes.
  const fs::path kept = dir / "kept.csv";
  write_file(kept, old_text);
  fs::create_symlink(kept, dir / "link.csv");
  EXPECT_EQ(save(app, Way::ExportTyped, dir / "link.csv"),
            (Json{{"error", export_taken("link.csv")}}));
  EXPECT_EQ(save(app, Way::Backup, dir / "link.csv"), (Json{{"error", backup_taken("link.csv")}}));
  EXPECT_FALSE(save(app, Way::ExportTypedReplacing, dir / "link.csv").contains("error"));
  EXPECT_FALSE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(read_file(kept), old_text);

  // A folder at the name is said to be one.
  fs::create_directories(dir / "folder.csv");
  EXPECT_EQ(save(app, Way::ExportTypedReplacing, dir / "folder.csv"),
            (Json{{"error", "folder.csv is a folder. Choose a name for the file."}}));
  EXPECT_EQ(save(app, Way::Backup, dir / "folder.csv"),
            (Json{{"error", "folder.csv is a folder. Choose a name for the backup file."}}));
  const std::string slash = (dir / "folder.csv").string() + "/";
  EXPECT_EQ(save(app, Way::ExportTyped, slash),
            (Json{{"error", slash + " is a folder. Choose a name for the file."}}));
  EXPECT_TRUE(fs::is_empty(dir / "folder.csv"));
  EXPECT_EQ(patients_in(app.db_path()), 1);
}

// A database opened through a link: SQLite keeps its write-ahead log and shared memory beside
// the file the link leads to. Those real companions, and the file itself, are refused every way,
// as are the names beside the link, and the saves acknowledged before stay in the database.
TEST(ChosenPaths, ADatabaseOpenedThroughALinkKeepsItsRealCompanions) {
  TempDir tmp;
  const fs::path real = tmp.path() / "real" / "clinic.db";
  {
    TestApp::Options first;
    first.db_path = real;
    TestApp made(first);
  }
  const fs::path link = tmp.path() / "data" / "kalvix-lite.db";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  TestApp::Options opts;
  opts.db_path = link;
  TestApp app(opts);
  for (int i = 0; i < 5; ++i) add_patient(app, i);
  ASSERT_TRUE(fs::is_symlink(link));
  ASSERT_TRUE(fs::exists(real.string() + "-wal"));
  ASSERT_TRUE(fs::exists(real.string() + "-shm"));
  ASSERT_FALSE(fs::exists(link.string() + "-wal"));

  struct Case {
    fs::path target;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {real, kDatabase},
      {real.string() + "-wal", kCompanion},
      {real.string() + "-shm", kCompanion},
      {real.string() + "-journal", kCompanion},
      {link, kDatabase},
      {link.string() + "-wal", kCompanion},
  };
  for (const Case& c : cases) {
    for (Way way : kWays) {
      SCOPED_TRACE(c.target.string() + ", " + way_name(way));
      std::vector<std::pair<fs::path, Held>> before;
      for (const fs::path& p : {real, fs::path(real.string() + "-wal"),
                                fs::path(real.string() + "-shm"), link, c.target}) {
        before.emplace_back(p, held_at(p, false));
      }
      EXPECT_EQ(save(app, way, c.target), (Json{{"error", c.refusal}}));
      for (const auto& [p, held] : before) EXPECT_EQ(held_at(p, false), held) << p;
      EXPECT_EQ(partial_files_in(real.parent_path()), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(patients_in(real), 5);
  add_patient(app, 5);
  EXPECT_EQ(patients_in(link), 6);
}

// A link on the way to the chosen folder, switched by another program between another folder
// and the database's own, over and over while exports (told to replace) and backups are saved
// through it: each save lands in the other folder or is refused, and the database file stays the
// database with every record.
TEST(ChosenPaths, AFolderLinkSwitchedDuringTheSaveNeverLeadsItOverTheDatabase) {
  TestApp app;
  constexpr int kPatients = 12;
  for (int i = 0; i < kPatients; ++i) add_patient(app, i);
  const fs::path db_path = app.db_path();
  const fs::path data = db_path.parent_path();
  const fs::path other = app.dir() / "other";
  fs::create_directories(other);
  const fs::path link = app.dir() / "switching";
  const fs::path next = app.dir() / "switching.next";
  fs::create_symlink(other, link);

  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (bool to_data = true; !stop; to_data = !to_data) {
      ::unlink(next.c_str());
      if (::symlink((to_data ? data : other).c_str(), next.c_str()) == 0) {
        ::rename(next.c_str(), link.c_str());
      }
    }
  });

  int saved = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string name = i % 2 ? "kalvix-lite.db" : "kalvix-lite.db-wal";
    // An empty file there, which a backup fills.
    std::ofstream(other / name, std::ios::trunc).close();
    Json exported = save(app, Way::ExportTypedReplacing, link / name);
    std::ofstream(other / name, std::ios::trunc).close();
    Json backed_up = save(app, Way::Backup, link / name);
    saved += !exported.contains("error") + !backed_up.contains("error");
  }
  stop = true;
  switcher.join();

  EXPECT_GT(saved, 0);
  EXPECT_EQ(read_file(db_path).substr(0, 15), "SQLite format 3");
  {
    db::Connection::Options opts;
    opts.create = false;
    db::Connection conn(db_path, opts);
    EXPECT_EQ(conn.scalar("PRAGMA integrity_check").as_text(), "ok");
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM patients").as_int(), kPatients);
  }
  EXPECT_EQ(partial_files_in(data), std::vector<std::string>{});
  EXPECT_EQ(partial_files_in(other), std::vector<std::string>{});
  add_patient(app, kPatients);
  EXPECT_EQ(app.invoke("list_patients", {{"search", nullptr}}).size(),
            static_cast<std::size_t>(kPatients + 1));
}

// The program's other names beside the database, each refused every way as the database's own
// files are, whether it exists yet or not: the list of backups being written, the lock of a
// running restore, the backups folder before the first backup, and a folder that a backup would
// make at one of those names. Nothing is made there, and backups and their list go on.
TEST(ChosenPaths, TheProgramsOtherNamesBesideTheDatabaseAreRefused) {
  TestApp app;
  add_patient(app);
  const fs::path db_path = app.db_path();
  const fs::path data = db_path.parent_path();
  const fs::path pending = db_path.string() + ".pending-backups";
  const fs::path restoring = db_path.string() + ".restoring";
  const fs::path backups = data / "backups";
  ASSERT_FALSE(fs::exists(backups));
  const std::vector<fs::path> cases = {
      pending,
      restoring,
      backups,
      restoring / "clinic.db",
      db_path.string() + "-journal/x.db",
      app.dir() / "elsewhere" / ".." / "data" / "backups",
  };
  for (const fs::path& target : cases) {
    for (Way way : kWays) {
      SCOPED_TRACE(target.string() + ", " + way_name(way));
      EXPECT_EQ(save(app, way, target), (Json{{"error", kCompanion}}));
      for (const fs::path& p :
           {pending, restoring, backups, fs::path(db_path.string() + "-journal")}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
      }
      EXPECT_EQ(partial_files_in(data), std::vector<std::string>{});
    }
  }
  // With the backups folder made by a backup, it is still no place for a file.
  Json backup = app.invoke("run_database_backup");
  EXPECT_EQ(fs::path(backup["path"].get<std::string>()).parent_path(), backups);
  for (Way way : kWays) {
    SCOPED_TRACE(way_name(way));
    EXPECT_EQ(save(app, way, backups), (Json{{"error", kCompanion}}));
  }
  EXPECT_EQ(app.invoke("list_database_backups").size(), 1u);
  EXPECT_EQ(patients_in(db_path), 1);
}

// Two names for one file, and names for two files, as the refusals compare them.
TEST(ChosenPaths, SameFileFollowsLinksDotsAndHardLinks) {
  using kalvix::support::same_file;
  TempDir tmp;
  const fs::path a = tmp.path() / "dir" / "a.db";
  write_file(a, "a");
  write_file(tmp.path() / "dir" / "b.db", "b");
  fs::create_hard_link(a, tmp.path() / "hard.db");
  fs::create_symlink(tmp.path() / "dir", tmp.path() / "linked");
  fs::create_symlink("a.db", tmp.path() / "dir" / "rel.db");
  fs::create_symlink(tmp.path() / "dir" / "later.db", tmp.path() / "dangling.db");
  fs::create_symlink(tmp.path() / "loop1", tmp.path() / "loop2");
  fs::create_symlink(tmp.path() / "loop2", tmp.path() / "loop1");
  EXPECT_TRUE(same_file(a, tmp.path() / "hard.db"));
  EXPECT_TRUE(same_file(a, tmp.path() / "linked" / "a.db"));
  EXPECT_TRUE(same_file(a, tmp.path() / "linked" / ".." / "dir" / "." / "rel.db"));
  EXPECT_TRUE(same_file(tmp.path() / "dangling.db", tmp.path() / "linked" / "later.db"));
  EXPECT_TRUE(
      same_file(tmp.path() / "dir" / "no" / ".." / "later.db", tmp.path() / "dir" / "later.db"));
  EXPECT_FALSE(same_file(a, tmp.path() / "dir" / "b.db"));
  EXPECT_FALSE(same_file(a, tmp.path() / "dir" / "later.db"));
  EXPECT_FALSE(same_file(tmp.path() / "loop1", a));
}

// The program's other names beside the file a linked database path leads to are refused as
// those beside the link are, every way: a program started with the file's own path keeps its
// pre-restore copy, its list of backups being written, its restore's lock and its backups
// there. Nothing there is replaced or made.
TEST(ChosenPaths, TheProgramsOwnNamesBesideTheRealFileOfALinkedDatabaseAreRefused) {
  TempDir tmp;
  const fs::path real = tmp.path() / "real" / "clinic.db";
  {
    TestApp::Options first;
    first.db_path = real;
    TestApp made(first);
  }
  const fs::path link = tmp.path() / "data" / "kalvix-lite.db";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  TestApp::Options opts;
  opts.db_path = link;
  TestApp app(opts);
  add_patient(app);
  const fs::path real_dir = real.parent_path();
  const fs::path real_pre_restore = real_dir / "clinic.pre-restore.db";
  write_file(real_pre_restore, "the records as they were before the last restore");

  struct Case {
    std::string what;
    fs::path target;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"the real file's pre-restore copy, there", real_pre_restore, kPreRestore},
      {"the real file's list of backups being written", real.string() + ".pending-backups",
       kCompanion},
      {"the real file's restore lock", real.string() + ".restoring", kCompanion},
      {"a file in a folder at the restore lock's name", real.string() + ".restoring/x.db",
       kCompanion},
      {"the real file's backups folder", real_dir / "backups", kCompanion},
      {"the link's pre-restore copy", tmp.path() / "data" / "kalvix-lite.pre-restore.db",
       kPreRestore},
      {"the link's backups folder", tmp.path() / "data" / "backups", kCompanion},
  };
  for (const Case& c : cases) {
    for (Way way : kWays) {
      SCOPED_TRACE(c.what + ", " + way_name(way));
      const Held before = held_at(real_pre_restore, true);
      EXPECT_EQ(save(app, way, c.target), (Json{{"error", c.refusal}}));
      EXPECT_EQ(held_at(real_pre_restore, true), before);
      for (const fs::path& p : {fs::path(real.string() + ".pending-backups"),
                                fs::path(real.string() + ".restoring"), real_dir / "backups"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
      }
      EXPECT_EQ(partial_files_in(real_dir), std::vector<std::string>{});
      EXPECT_EQ(partial_files_in(tmp.path() / "data"), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(read_file(real_pre_restore), "the records as they were before the last restore");
  EXPECT_EQ(patients_in(real), 1);
}

mode_t current_umask() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A folder every user may write, without the sticky bit: a shared folder as clinics have them.
fs::path shared_folder(const fs::path& p) {
  fs::create_directories(p);
  ::chmod(p.c_str(), 0777);
  return p;
}

// Another program with write access to the chosen folder. It waits for each temporary
// "….part-…" file to appear and at once renames something of its own over it: a link to a path
// of its own, or a file of its own. A child process that, after fork(), makes only system calls.
class Swapper {
 public:
  enum class With { Link, File };
  struct Counts {
    int swaps = 0;       // temporary names taken over
    int not_owners = 0;  // temporary files seen readable by others than their owner
  };

  Swapper(const fs::path& dir, const fs::path& bait, With with) : dir_(dir), bait_(bait) {
    counts_ = static_cast<Counts*>(
        ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      run(with, ready[1]);
    }
    ::close(ready[1]);
    char c;
    // Watching before the first save starts.
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
  }
  ~Swapper() { stop(); }

  Counts stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      result_ = *counts_;
      ::munmap(counts_, sizeof(Counts));
    }
    return result_;
  }

 private:
  [[noreturn]] void run(With with, int ready) {
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const bool notified = watch >= 0 && ::inotify_add_watch(watch, dir_.c_str(), IN_CREATE) >= 0;
    (void)!::write(ready, "r", 1);
    alignas(struct inotify_event) char buf[8192];
    for (;;) {
      ssize_t n;
      if (notified) {
        n = ::read(watch, buf, sizeof buf);
      } else {
        // Without inotify: the folder's entries, read again and again.
        ::lseek(dir, 0, SEEK_SET);
        n = ::syscall(SYS_getdents64, dir, buf, sizeof buf);
      }
      for (ssize_t at = 0; at < n;) {
        const char* name;
        if (notified) {
          const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
          name = ev->name;
          at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
        } else {
          // struct linux_dirent64: inode, offset, record length, type, name.
          unsigned short len;
          std::memcpy(&len, buf + at + 16, sizeof len);
          name = buf + at + 19;
          at += len;
        }
        if (!std::strstr(name, ".part-")) continue;
        struct stat st {};
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            std::strstr(name, "attacker")) {
          continue;
        }
        if (st.st_mode & 077) ++counts_->not_owners;
        if (with == With::Link) {
          if (::symlinkat(bait_.c_str(), dir, "attacker-swap") != 0) continue;
        } else {
          int f = ::openat(dir, "attacker-swap", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
          if (f < 0) continue;
          (void)!::write(f, "attacker", 8);
          ::close(f);
        }
        if (::renameat(dir, "attacker-swap", dir, name) == 0) ++counts_->swaps;
      }
    }
  }

  fs::path dir_;
  fs::path bait_;
  pid_t pid_ = -1;
  Counts* counts_ = nullptr;
  Counts result_;
};

// Backups and exports (told to replace) saved into a shared folder while another program takes
// every temporary file's name over as soon as it appears. No copy is written anywhere but the
// file the program holds (the other program's path stays absent, its file keeps its bytes);
// each save is either refused with its sentence or reported saved with the program's own whole
// file in place (a backup readable by its owner alone); the temporary file is never readable
// by others; and the database keeps every record.
TEST(ChosenPaths, AnotherProgramTakingTheTemporaryNameGetsNothingAndNothingFalseIsSaved) {
  TestApp app;
  constexpr int kPatients = 40;
  for (int i = 0; i < kPatients; ++i) add_patient(app, i);
  const mode_t export_mode = 0644 & ~current_umask();
  const std::string backup_refusal =
      "The backup was not written into the chosen folder. Try again.";
  const std::string export_refusal =
      "The export was not written into the chosen folder. Try again.";

  // Unhindered, a backup in a shared folder stays its owner's, and an export gets the usual
  // mode.
  const fs::path plain = shared_folder(app.dir() / "plain");
  ASSERT_FALSE(save(app, Way::Backup, plain / "backup.db").contains("error"));
  ASSERT_FALSE(save(app, Way::ExportTypedReplacing, plain / "patients.csv").contains("error"));
  struct stat st {};
  ASSERT_EQ(::stat((plain / "backup.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((plain / "patients.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, export_mode);

  for (Swapper::With with : {Swapper::With::Link, Swapper::With::File}) {
    const std::string kind = with == Swapper::With::Link ? "a link" : "a file";
    SCOPED_TRACE("the other program puts " + kind);
    const fs::path dir = shared_folder(app.dir() / ("shared " + kind));
    const fs::path theirs = app.dir() / ("theirs " + kind);
    fs::create_directories(theirs);
    const fs::path bait = theirs / "copy.db";
    std::set<fs::path> saved;
    int refused_backups = 0, refused_exports = 0;
    Swapper swapper(dir, bait, with);
    for (int i = 0; i < 8; ++i) {
      for (Way way : {Way::Backup, Way::ExportTypedReplacing}) {
        const bool backup = way == Way::Backup;
        const fs::path target = dir / ((backup ? "backup-" : "patients-") + std::to_string(i) +
                                       (backup ? ".db" : ".csv"));
        // An earlier export at the name, which the user said may be replaced.
        if (!backup) write_file(target, "an earlier export\n");
        Json answer = save(app, way, target);
        SCOPED_TRACE(way_name(way) + " " + std::to_string(i) + ": " + answer.dump());
        if (answer.contains("error")) {
          EXPECT_EQ(answer["error"], backup ? backup_refusal : export_refusal);
          (backup ? refused_backups : refused_exports)++;
          continue;
        }
        ASSERT_EQ(answer["path"], target.string());
        // Reported saved: the program's own file is at the name, whole.
        struct stat at {};
        ASSERT_EQ(::lstat(target.c_str(), &at), 0);
        ASSERT_TRUE(S_ISREG(at.st_mode));
        EXPECT_EQ(at.st_uid, ::geteuid());
        if (backup) {
          EXPECT_EQ(at.st_mode & 07777, 0600u);
          EXPECT_EQ(patients_in(target), kPatients);
        } else {
          EXPECT_EQ(at.st_mode & 07777, export_mode);
          const std::string csv = read_file(target);
          EXPECT_EQ(csv.rfind("id,", 0), 0u);
          EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kPatients + 1);
        }
        saved.insert(target);
      }
    }
    const Swapper::Counts counts = swapper.stop();
    // The attack was made, and made the saves it reached refuse.
    EXPECT_GT(counts.swaps, 0);
    EXPECT_GT(refused_backups + refused_exports, 0);
    EXPECT_EQ(counts.not_owners, 0);
    // No copy anywhere but in the files reported saved: the other program's path was never
    // written, and what it left in the folder is its own.
    EXPECT_FALSE(fs::exists(fs::symlink_status(bait)));
    for (const auto& e : fs::directory_iterator(dir)) {
      if (saved.count(e.path())) continue;
      SCOPED_TRACE(e.path().string());
      if (fs::is_symlink(e.symlink_status())) {
        EXPECT_EQ(fs::read_symlink(e.path()), bait);
      } else {
        // Its own file, or an earlier export left where a save was refused.
        const std::string bytes = read_file(e.path());
        EXPECT_TRUE(bytes == "attacker" || bytes == "an earlier export\n") << bytes;
      }
    }
  }
  // The database keeps every record and goes on.
  EXPECT_EQ(patients_in(app.db_path()), kPatients);
  add_patient(app, kPatients);
  EXPECT_EQ(app.invoke("list_patients", {{"search", nullptr}}).size(),
            static_cast<std::size_t>(kPatients + 1));
}

// A file the window's toolkit writes itself (a download, a print to a file) is written in a
// folder of the program's own that only its user can write, never at a name in the chosen
// folder, and taken into the file held there only when it holds something: a toolkit that
// wrote nothing, an empty file or a link is refused with the sentence, and nothing is put in
// place. A file taken is in place with the usual mode; its folder goes.
TEST(ChosenPaths, AFileTheToolkitWritesIsTakenFromTheProgramsOwnFolderOnlyWhenItHoldsSomething) {
  TestApp app;
  const std::string refusal = "The file was not written into the chosen folder. Try again.";
  const fs::path dir = shared_folder(app.dir() / "Downloads");
  const fs::path elsewhere = app.dir() / "elsewhere.csv";
  write_file(elsewhere, "someone else's bytes\n");
  struct Case {
    std::string what;
    std::function<void(const fs::path& written)> toolkit;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"nothing written", [](const fs::path&) {}, false},
      {"an empty file", [](const fs::path& p) { write_file(p, ""); }, false},
      {"a link to another file", [&](const fs::path& p) { fs::create_symlink(elsewhere, p); },
       false},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, false},
      {"the page's bytes", [](const fs::path& p) { write_file(p, "Date,Sl. No.\n"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / "register.csv";
    fs::remove(target);
    fs::path written, written_dir;
    {
      kalvix::app::ChosenFile file(app.db_path(), target, kalvix::app::dialog_file_rules(target));
      file.begin();
      written = file.toolkit_path();
      written_dir = written.parent_path();
      EXPECT_NE(fs::canonical(written_dir), fs::canonical(dir));
      struct stat st {};
      ASSERT_EQ(::stat(written_dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, ::geteuid());
      c.toolkit(written);
      if (c.taken) {
        file.commit_written_elsewhere();
        EXPECT_EQ(read_file(target), "Date,Sl. No.\n");
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644 & ~current_umask());
      } else {
        try {
          file.commit_written_elsewhere();
          ADD_FAILURE() << "taken";
        } catch (const kalvix::support::FileError& e) {
          EXPECT_EQ(std::string(e.what()), refusal);
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(written_dir)));
    EXPECT_EQ(partial_files_in(dir), std::vector<std::string>{});
  }
  EXPECT_EQ(read_file(elsewhere), "someone else's bytes\n");

  // The page's bytes written, but another program renamed a link over the temporary name in
  // the chosen folder meanwhile: refused, and its link's path stays unwritten.
  const fs::path target = dir / "swapped.csv";
  kalvix::app::ChosenFile file(app.db_path(), target, kalvix::app::dialog_file_rules(target));
  file.begin();
  write_file(file.toolkit_path(), "Date,Sl. No.\n");
  const fs::path bait = app.dir() / "theirs.csv";
  fs::create_symlink(bait, dir / "swap");
  fs::rename(dir / "swap", file.writer().temp_path());
  try {
    file.commit_written_elsewhere();
    ADD_FAILURE() << "taken";
  } catch (const kalvix::support::FileError& e) {
    EXPECT_EQ(std::string(e.what()), refusal);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(bait)));
}

}  // namespace

// Files read by a name a person chose, or found in a folder others may write: opened once without
// waiting, taken only when that descriptor is a plain file, read from it up to the size it had.
// Whatever else is at the name (a pipe, a link to a device, a folder, a socket), put there before
// or during the read, is refused at once; a start never waits on one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "app/chosen_file.h"
#include "db/database.h"
#include "eventually.h"
#include "served_program.h"
#include "support/backup_files.h"
#include "support/files.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace fs = std::filesystem;
namespace db = kalvix::db;
namespace support = kalvix::support;

namespace {

void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A folder every user may write, without the sticky bit: a shared folder as clinics have them.
fs::path shared_folder(const fs::path& p) {
  fs::create_directories(p);
  ::chmod(p.c_str(), 0777);
  return p;
}

// The bytes of the plain files directly in `dir`.
std::uintmax_t bytes_in(const fs::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file(ec)) total += e.file_size(ec);
  }
  return total;
}

// Runs `call` on a thread of its own and gives its result once it comes. A call that waits on a
// file, or reads one without end into `grows` (past 256 MiB), within `limit` ends the whole test
// program with a message: a hang fails the run instead of holding it up, and a read without end
// never fills the disk.
template <class T>
T within(std::chrono::seconds limit, const fs::path& grows, const std::string& what,
         std::function<T()> call) {
  std::packaged_task<T()> task(std::move(call));
  std::future<T> result = task.get_future();
  std::thread runner(std::move(task));
  const auto until = std::chrono::steady_clock::now() + limit;
  while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const bool late = std::chrono::steady_clock::now() > until;
    if (late || bytes_in(grows) > (std::uintmax_t{256} << 20)) {
      // On standard output too: standard error may be being captured by the test.
      for (FILE* out : {stdout, stderr}) {
        std::fprintf(out, "FAILED: %s %s\n", what.c_str(),
                     late ? "did not answer in time: it waits on a file"
                          : "reads without end: the copy beside the database keeps growing");
        std::fflush(out);
      }
      std::_Exit(1);
    }
  }
  runner.join();
  return result.get();
}

// The things another program may put at a name, as a table: each made at `p`.
struct Hostile {
  std::string what;
  std::function<void(const fs::path& p)> make;
};

void make_socket(const fs::path& p) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(p.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, p.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
  ::close(s);
}

const std::vector<Hostile>& hostile_things() {
  static const std::vector<Hostile> things = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
      {"a socket", [](const fs::path& p) { make_socket(p); }},
  };
  return things;
}

void remove_thing(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

void add_patient(db::Pool& pool, const std::string& id, const std::string& name) {
  auto conn = pool.acquire();
  conn->execute("INSERT INTO patients (id, name, legal_name, phone) VALUES (?1, ?2, ?2, '98')",
                {id, name});
}

std::vector<std::string> patient_names(const fs::path& db_path) {
  db::Connection::Options opts;
  opts.create = false;
  opts.read_only = true;
  opts.wal = false;
  db::Connection conn(db_path, opts);
  EXPECT_EQ(conn.scalar("PRAGMA quick_check").as_text(), "ok");
  std::vector<std::string> out;
  for (auto& row : conn.fetch_all("SELECT name FROM patients ORDER BY name")) {
    out.push_back(row[0].as_text());
  }
  return out;
}

std::vector<std::string> partial_files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename().string().find(".part-") != std::string::npos) {
      out.push_back(e.path().filename().string());
    }
  }
  return out;
}

constexpr std::chrono::seconds kAtOnce{60};

// The shared piece itself: every kind of thing at a name is refused with a sentence that says
// what it is, nothing is waited on, a person's link to their own file is followed, and a file
// that grows after it was checked is read as it was.
TEST(ChosenReads, OnlyAPlainFileIsOpenedToReadAndItIsReadAsItWasChecked) {
  TempDir tmp;
  const fs::path dir = shared_folder(tmp.path() / "shared");
  write_file(dir / "own.csv", "name,phone\nAsha,9840012345\n");
  fs::create_symlink(dir / "own.csv", dir / "link to own.csv");
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string refusal;  // empty: read
  };
  std::vector<Case> cases;
  for (const Hostile& h : hostile_things()) {
    std::string kind = h.what == "a link to /dev/zero" ? "a device" : h.what;
    cases.push_back(
        {h.what, h.make, "chosen.csv is " + kind + ", not a file. Choose the file itself."});
  }
  cases.push_back({"a link to a pipe",
                   [&](const fs::path& p) {
                     ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
                     fs::create_symlink(dir / "pipe", p);
                   },
                   "chosen.csv is a pipe, not a file. Choose the file itself."});
  cases.push_back({"a person's link to their own file",
                   [&](const fs::path& p) { fs::create_symlink(dir / "own.csv", p); }, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path chosen = dir / "chosen.csv";
    c.make(chosen);
    std::string outcome = within<std::string>(kAtOnce, dir, c.what, [&]() -> std::string {
      try {
        support::FileToRead file(chosen);
        return file.read_all();
      } catch (const support::NotAFile& e) {
        return std::string("refused: ") + e.what();
      } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
      }
    });
    EXPECT_EQ(outcome, c.refusal.empty() ? read_file(dir / "own.csv") : "refused: " + c.refusal);
    remove_thing(chosen);
    remove_thing(dir / "pipe");
  }

  // Nothing at the name is told apart from anything else.
  EXPECT_THROW(support::FileToRead(dir / "missing.csv"), support::NoFileThere);

  // Read up to the size it had when checked, whatever is added later.
  support::FileToRead file(dir / "link to own.csv");
  const std::string before = read_file(dir / "own.csv");
  std::ofstream(dir / "own.csv", std::ios::app) << std::string(1 << 20, 'x');
  EXPECT_EQ(file.size(), before.size());
  EXPECT_EQ(file.read_all(), before);

  // In a folder held open, a link at the name is refused, never followed.
  const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  try {
    support::FileToRead linked(held, "link to own.csv");
    ADD_FAILURE() << "followed the link";
  } catch (const support::NotAFile& e) {
    EXPECT_EQ(std::string(e.what()),
              "link to own.csv is a link, not a file. Choose the file itself.");
  }
  ::close(held);
}

// Each command that reads a file by a name a person chose, or by a name in a folder others
// may write, with each hostile thing at that name: answered at once, with the reader's
// sentence, and nothing changes. The restore is then taken from a person's link to their own
// backup, as before.
TEST(ChosenReads, EachReaderRefusesAnythingButAPlainFileAtOnceAndChangesNothing) {
  TestApp app;
  add_patient(app.pool(), "p1", "Kept");
  const std::string backup = app.invoke("run_database_backup")["path"];
  add_patient(app.pool(), "p2", "Since the backup");
  const fs::path data = app.db_path().parent_path();
  const fs::path shared = shared_folder(app.dir() / "shared");

  struct Reader {
    std::string what;
    fs::path at;
    std::function<kalvix::app::Answer()> call;
    kalvix::app::Answer refused;
  };
  const fs::path chosen = shared / "chosen.db";
  const fs::path eula = app.data_dir() / "eula_acceptance.json";
  const std::vector<Reader> readers = {
      {"the restore's chosen backup",
       chosen,
       [&] {
         return app.answer("restore_database_backup", Json{{"backupPath", chosen}}.dump());
       },
       {false, "Backup file not found"}},
      // Read on the window's own thread at every start.
      {"the agreement's record",
       eula,
       [&] { return app.answer("get_eula_acceptance", "{}"); },
       {true, "null"}},
  };
  for (const Reader& r : readers) {
    for (const Hostile& h : hostile_things()) {
      SCOPED_TRACE(r.what + ": " + h.what);
      fs::create_directories(r.at.parent_path());
      h.make(r.at);
      const kalvix::app::Answer answer =
          within<kalvix::app::Answer>(kAtOnce, data, r.what + " with " + h.what, r.call);
      EXPECT_EQ(answer.ok, r.refused.ok);
      EXPECT_EQ(answer.body, r.refused.body);
      remove_thing(r.at);
      EXPECT_FALSE(app.pool().closed());
      EXPECT_EQ(app.host().relaunch_count(), 0);
      EXPECT_FALSE(fs::exists(data / "kalvix-lite.pre-restore.db"));
      EXPECT_EQ(partial_files_in(data), std::vector<std::string>{});
      EXPECT_EQ(app.invoke("list_patients", {{"search", nullptr}}).size(), 2u);
    }
  }

  // A person's link to their own backup restores it.
  fs::create_symlink(backup, chosen);
  EXPECT_TRUE(app.invoke("restore_database_backup", {{"backupPath", chosen}}).is_null());
  EXPECT_EQ(app.host().relaunch_count(), 1);
  EXPECT_EQ(patient_names(app.db_path()), std::vector<std::string>{"Kept"});
}

// Another program on the computer, with write access to the folder of the chosen backup, swaps
// a pipe, a link to /dev/zero, a folder or a socket with the backup at its name, over and over,
// while the person restores it. Each restore answers at once: refused, or restored from the
// backup's own bytes; the copy beside the database never grows without end, and the database
// is whole afterwards.
TEST(ChosenReads, ARestoreWhileAnotherProgramSwapsTheNameReadsOnlyThePlainFileItChecked) {
  TempDir tmp;
  TestApp::Options opts;
  opts.db_path = tmp.path() / "data" / "kalvix-lite.db";
  const fs::path data = opts.db_path->parent_path();
  std::optional<TestApp> app(std::in_place, opts);
  add_patient(app->pool(), "p1", "In the backup");
  const fs::path shared = shared_folder(tmp.path() / "shared");
  const fs::path backup = shared / "original.db";
  app->invoke("run_database_backup", {{"destinationPath", backup}});
  add_patient(app->pool(), "p2", "Since the backup");
  const fs::path chosen = shared / "chosen.db";
  ASSERT_EQ(::link(backup.c_str(), chosen.c_str()), 0);

  int restored = 0, refused = 0;
  for (const Hostile& h : hostile_things()) {
    SCOPED_TRACE(h.what);
    // The other program: makes the thing under a name of its own, exchanges it with whatever is
    // at the chosen name, removes what it got back, then puts a fresh link to the backup in
    // the same way; without pause until it is stopped.
    const std::string spare_text = (shared / "spare").string();
    const std::string chosen_text = chosen.string();
    const std::string backup_text = backup.string();
    const char* const spare = spare_text.c_str();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(spare_text.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, spare);
    const pid_t test_program = ::getpid();
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      // Only system calls after the fork: the test program has other threads. It ends with the
      // test program, should that end first.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != test_program) ::_exit(0);
      for (bool thing = true;; thing = !thing) {
        if (::unlink(spare) != 0) ::rmdir(spare);
        int made = -1;
        if (!thing) {
          made = ::link(backup_text.c_str(), spare);
        } else if (h.what == "a pipe") {
          made = ::mkfifo(spare, 0666);
        } else if (h.what == "a link to /dev/zero") {
          made = ::symlink("/dev/zero", spare);
        } else if (h.what == "a folder") {
          made = ::mkdir(spare, 0777);
        } else {
          int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          made = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
          ::close(s);
        }
        if (made != 0) continue;
        ::renameat2(AT_FDCWD, spare, AT_FDCWD, chosen_text.c_str(), RENAME_EXCHANGE);
      }
    }
    for (int round = 0; round < 12; ++round) {
      const kalvix::app::Answer answer = within<kalvix::app::Answer>(
          kAtOnce, data, "a restore while " + h.what + " is swapped in", [&] {
            return app->answer("restore_database_backup", Json{{"backupPath", chosen}}.dump());
          });
      if (answer.ok) {
        EXPECT_EQ(answer.body, "null");
        ++restored;
        // The program starts again on the restored file.
        app.reset();
        app.emplace(opts);
      } else {
        EXPECT_EQ(answer.body, "Backup file not found");
        ++refused;
      }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    remove_thing(shared / "spare");
    if (!fs::is_regular_file(fs::symlink_status(chosen))) {
      remove_thing(chosen);
      ASSERT_EQ(::link(backup.c_str(), chosen.c_str()), 0);
    }
  }
  EXPECT_EQ(restored + refused, 48);
  EXPECT_EQ(partial_files_in(data), std::vector<std::string>{});
  if (restored > 0) {
    EXPECT_EQ(patient_names(*opts.db_path), std::vector<std::string>{"In the backup"});
  }
  EXPECT_GE(app->invoke("list_patients", {{"search", nullptr}}).size(), 1u);
}

// A file field of the page in the window (the patient, opening-stock and legacy-sales imports,
// a signature image): the chosen file is handed to the page as the program's own copy, taken
// once as a plain file. Each hostile thing at the chosen name is refused at once with its
// sentence and nothing is handed over; swapped in by another program during the choice, each
// choice is refused or gets the file's own bytes; a change to the chosen file afterwards does
// not reach the copy; the copies' folder is the user's alone and goes with the window.
TEST(ChosenReads, AFileChosenForThePageIsHandedOverAsTheProgramsOwnCopy) {
  TempDir tmp;
  const fs::path shared = shared_folder(tmp.path() / "shared");
  const std::string rows = "Name,Phone\nAsha Devi,9840012345\n";
  write_file(shared / "patients.csv", rows);
  const fs::path chosen = shared / "chosen.csv";
  fs::path folder;
  {
    kalvix::app::FilesForThePage page;
    for (const Hostile& h : hostile_things()) {
      SCOPED_TRACE(h.what);
      h.make(chosen);
      const std::string outcome =
          within<std::string>(kAtOnce, shared, "a file chosen for the page", [&]() -> std::string {
            try {
              page.take({shared / "patients.csv", chosen});
              return "handed over";
            } catch (const support::NotAFile& e) {
              return e.what();
            }
          });
      const std::string kind = h.what == "a link to /dev/zero" ? "a device" : h.what;
      EXPECT_EQ(outcome, "chosen.csv is " + kind + ", not a file. Choose the file itself.");
      remove_thing(chosen);
    }
    // A person's link to their own file: the copy keeps the name chosen and the file's bytes.
    fs::create_symlink(shared / "patients.csv", chosen);
    const std::vector<fs::path> copies = page.take({chosen});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "chosen.csv");
    EXPECT_EQ(read_file(copies[0]), rows);
    folder = page.folder();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_FALSE(fs::equivalent(folder, shared));
    write_file(shared / "patients.csv", "changed after the choice\n");
    EXPECT_EQ(read_file(copies[0]), rows);
    write_file(shared / "patients.csv", rows);

    // Another program swaps a pipe with the file at the chosen name, over and over.
    remove_thing(chosen);
    ASSERT_EQ(::link((shared / "patients.csv").c_str(), chosen.c_str()), 0);
    const std::string spare_text = (shared / "spare").string();
    const std::string chosen_text = chosen.string();
    const std::string file_text = (shared / "patients.csv").string();
    const pid_t test_program = ::getpid();
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != test_program) ::_exit(0);
      for (bool pipe = true;; pipe = !pipe) {
        ::unlink(spare_text.c_str());
        if ((pipe ? ::mkfifo(spare_text.c_str(), 0666)
                  : ::link(file_text.c_str(), spare_text.c_str())) != 0) {
          continue;
        }
        ::renameat2(AT_FDCWD, spare_text.c_str(), AT_FDCWD, chosen_text.c_str(), RENAME_EXCHANGE);
      }
    }
    int handed = 0, refused = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string outcome = within<std::string>(
          kAtOnce, shared, "a file chosen for the page while swapped", [&]() -> std::string {
            try {
              return read_file(page.take({chosen}).at(0));
            } catch (const support::NotAFile& e) {
              return e.what();
            }
          });
      if (outcome == rows) {
        ++handed;
      } else {
        EXPECT_EQ(outcome, "chosen.csv is a pipe, not a file. Choose the file itself.");
        ++refused;
      }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(handed + refused, 40);
  }
  // The copies went with it.
  EXPECT_FALSE(fs::exists(folder));
}

// A backup killed while written into a shared folder; another user puts a pipe at its
// temporary name and a file of their own at a companion's, and pipes, links and another
// user's files lie at temporary names beside the database and in the backups folder. The next
// start does not wait on any of them, removes only the program's own leftovers, leaves the
// rest as it is with a line in the log, and forgets the interrupted save, which no later start
// mentions again.
TEST(ChosenReads, AStartNeverWaitsOnAFileAndRemovesOnlyItsOwnLeftovers) {
  TempDir tmp;
  TestApp::Options opts;
  opts.db_path = tmp.path() / "site" / "kalvix-lite.db";
  const fs::path site = opts.db_path->parent_path();
  const fs::path backups = site / "backups";
  {
    TestApp first(opts);
    first.invoke("run_database_backup");
  }
  const fs::path shared = shared_folder(tmp.path() / "shared");
  const fs::path target = shared / "clinic.db";
  const std::string part = "clinic.db.part-0123456789abcdef";
  const bool as_root = ::geteuid() == 0;
  // Another user's file: one that user made (as root, a file given to nobody, uid 65534).
  auto theirs = [&](const fs::path& p) {
    write_file(p, "another user's bytes");
    if (as_root) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
  };
  const fs::path elsewhere = tmp.path() / "someone's notes.txt";
  write_file(elsewhere, "notes");

  ASSERT_EQ(::mkfifo((shared / part).c_str(), 0666), 0);
  theirs(shared / (part + "-journal"));
  write_file(shared / (part + "-wal"), "the program's own half-written log");
  ASSERT_EQ(::mkfifo((site / "kalvix-lite.db.part-00112233445566aa").c_str(), 0666), 0);
  theirs(site / "kalvix-lite.pre-restore.db.part-fedcba9876543210");
  fs::create_symlink(elsewhere, site / "kalvix-lite.db.part-aabbccddeeff0011");
  ASSERT_EQ(
      ::mkfifo((backups / "kalvix-lite-20261214T101010Z.db.part-00112233445566aa").c_str(), 0666),
      0);
  write_file(backups / "kalvix-lite-20261214T111111Z.db.part-0123456789abcdef", "half");
  std::vector<fs::path> left = {shared / part, site / "kalvix-lite.db.part-00112233445566aa",
                                site / "kalvix-lite.db.part-aabbccddeeff0011",
                                backups / "kalvix-lite-20261214T101010Z.db.part-00112233445566aa"};
  if (as_root) {
    left.push_back(shared / (part + "-journal"));
    left.push_back(site / "kalvix-lite.pre-restore.db.part-fedcba9876543210");
  }
  // The interrupted save stays listed as a killed process leaves it.
  const support::HeldFolder site_held(site);
  auto listed =
      std::make_unique<support::PendingBackupTarget>(site_held.fd(), *opts.db_path, target);
  const fs::path list = support::pending_backups_list_of(*opts.db_path);
  ASSERT_NE(read_file(list).find(target.string()), std::string::npos);

  ::testing::internal::CaptureStderr();
  auto started = within<std::shared_ptr<TestApp>>(kAtOnce, site, "a start",
                                                  [&] { return std::make_shared<TestApp>(opts); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(started->app().state().pool() != nullptr);
  for (const fs::path& p : left) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_FALSE(fs::exists(shared / (part + "-wal")));
  EXPECT_FALSE(fs::exists(backups / "kalvix-lite-20261214T111111Z.db.part-0123456789abcdef"));
  EXPECT_EQ(read_file(elsewhere), "notes");
  // Forgotten, with a line that says so, and each name left is named.
  EXPECT_FALSE(fs::exists(list) && read_file(list).find(target.string()) != std::string::npos);
  EXPECT_NE(log.find("The interrupted save to " + target.string() +
                     " is cleared: 1 of its "
                     "temporary files removed, " +
                     std::to_string(as_root ? 2 : 1) + " left that are not Kalvix Lite's."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Left " + (shared / part).string() +
                     " at start: a name of an interrupted save holds a pipe, which is not Kalvix "
                     "Lite's to remove."),
            std::string::npos)
      << log;
  if (as_root) {
    EXPECT_NE(log.find("Left " + (shared / (part + "-journal")).string() +
                       " at start: a name of an interrupted save holds another user's file"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(started->invoke("list_database_backups").size(), 1u);
  started.reset();

  // The next start has nothing more to say of that save.
  listed.release();  // as a killed process leaves it: never taken off the list by its owner
  ::testing::internal::CaptureStderr();
  auto again = within<std::shared_ptr<TestApp>>(kAtOnce, site, "a second start",
                                                [&] { return std::make_shared<TestApp>(opts); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("The interrupted save"),
            std::string::npos);
  for (const fs::path& p : left) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
}

// The served program: it starts with a pipe at a temporary name beside its database, answers
// every refused restore (each hostile thing at the chosen name) and goes on answering on its
// port; a good restore then starts it again on the same port, where it answers from the
// restored records.
TEST(ChosenReads, ARefusedRestoreLeavesTheServedProgramAnsweringOnItsPort) {
  TempDir tmp;
  const fs::path db_path = tmp.path() / "data" / "kalvix-lite.db";
  const fs::path shared = shared_folder(tmp.path() / "shared");
  const fs::path backup = shared / "backup.db";
  {
    TestApp::Options opts;
    opts.db_path = db_path;
    TestApp made(opts);
    add_patient(made.pool(), "p1", "In the backup");
    made.invoke("run_database_backup", {{"destinationPath", backup}});
    add_patient(made.pool(), "p2", "Since the backup");
  }
  ASSERT_EQ(
      ::mkfifo((db_path.parent_path() / "kalvix-lite.db.part-0123456789abcdef").c_str(), 0666), 0);
  kalvix::sweeps::ServedProgram program(KALVIX_LITE_BIN, db_path, tmp.path() / "home");
  auto send = program.client();
  const fs::path chosen = shared / "chosen.db";
  for (const Hostile& h : hostile_things()) {
    SCOPED_TRACE(h.what);
    h.make(chosen);
    const kalvix::app::Answer answer =
        within<kalvix::app::Answer>(kAtOnce, db_path.parent_path(), "a served restore", [&] {
          return send("restore_database_backup", Json{{"backupPath", chosen}}.dump());
        });
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "Backup file not found");
    remove_thing(chosen);
    const kalvix::app::Answer listed = send("list_patients", R"({"search":null})");
    ASSERT_TRUE(listed.ok) << listed.body;
    EXPECT_EQ(Json::parse(listed.body).size(), 2u);
  }

  const int port = program.port();
  ASSERT_TRUE(send("restore_database_backup", Json{{"backupPath", backup}}.dump()).ok);
  // Started again on the same port: it answers there from the restored records.
  std::size_t patients = 0;
  EXPECT_TRUE(kalvix::testing::eventually([&] {
    try {
      const kalvix::app::Answer a = program.client()("list_patients", R"({"search":null})");
      if (!a.ok) return false;
      patients = Json::parse(a.body).size();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }));
  EXPECT_EQ(program.port(), port);
  EXPECT_EQ(patients, 1u);
  EXPECT_TRUE(program.running());
}

}  // namespace

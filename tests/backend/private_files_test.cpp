// The database's folder and files are the user's alone: a start, a retry and the configuration
// tool refuse a folder that another user can write (the sticky bit too), and a file at any name
// SQLite or the program uses beside the database that is not a plain file of the user's that
// only they can write, with a sentence that names it and says how to set it right. Nothing of the
// other user's is removed or changed, nothing is waited on, and once it is set right a retry
// opens the records as they were.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "db/database.h"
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

// As root: the user another user's files are given to.
constexpr uid_t kOtherUser = 65534;

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `call` on a thread of its own; a call that waits on a file ends the whole test program
// with a message after `limit`, so that a hang fails the run instead of holding it up.
template <class T>
T within(std::chrono::seconds limit, const std::string& what, std::function<T()> call) {
  std::packaged_task<T()> task(std::move(call));
  std::future<T> result = task.get_future();
  std::thread runner(std::move(task));
  if (result.wait_for(limit) != std::future_status::ready) {
    for (FILE* out : {stdout, stderr}) {
      std::fprintf(out, "FAILED: %s did not answer in time: it waits on a file\n", what.c_str());
      std::fflush(out);
    }
    std::_Exit(1);
  }
  runner.join();
  return result.get();
}

// Longer than any start takes on a busy machine; only one that waits on a file meets it.
constexpr std::chrono::seconds kAtOnce{60};

std::string user_name(uid_t uid) {
  struct passwd* pw = ::getpwuid(uid);
  return pw ? std::string(pw->pw_name) : "number " + std::to_string(uid);
}

// The sentences, as a person reads them.
std::string folder_others_write(const fs::path& dir, const std::string& mode) {
  return "The folder " + dir.string() + " can be written by other users (its mode is " + mode +
         "), who could put files of their own beside the records and read or change them. Make "
         "it yours alone (chmod go-w " +
         dir.string() + "), or keep the database in a folder of your own, then try again.";
}
std::string folder_of_another_user(const fs::path& dir) {
  return "The folder " + dir.string() + " belongs to another user (" + user_name(kOtherUser) +
         "), who could read or change the records kept in it. Keep the database in a folder of "
         "your own, then try again.";
}
std::string file_of_another_user(const fs::path& p) {
  return p.string() + " belongs to another user (" + user_name(kOtherUser) +
         "), who could read or change what Kalvix Lite writes into it. Kalvix Lite has not "
         "opened it and leaves it as it is: move it out of the folder (an administrator can check "
         "what it holds), then try again.";
}
std::string file_others_write(const fs::path& p, const std::string& mode) {
  return p.string() + " can be written by other users (its mode is " + mode +
         "). Make it yours alone (chmod go-w " + p.string() + "), then try again.";
}
std::string not_a_file(const fs::path& p, const std::string& kind) {
  return p.string() + " is " + kind +
         ", not a file. Kalvix Lite keeps a file of its own at that name, so it has not opened "
         "this one and leaves it as it is: move it out of the folder, then try again.";
}
std::string on_the_way_others_write(const fs::path& dir, const std::string& mode) {
  return "The folder " + dir.string() +
         ", on the way to the database's folder, can be written by other users (its mode is " +
         mode +
         "), who could put a folder of their own in the place of the one that holds the records. "
         "Make it yours alone (chmod go-w " +
         dir.string() +
         "), or keep the database in a folder of your own outside it, then try again.";
}
std::string on_the_way_of_another_user(const fs::path& dir) {
  return "The folder " + dir.string() +
         ", on the way to the database's folder, belongs to another "
         "user (" +
         user_name(kOtherUser) +
         "), who could put a folder of their own in the place of the one that holds the records. "
         "Keep the database in a folder of your own outside theirs, then try again.";
}
std::string held_locked(const fs::path& p) {
  return p.string() +
         " is held locked by another program. Close the other programs that use this database (a "
         "Kalvix Lite window, kalvix-lite --serve), then try again.";
}

// What a name holds, looked at without following a link: whatever the start does, this stays.
struct Seen {
  mode_t mode = 0;
  uid_t uid = 0;
  off_t size = 0;
  std::string bytes;
  std::string link;
  bool operator==(const Seen&) const = default;
};

Seen seen(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  Seen s{st.st_mode, st.st_uid, st.st_size, "", ""};
  if (S_ISREG(st.st_mode)) s.bytes = read_file(p);
  if (S_ISLNK(st.st_mode)) s.link = fs::read_symlink(p).string();
  return s;
}

void add_patient(TestApp& app, const std::string& name) {
  app.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "9840012345"}});
}

// A clinic's database at `db_path` holding one patient, with the program stopped again.
TestApp::Options clinic_at(const fs::path& db_path) {
  TestApp::Options opts;
  opts.db_path = db_path;
  TestApp first(opts);
  add_patient(first, "Asha Devi");
  return opts;
}

std::size_t patients(TestApp& app) {
  return app.invoke("list_patients", {{"search", nullptr}}).size();
}

// One kind of thing at one of the names, made while the program is stopped.
struct Case {
  std::string what;
  // Makes it in the database's folder `site` (the database is site/kalvix-lite.db) and answers
  // the name it made.
  std::function<fs::path(const fs::path& site)> make;
  // The start's sentence, given that name.
  std::function<std::string(const fs::path& made)> sentence;
  // What the person does to set it right.
  std::function<void(const fs::path& made, const fs::path& away)> set_right;
};

void move_away(const fs::path& made, const fs::path& away) { fs::rename(made, away); }

// Each case on an installation that holds a patient: the start is refused at once with the
// sentence, through the same line and status as any failed open; the thing is left as it was
// and nothing is made beside it; a retry before it is set right says the same, and after it
// opens the records as they were.
void refused_until_set_right(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path site = tmp.path() / "site";
    TestApp::Options opts = clinic_at(site / "kalvix-lite.db");
    const fs::path made = c.make(site);
    const Seen before = seen(made);
    const std::vector<fs::path> names_before = [&] {
      std::vector<fs::path> names;
      for (const auto& e : fs::directory_iterator(site)) names.push_back(e.path());
      std::sort(names.begin(), names.end());
      return names;
    }();

    ::testing::internal::CaptureStderr();
    auto app = within<std::shared_ptr<TestApp>>(kAtOnce, "a start with " + c.what,
                                                [&] { return std::make_shared<TestApp>(opts); });
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string sentence = c.sentence(made);
    EXPECT_EQ(log, "Failed to open database: " + sentence + "\n");
    EXPECT_EQ(app->invoke("get_database_status"), Json({{"connected", false},
                                                        {"databaseUrlConfigured", true},
                                                        {"urlHint", opts.db_path->string()},
                                                        {"error", sentence}}));
    EXPECT_EQ(app->invoke("retry_database_connection")["error"], sentence);
    // Every command that needs the records says the same.
    EXPECT_EQ(app->invoke_error("list_patients", {{"search", nullptr}}), sentence);
    EXPECT_TRUE(seen(made) == before);
    std::vector<fs::path> names_after;
    for (const auto& e : fs::directory_iterator(site)) names_after.push_back(e.path());
    std::sort(names_after.begin(), names_after.end());
    EXPECT_EQ(names_after, names_before);

    c.set_right(made, tmp.path() / "moved away");
    EXPECT_EQ(app->invoke("retry_database_connection"), Json({{"connected", true},
                                                              {"databaseUrlConfigured", true},
                                                              {"urlHint", opts.db_path->string()},
                                                              {"error", nullptr}}));
    EXPECT_EQ(patients(*app), 1u);
  }
}

fs::path companion(const fs::path& site, const std::string& suffix) {
  return site / ("kalvix-lite.db" + suffix);
}

// The kinds any user can make: a folder others can write, a file others can write, and
// anything but a plain file at each name the program or SQLite uses.
TEST(PrivateFiles, AStartRefusesAFolderOrAFileOthersCanWriteAndAnythingButAFile) {
  auto folder_mode = [](mode_t mode, const std::string& shown) {
    return Case{"the folder with mode " + shown,
                [mode](const fs::path& site) {
                  EXPECT_EQ(::chmod(site.c_str(), mode), 0);
                  return site;
                },
                [shown](const fs::path& made) { return folder_others_write(made, shown); },
                [](const fs::path& made, const fs::path&) { ::chmod(made.c_str(), 0700); }};
  };
  std::vector<Case> cases = {
      folder_mode(0777, "777"),
      // The sticky bit keeps others from removing the user's files, not from making a
      // companion's name first.
      folder_mode(01777, "1777"),
      folder_mode(0702, "702"),
      // Above the database's folder, one others can rename folders in: they could put a folder
      // of their own in the place of the database's between a check and an open.
      {"the folder above it with mode 777",
       [](const fs::path& site) {
         EXPECT_EQ(::chmod(site.parent_path().c_str(), 0777), 0);
         return site.parent_path();
       },
       [](const fs::path& made) { return on_the_way_others_write(made, "777"); },
       [](const fs::path& made, const fs::path&) { ::chmod(made.c_str(), 0700); }},
  };
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".pending-backups", ".restoring"}) {
    const std::string name = std::string("kalvix-lite.db") + suffix;
    cases.push_back({name + " that others can write",
                     [suffix](const fs::path& site) {
                       const fs::path p = companion(site, suffix);
                       if (!fs::exists(p)) write_file(p, "");
                       EXPECT_EQ(::chmod(p.c_str(), 0666), 0);
                       return p;
                     },
                     [](const fs::path& made) { return file_others_write(made, "666"); },
                     [](const fs::path& made, const fs::path&) { ::chmod(made.c_str(), 0600); }});
  }
  for (const char* suffix : {"-wal", "-shm", "-journal", ".pending-backups", ".restoring"}) {
    const std::string name = std::string("kalvix-lite.db") + suffix;
    cases.push_back({"a pipe at " + name,
                     [suffix](const fs::path& site) {
                       const fs::path p = companion(site, suffix);
                       EXPECT_EQ(::mkfifo(p.c_str(), 0666), 0);
                       return p;
                     },
                     [](const fs::path& made) { return not_a_file(made, "a pipe"); }, move_away});
    cases.push_back({"a link at " + name,
                     [suffix](const fs::path& site) {
                       const fs::path p = companion(site, suffix);
                       write_file(site.parent_path() / "elsewhere", "someone's notes");
                       fs::create_symlink(site.parent_path() / "elsewhere", p);
                       return p;
                     },
                     [](const fs::path& made) { return not_a_file(made, "a link"); }, move_away});
    cases.push_back({"a folder at " + name,
                     [suffix](const fs::path& site) {
                       const fs::path p = companion(site, suffix);
                       fs::create_directories(p / "inside");
                       return p;
                     },
                     [](const fs::path& made) { return not_a_file(made, "a folder"); }, move_away});
  }
  refused_until_set_right(cases);
}

// Another user's folder and files: as root, given to another user (uid 65534); a user who is
// not root cannot make another user's file, and these cases are skipped.
TEST(PrivateFiles, AStartRefusesAFolderOrAFileOfAnotherUser) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "making another user's files needs root (chown); CI runs as root";
  }
  std::vector<Case> cases = {
      {"the folder of another user",
       [](const fs::path& site) {
         EXPECT_EQ(::chown(site.c_str(), kOtherUser, kOtherUser), 0);
         return site;
       },
       folder_of_another_user,
       [](const fs::path& made, const fs::path&) { ::chown(made.c_str(), 0, 0); }},
      // A group's write bit lets its other members in (nogroup holds nobody and system users).
      {"the folder written by a group of other users",
       [](const fs::path& site) {
         EXPECT_EQ(::chown(site.c_str(), 0, kOtherUser), 0);
         EXPECT_EQ(::chmod(site.c_str(), 0770), 0);
         return site;
       },
       [](const fs::path& made) { return folder_others_write(made, "770"); },
       [](const fs::path& made, const fs::path&) { ::chmod(made.c_str(), 0700); }},
      {"a folder on the way of another user",
       [](const fs::path& site) {
         EXPECT_EQ(::chown(site.parent_path().c_str(), kOtherUser, kOtherUser), 0);
         return site.parent_path();
       },
       on_the_way_of_another_user,
       [](const fs::path& made, const fs::path&) { ::chown(made.c_str(), 0, 0); }},
      {"a folder on the way written by a group of other users",
       [](const fs::path& site) {
         EXPECT_EQ(::chown(site.parent_path().c_str(), 0, kOtherUser), 0);
         EXPECT_EQ(::chmod(site.parent_path().c_str(), 0770), 0);
         return site.parent_path();
       },
       [](const fs::path& made) { return on_the_way_others_write(made, "770"); },
       [](const fs::path& made, const fs::path&) { ::chmod(made.c_str(), 0700); }},
      {"the database written by a group of other users",
       [](const fs::path& site) {
         const fs::path p = companion(site, "");
         EXPECT_EQ(::chown(p.c_str(), 0, kOtherUser), 0);
         EXPECT_EQ(::chmod(p.c_str(), 0660), 0);
         return p;
       },
       [](const fs::path& made) { return file_others_write(made, "660"); },
       [](const fs::path& made, const fs::path&) { ::chmod(made.c_str(), 0600); }},
  };
  for (const char* suffix : {"", "-wal", "-shm", "-journal", ".pending-backups", ".restoring"}) {
    const std::string name = std::string("kalvix-lite.db") + suffix;
    cases.push_back({name + " of another user",
                     [suffix](const fs::path& site) {
                       const fs::path p = companion(site, suffix);
                       // Made while the program was stopped, as the other user could: empty and
                       // open to everyone, as SQLite would have written into it.
                       if (!fs::exists(p)) write_file(p, "");
                       EXPECT_EQ(::chmod(p.c_str(), *suffix ? 0666 : 0600), 0);
                       EXPECT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
                       return p;
                     },
                     file_of_another_user,
                     [suffix](const fs::path& made, const fs::path& away) {
                       // The database itself is the person's: given back to them. Anything else
                       // is moved away, as the sentence says.
                       if (*suffix) {
                         fs::rename(made, away);
                       } else {
                         ::chown(made.c_str(), 0, 0);
                       }
                     }});
  }
  refused_until_set_right(cases);
}

// The administrator (under sudo) on a person's own folder: the records there are that person's,
// and the sentence says to start the program as them, whether the folder is the database's own
// or one on the way to it. Shown as root with any person's account the system has.
TEST(PrivateFiles, TheAdministratorOnAPersonsFolderIsToldToStartTheProgramAsThem) {
  std::optional<std::pair<uid_t, std::string>> person;
  ::setpwent();
  while (struct passwd* pw = ::getpwent()) {
    if (pw->pw_uid >= 1000 && pw->pw_uid <= 60000) {
      person.emplace(pw->pw_uid, pw->pw_name);
      break;
    }
  }
  ::endpwent();
  if (::geteuid() != 0 || !person) {
    GTEST_SKIP() << "needs root, and a person's account on the system to give the folder to";
  }
  const auto [uid, name] = *person;
  auto run_as_them = [name](const std::string& where) {
    return [name, where](const fs::path& made) {
      return "The folder " + made.string() + where + " belongs to another user (" + name +
             "), and Kalvix Lite is running as the administrator (root). Start Kalvix Lite as " +
             name + " (not with sudo), then try again.";
    };
  };
  auto give_back = [](const fs::path& made, const fs::path&) { ::chown(made.c_str(), 0, 0); };
  refused_until_set_right({
      {"the database's folder of a person",
       [uid](const fs::path& site) {
         EXPECT_EQ(::chown(site.c_str(), uid, uid), 0);
         return site;
       },
       run_as_them(""), give_back},
      {"a folder of a person on the way to theirs",
       [uid](const fs::path& site) {
         EXPECT_EQ(::chown(site.parent_path().c_str(), uid, uid), 0);
         EXPECT_EQ(::chown(site.c_str(), uid, uid), 0);
         return site.parent_path();
       },
       run_as_them(", on the way to the database's folder,"),
       [](const fs::path& made, const fs::path&) {
         ::chown(made.c_str(), 0, 0);
         ::chown((made / "site").c_str(), 0, 0);
       }},
  });
}

// A group's write bit where the user is the group's only member (the private group Debian and
// Ubuntu give each user, with a umask that lets it write: a folder made with mkdir is 0775) lets
// no other user in: such a folder and database open as before. Shown as root, whose group holds
// root alone here; elsewhere skipped.
TEST(PrivateFiles, AGroupOfTheUsersOwnLetsNoOtherUserIn) {
  bool root_alone = ::geteuid() == 0;
  if (root_alone) {
    struct group* gr = ::getgrgid(0);
    root_alone = gr && (!gr->gr_mem[0] || (std::string(gr->gr_mem[0]) == "root" && !gr->gr_mem[1]));
    ::setpwent();
    while (struct passwd* pw = ::getpwent()) {
      if (pw->pw_gid == 0 && pw->pw_uid != 0) root_alone = false;
    }
    ::endpwent();
  }
  if (!root_alone) GTEST_SKIP() << "needs root, and a group 0 that holds root alone";
  TempDir tmp;
  const fs::path site = tmp.path() / "site";
  TestApp::Options opts = clinic_at(site / "kalvix-lite.db");
  ASSERT_EQ(::chown(site.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(site.c_str(), 0775), 0);
  ASSERT_EQ(::chown(opts.db_path->c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(opts.db_path->c_str(), 0664), 0);
  TestApp app(opts);
  EXPECT_EQ(app.invoke("get_database_status")["connected"], true);
  EXPECT_EQ(patients(app), 1u);
}

// A person's own folder "home" in `tmp` whose clinic.db is their link to store/clinic.db, in a
// folder of theirs too, where nothing is yet.
std::pair<fs::path, fs::path> linked_home(const TempDir& tmp) {
  const fs::path home = tmp.path() / "home";
  const fs::path store = tmp.path() / "store";
  for (const fs::path& dir : {home, store}) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
  }
  fs::create_symlink(store / "clinic.db", home / "clinic.db");
  return {home, store};
}

// The person's link to their database is followed, as SQLite follows it; the folder it leads to
// and the companions beside the file are checked as the database's own.
TEST(PrivateFiles, APersonsLinkToTheDatabaseIsFollowedAndWhereItLeadsIsChecked) {
  TempDir tmp;
  const auto [home, store] = linked_home(tmp);
  TestApp::Options opts = clinic_at(home / "clinic.db");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(store / "clinic.db")));

  // A pipe beside the file the link leads to, where SQLite keeps the companions.
  ASSERT_EQ(::mkfifo((store / "clinic.db-journal").c_str(), 0666), 0);
  {
    auto app = within<std::shared_ptr<TestApp>>(kAtOnce, "a start through a link",
                                                [&] { return std::make_shared<TestApp>(opts); });
    EXPECT_EQ(app->invoke("get_database_status")["error"],
              not_a_file(store / "clinic.db-journal", "a pipe"));
    fs::remove(store / "clinic.db-journal");
    EXPECT_EQ(app->invoke("retry_database_connection")["connected"], true);
    EXPECT_EQ(patients(*app), 1u);
  }
  // The folder the link leads to, opened to others.
  ::chmod(store.c_str(), 0777);
  {
    TestApp app(opts);
    EXPECT_EQ(app.invoke("get_database_status")["error"], folder_others_write(store, "777"));
  }
  ::chmod(store.c_str(), 0700);
  // A link on the way that lies in a folder others can write: another user could point it at a
  // file of their own.
  const fs::path shared = tmp.path() / "shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  fs::create_symlink(store / "clinic.db", shared / "clinic.db");
  fs::remove(home / "clinic.db");
  fs::create_symlink(shared / "clinic.db", home / "clinic.db");
  {
    TestApp app(opts);
    EXPECT_EQ(app.invoke("get_database_status")["error"], folder_others_write(shared, "777"));
  }
}

// The sticky bit of a folder above the database's keeps everyone to renaming their own folders
// there (the system's /tmp is such a folder): the records open as before. Without it the same
// folder stops the open.
TEST(PrivateFiles, AStickyFolderOnTheWayLetsTheRecordsOpen) {
  TempDir tmp;
  const fs::path shared = tmp.path() / "shared";
  TestApp::Options opts = clinic_at(shared / "site" / "kalvix-lite.db");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  {
    TestApp app(opts);
    EXPECT_EQ(app.invoke("get_database_status")["connected"], true);
    add_patient(app, "Saved beside a sticky folder");
    EXPECT_EQ(patients(app), 2u);
  }
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  TestApp app(opts);
  EXPECT_EQ(app.invoke("get_database_status")["error"], on_the_way_others_write(shared, "777"));
}

// An entry of a POSIX access list, as the attribute "system.posix_acl_access" keeps it.
struct AccessEntry {
  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};
constexpr std::uint16_t kNamedUser = 0x02;
constexpr std::uint16_t kNamedGroup = 0x08;

// Gives `p` an access list of its mode's three entries, `named` users and groups (users first,
// each kind by number) and the mask `mask`, as setfacl -m would. False where the file system
// keeps no access lists.
bool give_access_list(const fs::path& p, const std::vector<AccessEntry>& named, unsigned mask) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  const std::uint32_t none = 0xffffffff;
  std::vector<AccessEntry> entries = {
      {0x01, static_cast<std::uint16_t>((st.st_mode >> 6) & 7), none}};
  for (const AccessEntry& e : named) {
    if (e.tag == kNamedUser) entries.push_back(e);
  }
  entries.push_back({0x04, static_cast<std::uint16_t>((st.st_mode >> 3) & 7), none});
  for (const AccessEntry& e : named) {
    if (e.tag == kNamedGroup) entries.push_back(e);
  }
  entries.push_back({0x10, static_cast<std::uint16_t>(mask), none});
  entries.push_back({0x20, static_cast<std::uint16_t>(st.st_mode & 7), none});
  std::string value;
  auto put = [&value](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const AccessEntry& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  if (::setxattr(p.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0) {
    return true;
  }
  EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << support::os_error_text(errno);
  return false;
}

// What `setfacl -x` then `chmod` leave: no list, and the mode its owner's alone.
void remove_access_list(const fs::path& p, mode_t mode) {
  ::removexattr(p.c_str(), "system.posix_acl_access");
  ::chmod(p.c_str(), mode);
}

std::string group_name(gid_t gid) {
  struct group* gr = ::getgrgid(gid);
  return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

// An access list counts as the mode does: an entry that lets another user or group write the
// database's folder, a folder on the way or a file of the database, or read one of its files,
// stops the open with a sentence that names the entry and says how to remove it. An entry whose
// rights the list's mask takes back lets nobody in.
TEST(PrivateFiles, AnAccessListThatLetsAnotherUserInStopsTheOpen) {
  {
    TempDir probe;
    if (!give_access_list(probe.path(), {}, 0)) {
      GTEST_SKIP() << "the file system of the temporary folder keeps no access lists";
    }
  }
  const std::string nobody = user_name(kOtherUser);
  const std::string nogroup = group_name(kOtherUser);
  std::vector<Case> cases = {
      {"the folder, written by another user through its access list",
       [](const fs::path& site) {
         EXPECT_TRUE(give_access_list(site, {{kNamedUser, 7, kOtherUser}}, 7));
         return site;
       },
       [nobody](const fs::path& made) {
         return "The folder " + made.string() + " can be written by another user (" + nobody +
                ") through an entry of its access list (user:" + nobody +
                ":rwx), who could put files of their own beside the records and read or change "
                "them. Remove that entry (setfacl -x u:" +
                nobody + " " + made.string() +
                "), or keep the database in a folder of your own, then try again.";
       },
       [](const fs::path& made, const fs::path&) { remove_access_list(made, 0700); }},
      {"a folder on the way, written by a group through its access list",
       [](const fs::path& site) {
         EXPECT_TRUE(give_access_list(site.parent_path(), {{kNamedGroup, 7, kOtherUser}}, 7));
         return site.parent_path();
       },
       [nogroup](const fs::path& made) {
         return "The folder " + made.string() +
                ", on the way to the database's folder, can be written by the group " + nogroup +
                " through an entry of its access list (group:" + nogroup +
                ":rwx), who could put a folder of their own in the place of the one that holds "
                "the records. Remove that entry (setfacl -x g:" +
                nogroup + " " + made.string() +
                "), or keep the database in a folder of your own outside it, then try again.";
       },
       [](const fs::path& made, const fs::path&) { remove_access_list(made, 0700); }},
      {"the database, read by another user through its access list",
       [](const fs::path& site) {
         const fs::path p = companion(site, "");
         EXPECT_TRUE(give_access_list(p, {{kNamedUser, 4, kOtherUser}}, 4));
         return p;
       },
       [nobody](const fs::path& made) {
         return made.string() + " can be read by another user (" + nobody +
                ") through an entry of its access list (user:" + nobody +
                ":r--), who could read the records Kalvix Lite writes into it. Remove that entry "
                "(setfacl -x u:" +
                nobody + " " + made.string() + "), then try again.";
       },
       [](const fs::path& made, const fs::path&) { remove_access_list(made, 0600); }},
      {"the log, written by another user through its access list",
       [](const fs::path& site) {
         const fs::path p = companion(site, "-wal");
         write_file(p, "");
         ::chmod(p.c_str(), 0600);
         EXPECT_TRUE(give_access_list(p, {{kNamedUser, 6, kOtherUser}}, 6));
         return p;
       },
       [nobody](const fs::path& made) {
         return made.string() + " can be written by another user (" + nobody +
                ") through an entry of its access list (user:" + nobody +
                ":rw-), who could change what Kalvix Lite reads back from it. Remove that entry "
                "(setfacl -x u:" +
                nobody + " " + made.string() + "), then try again.";
       },
       [](const fs::path& made, const fs::path&) { remove_access_list(made, 0600); }},
  };
  refused_until_set_right(cases);

  // The same entry with a mask that takes its writing back lets no one else in.
  TempDir tmp;
  TestApp::Options opts = clinic_at(tmp.path() / "site" / "kalvix-lite.db");
  ASSERT_TRUE(give_access_list(opts.db_path->parent_path(), {{kNamedUser, 7, kOtherUser}}, 5));
  TestApp app(opts);
  EXPECT_EQ(app.invoke("get_database_status")["connected"], true);
  EXPECT_EQ(patients(app), 1u);
}

// The records' files are their user's alone from the moment they exist, whatever path reaches
// them: a database made through a person's link to a file not yet there, and its companions,
// under a umask that lets everyone read. Files of the user's own that others may read are made
// theirs alone at the start, each said in the log.
TEST(PrivateFiles, TheRecordsFilesAreTheUsersAloneWhateverPathReachesThem) {
  TempDir tmp;
  const auto [home, store] = linked_home(tmp);
  TestApp::Options opts;
  opts.db_path = home / "clinic.db";
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const mode_t umask_before = ::umask(0);
  {
    TestApp app(opts);
    add_patient(app, "Asha Devi");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(mode_of(store / ("clinic.db" + std::string(suffix))), 0600u) << suffix;
    }
  }
  ::umask(umask_before);
  EXPECT_TRUE(fs::is_symlink(home / "clinic.db"));

  ASSERT_EQ(::chmod((store / "clinic.db").c_str(), 0644), 0);
  write_file(home / "clinic.db.pending-backups", "");
  ASSERT_EQ(::chmod((home / "clinic.db.pending-backups").c_str(), 0640), 0);
  ::testing::internal::CaptureStderr();
  {
    TestApp app(opts);
    EXPECT_EQ(patients(app), 1u);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            (home / "clinic.db.pending-backups").string() +
                " could be read by other users (its mode was 640); it is now its owner's alone "
                "(600).\n" +
                (store / "clinic.db").string() +
                " could be read by other users (its mode was 644); it is now its owner's alone "
                "(600).\n");
  EXPECT_EQ(mode_of(store / "clinic.db"), 0600u);
}

// What is checked is what is opened: while another program swaps the clinic's folder, on the way
// to the database, with a folder of someone else's (whose database no check lets through), every
// start, save, list, backup and restore either opens the clinic's own records or is refused with
// the sentence. Nothing of the other folder is read into an answer, written or made.
TEST(PrivateFiles, AFolderSwappedBetweenTheCheckAndTheOpenIsNeverReached) {
  TempDir tmp;
  const fs::path shared = tmp.path() / "shared";
  TestApp::Options opts = clinic_at(shared / "clinic" / "site" / "kalvix-lite.db");
  {
    TestApp::Options theirs;
    theirs.db_path = shared / "theirs" / "site" / "kalvix-lite.db";
    TestApp app(theirs);
    add_patient(app, "Not the clinic's");
    const fs::path backup = app.invoke("run_database_backup")["path"].get<std::string>();
    // Named unlike any backup of the clinic's.
    fs::rename(backup, backup.parent_path() / "theirs.db");
  }
  ASSERT_EQ(::chmod((shared / "theirs" / "site" / "kalvix-lite.db").c_str(), 0666), 0);
  // Each folder by what it is, whatever name it has at a moment.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_ino;
  };
  const ino_t clinic = inode(shared / "clinic");
  auto folder_now = [&](ino_t which) {
    return inode(shared / "clinic") == which ? shared / "clinic" : shared / "theirs";
  };
  auto everything_under = [](const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      files[fs::relative(e.path(), dir).string()] =
          e.is_regular_file() ? read_file(e.path()) : std::string("folder");
    }
    return files;
  };
  const auto theirs_before = everything_under(shared / "theirs");
  const fs::path chosen = tmp.path() / "chosen.db";
  const std::set<std::string> in_backup = {"Asha Devi"};
  {
    TestApp app(opts);
    fs::copy_file(app.invoke("run_database_backup")["path"].get<std::string>(), chosen);
  }
  const std::string refused =
      file_others_write(*opts.db_path, "666");  // the other folder, seen at the clinic's name

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    while (!stop) {
      if (::renameat2(AT_FDCWD, (shared / "clinic").c_str(), AT_FDCWD, (shared / "theirs").c_str(),
                      RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  int opened = 0, refused_starts = 0, saved = 0, backups = 0, restores = 0;
  std::vector<std::string> seen_patients;
  // The clinic's patients as the answers say they are.
  std::set<std::string> expected = in_backup;
  for (int round = 0; round < 40; ++round) {
    TestApp app(opts);
    const Json status = app.invoke("get_database_status");
    if (status["connected"] != true) {
      EXPECT_EQ(status["error"], refused);
      ++refused_starts;
      continue;
    }
    ++opened;
    auto answer = [&](const std::string& name, const Json& args) {
      const kalvix::app::Answer a = app.answer(name, args.dump());
      if (!a.ok) {
        EXPECT_EQ(a.body, refused) << name;
      }
      return a;
    };
    const std::string name = "Saved " + std::to_string(round);
    if (answer("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "9840012345"}}).ok) {
      ++saved;
      expected.insert(name);
    }
    const kalvix::app::Answer list = answer("list_patients", {{"search", nullptr}});
    if (list.ok) {
      for (const auto& p : Json::parse(list.body)) {
        seen_patients.push_back(p["name"].get<std::string>());
      }
    }
    if (round % 3 == 0) {
      const kalvix::app::Answer backup = answer("run_database_backup", Json::object());
      if (backup.ok) ++backups;
    }
    if (round % 4 != 0) continue;
    // A backup taken before the swaps began, kept outside the folders swapped: refused, or
    // restored into the clinic's own file.
    const kalvix::app::Answer restore =
        app.answer("restore_database_backup", Json({{"backupPath", chosen}}).dump());
    if (restore.ok) {
      ++restores;
      expected = in_backup;
    } else {
      EXPECT_EQ(restore.body, refused);
    }
  }
  stop = true;
  swapper.join();
  if (folder_now(clinic) != shared / "clinic") {
    ASSERT_EQ(::renameat2(AT_FDCWD, (shared / "clinic").c_str(), AT_FDCWD,
                          (shared / "theirs").c_str(), RENAME_EXCHANGE),
              0);
  }
  std::printf(
      "swapped %ld times: %d starts opened the clinic's records and %d were refused; %d saves, "
      "%d backups, %d restores\n",
      swaps.load(), opened, refused_starts, saved, backups, restores);
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(opened, 0);
  for (const std::string& name : seen_patients) EXPECT_NE(name, "Not the clinic's");
  EXPECT_EQ(everything_under(shared / "theirs"), theirs_before);
  // Every save answered is in the clinic's own file (but those a restore took back).
  TestApp after(opts);
  std::set<std::string> names;
  for (const auto& p : after.invoke("list_patients", {{"search", nullptr}})) {
    names.insert(p["name"].get<std::string>());
  }
  EXPECT_EQ(names, expected);
}

// A lock held by another program is said in a sentence within seconds, never waited for: on
// the list of backups being written the start goes on without clearing it (the records are not
// in it) and a save to a chosen place is refused; on the database itself the start is refused.
TEST(PrivateFiles, ALockHeldByAnotherProgramIsSaidWithinSeconds) {
  TempDir tmp;
  TestApp::Options opts = clinic_at(tmp.path() / "site" / "kalvix-lite.db");
  const fs::path list = support::pending_backups_list_of(*opts.db_path);
  write_file(list, (tmp.path() / "gone" / "b.db").string() + std::string(1, '\0'));
  ::chmod(list.c_str(), 0600);
  // Another program's hold: a lock of another open file, as another process has.
  const int holder = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  ::testing::internal::CaptureStderr();
  auto app = within<std::shared_ptr<TestApp>>(kAtOnce, "a start with the list locked",
                                              [&] { return std::make_shared<TestApp>(opts); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "The interrupted saves listed beside the database were not cleared: " +
                     held_locked(list) + "\n");
  EXPECT_EQ(app->invoke("get_database_status")["connected"], true);
  EXPECT_EQ(patients(*app), 1u);

  const fs::path chosen = tmp.path() / "chosen" / "backup.db";
  const std::string refused = within<std::string>(kAtOnce, "a backup with the list locked", [&] {
    return app->invoke_error("run_database_backup", {{"destinationPath", chosen}});
  });
  EXPECT_EQ(refused, held_locked(list));
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_TRUE(fs::is_empty(chosen.parent_path()));
  ::close(holder);
  EXPECT_EQ(app->invoke("run_database_backup", {{"destinationPath", chosen}})["path"],
            chosen.string());
  app.reset();

  // The database itself, kept locked by a program that holds it for itself.
  db::Connection keeper(*opts.db_path, {});
  keeper.exec_script("PRAGMA locking_mode = EXCLUSIVE");
  keeper.exec_script("BEGIN EXCLUSIVE");
  app = within<std::shared_ptr<TestApp>>(kAtOnce, "a start with the database locked",
                                         [&] { return std::make_shared<TestApp>(opts); });
  EXPECT_EQ(app->invoke("get_database_status")["error"],
            opts.db_path->string() +
                " is held locked by another program, which keeps Kalvix Lite from opening it. "
                "Close that program, then try again.");
}

// SQLite itself never waits on what is at a companion's name, even where nothing checked it
// first (a folder others could write): a pipe at the journal's name, which SQLite opens for
// reading when it looks for a hot journal, is refused at once.
TEST(PrivateFiles, SqliteNeverWaitsOnAPipeAtACompanionsName) {
  TempDir tmp;
  const fs::path file = tmp.path() / "plain.db";
  db::Connection::Options opts;
  opts.wal = false;
  {
    db::Connection conn(file, opts);
    conn.exec_script("CREATE TABLE t (a); INSERT INTO t VALUES (1)");
  }
  ASSERT_EQ(::mkfifo((file.string() + "-journal").c_str(), 0666), 0);
  const std::string outcome = within<std::string>(kAtOnce, "SQLite with a pipe", [&] {
    try {
      db::Connection conn(file, opts);
      return std::to_string(conn.scalar("SELECT a FROM t").as_int());
    } catch (const db::DbError& e) {
      return std::string(e.what());
    }
  });
  EXPECT_EQ(outcome, "unable to open database file");
}

}  // namespace

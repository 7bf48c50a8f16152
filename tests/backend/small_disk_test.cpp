// On a small disk: a restore checks the chosen file through the descriptor it opened before it
// writes anything beside the database (a file that is not a database, one whose header says it
// is smaller than it is, and one whose restore would need more than the room left for all the
// copies it writes, are refused having written nothing, and the saves made beside it go on); a
// backup that fits restores. A file field of the page refuses a file larger than a command may be
// before it copies anything, and a copy that fails is removed at once.
//
// The small disk is a tmpfs mounted for the test, which needs root (CI runs as root); elsewhere
// the tests that need one are skipped with a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/chosen_file.h"
#include "db/database.h"
#include "support/files.h"
#include "test_app.h"

using kalvix::testing::Json;
using kalvix::testing::TempDir;
using kalvix::testing::TestApp;
namespace fs = std::filesystem;
namespace support = kalvix::support;

namespace {

// A tmpfs of `size` mounted at `at` for as long as this lives.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    const std::string options = "size=" + size + ",mode=700";
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string skip_text() const {
    return "a small disk (a tmpfs mounted for the test) cannot be had here (" + why_ +
           "): mounting needs root, which CI has";
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// A file of `size` bytes that takes no room: zeros after `start`.
void sparse_file(const fs::path& p, const std::string& start, std::uint64_t size) {
  std::ofstream(p, std::ios::binary) << start;
  fs::resize_file(p, size);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file under `dir` and its size: what a restore would have written shows here.
std::map<std::string, std::uintmax_t> files_under(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().string()] = e.file_size();
  }
  return out;
}

void add_patient(TestApp& app, const std::string& name) {
  app.invoke("save_patient", {{"id", nullptr}, {"name", name}, {"phone", "9840012345"}});
}

std::size_t patients(TestApp& app) {
  return app.invoke("list_patients", {{"search", nullptr}}).size();
}

// 2 GiB, on a disk of a few megabytes.
constexpr std::uint64_t kHuge = std::uint64_t{2} << 30;

TEST(SmallDisk, ARestoreChecksTheFileBeforeItWritesAnythingAndSavesBesideItGoOn) {
  TempDir tmp;
  // Room for the database, a backup, the log the saves below grow (some 12 MB) and one restore.
  SmallDisk disk(tmp.path() / "disk", "48m");
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_text();
  TestApp::Options opts;
  opts.db_path = tmp.path() / "disk" / "site" / "kalvix-lite.db";
  const fs::path site = opts.db_path->parent_path();
  std::optional<TestApp> app(std::in_place, opts);
  add_patient(*app, "Asha Devi");
  const std::string backup = app->invoke("run_database_backup")["path"];
  ASSERT_EQ(fs::path(backup).parent_path(), site / "backups");

  // Chosen files outside the small disk, each of 2 GiB: zeros; a database's first page followed
  // by zeros, its header vouching for its own size; the same with a header that does not (as
  // SQLite before 2010 left it: its version-valid-for number behind its change counter).
  const fs::path zeros = tmp.path() / "zeros.db";
  sparse_file(zeros, "", kHuge);
  const fs::path huge = tmp.path() / "huge.db";
  const std::string first_page = read_file(backup).substr(0, 4096);
  sparse_file(huge, first_page, kHuge);
  const fs::path unvouched = tmp.path() / "unvouched.db";
  std::string old_header = first_page;
  old_header[92] = static_cast<char>(old_header[24] ^ 0x55);
  sparse_file(unvouched, old_header, kHuge);
  // A real backup of the clinic padded to more than a third of the room left (but less than the
  // room): its restore writes it about three times over, and cannot fit.
  const std::uint64_t room = support::room_left_in(site);
  const fs::path large = tmp.path() / "large.db";
  fs::copy_file(backup, large);
  {
    kalvix::db::Connection::Options o;
    o.wal = false;
    kalvix::db::Connection conn(large, o);
    conn.exec_script("CREATE TABLE padding (b BLOB)");
    conn.execute("INSERT INTO padding VALUES (zeroblob(?1))",
                 {static_cast<std::int64_t>(room / 3 + room / 10)});
  }
  ASSERT_GT(fs::file_size(large), room / 3);
  ASSERT_LT(fs::file_size(large), room);
  const std::string too_large =
      "The backup file is [0-9.]+ [MG]B; restoring it writes [0-9.]+ [MG]B beside the database "
      "\\(a checked copy of the backup, a copy of the database as it is now, and the restored "
      "pages on their way into it\\), more than the room left there \\([0-9.]+ MB\\)\\. "
      "Free some room on that disk, then try again\\.";
  struct Case {
    fs::path chosen;
    std::string refusal;  // a pattern
  };
  const std::vector<Case> cases = {
      {zeros, "Backup file failed validation: file is not a database"},
      {huge, "Backup file failed validation: file is not a database"},
      {unvouched, "The backup file is 2\\.0 GB; restoring it writes [0-9.]+ GB .*"},
      {large, too_large},
  };
  int saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.string());
    const auto before = files_under(site);
    // Saves go on beside the restore while it is refused.
    auto refused = std::async(std::launch::async, [&] {
      return app->invoke_error("restore_database_backup", {{"backupPath", c.chosen}});
    });
    for (int i = 0; i < 14; ++i) add_patient(*app, "Saved beside " + std::to_string(++saved));
    const std::string refusal = refused.get();
    EXPECT_TRUE(std::regex_match(refusal, std::regex(c.refusal))) << refusal;
    EXPECT_FALSE(app->pool().closed());
    EXPECT_EQ(app->host().relaunch_count(), 0);
    // Nothing was written beside the database but what the saves wrote into its own files.
    const auto after = files_under(site);
    for (const auto& [name, size] : after) {
      EXPECT_TRUE(before.count(name) || name.ends_with("-wal") || name.ends_with("-shm")) << name;
    }
    for (int i = 0; i < 14; ++i) add_patient(*app, "Saved after " + std::to_string(++saved));
  }
  EXPECT_EQ(patients(*app), 1u + saved);
  EXPECT_FALSE(fs::exists(site / "kalvix-lite.pre-restore.db"));

  // A real backup that fits restores: the program starts again on it.
  app->invoke("restore_database_backup", {{"backupPath", backup}});
  EXPECT_EQ(app->host().relaunch_count(), 1);
  app.reset();
  TestApp again(opts);
  EXPECT_EQ(patients(again), 1u);
  EXPECT_TRUE(fs::exists(site / "kalvix-lite.pre-restore.db"));
}

TEST(SmallDisk, AFileFieldRefusesAFileLargerThanACommandAndRemovesAFailedCopyAtOnce) {
  TempDir tmp;
  kalvix::app::FilesForThePage page;
  // Larger than any command the page may send with it: refused before a byte is copied.
  const fs::path big = tmp.path() / "stock.csv";
  sparse_file(big, "name,qty\n", std::uint64_t{100} << 20);
  const fs::path edge = tmp.path() / "edge.csv";
  sparse_file(edge, "name,qty\n", kalvix::app::kLargestFileForThePage + 1);
  struct Case {
    fs::path chosen;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {big,
            "stock.csv is 100.0 MB, more than the 64.0 MB a file chosen here may hold. "
            "Choose a smaller file."},
           {edge,
            "edge.csv is 67108865 bytes, more than the 67108864 bytes a file chosen here "
            "may hold. Choose a smaller file."},
       }) {
    try {
      page.take({c.chosen});
      ADD_FAILURE() << "taken: " << c.chosen;
    } catch (const support::FileError& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
  }
  EXPECT_TRUE(page.folder().empty());
  // One as large as a command may be is taken.
  const fs::path fits = tmp.path() / "fits.csv";
  sparse_file(fits, "name,qty\n", kalvix::app::kLargestFileForThePage);
  EXPECT_EQ(fs::file_size(page.take({fits}).at(0)), kalvix::app::kLargestFileForThePage);
  page.clear();

  // A copy that fails half-way (the temporary folder's disk is full) leaves nothing behind.
  SmallDisk disk(tmp.path() / "disk", "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_text();
  const char* const old_tmp = std::getenv("TMPDIR");
  const std::string kept_tmp = old_tmp ? old_tmp : "";
  ::setenv("TMPDIR", (tmp.path() / "disk").c_str(), 1);
  const fs::path two_mb = tmp.path() / "two.csv";
  std::ofstream(two_mb, std::ios::binary) << std::string(2 << 20, 'x');
  const fs::path small = tmp.path() / "small.csv";
  std::ofstream(small, std::ios::binary) << "name,qty\nParacetamol,10\n";
  try {
    page.take({small, two_mb});
    ADD_FAILURE() << "a copy larger than its disk was taken";
  } catch (const support::FileError& e) {
    EXPECT_EQ(std::string(e.what()), support::os_error_text(ENOSPC));
  }
  ASSERT_FALSE(page.folder().empty());
  EXPECT_TRUE(fs::is_empty(page.folder()));
  const auto copies = page.take({small});
  EXPECT_EQ(read_file(copies.at(0)), "name,qty\nParacetamol,10\n");
  page.clear();
  if (old_tmp) {
    ::setenv("TMPDIR", kept_tmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace

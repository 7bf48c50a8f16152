#include "app/chosen_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "db/private_files.h"
#include "support/same_file.h"
#include "support/unicode.h"

namespace kalvix::app {

namespace fs = std::filesystem;
using support::FileError;

namespace {

constexpr int kMostNames = 100;

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : "."; }

}  // namespace

ChosenFile::ChosenFile(fs::path db_path, fs::path target, ChosenFileRules rules)
    : db_path_(std::move(db_path)),
      target_(std::move(target)),
      name_(target_.filename().string()),
      rules_(std::move(rules)) {
  if (auto why = database_file_refusal(db_path_, target_)) throw OwnFileRefusal(*why);
  own_ = own_files(db_path_);
  // From here on the folder is the one held, whatever a link on the way to it becomes; a
  // folder made on the way is never one of the own names (the backups folder aside).
  folder_.emplace(
      folder_of(target_), rules_.make_folders, rules_.folder_mode,
      [this](int parent, const std::string& name) { refuse_own_name(parent, name, true); });
  refuse_own_folder();
  if (!name_.empty()) refuse_own_name(folder_->fd(), name_, false);
}

ChosenFile::ChosenFile(fs::path db_path, support::HeldFolder folder, std::string name,
                       ChosenFileRules rules)
    : db_path_(std::move(db_path)),
      target_(folder.path() / name),
      name_(std::move(name)),
      rules_(std::move(rules)) {
  if (auto why = database_file_refusal(db_path_, target_)) throw OwnFileRefusal(*why);
  own_ = own_files(db_path_);
  folder_.emplace(std::move(folder));
  refuse_own_folder();
  if (!name_.empty()) refuse_own_name(folder_->fd(), name_, false);
}

OwnTempFolder::OwnTempFolder(const std::string& prefix) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec || tmp.empty()) tmp = "/tmp";
  std::string dir = (tmp / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(dir.data())) throw FileError(support::os_error_text(errno));
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    int err = errno;
    ::rmdir(dir.c_str());
    throw FileError(support::os_error_text(err));
  }
  path_ = dir;
}

OwnTempFolder::~OwnTempFolder() {
  ::close(fd_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ChosenFile::~ChosenFile() = default;

// The held folder is none of the own files (a folder made in the place of one).
void ChosenFile::refuse_own_folder() const {
  const std::optional<support::FileId> held = support::file_id_of(folder_->fd());
  for (const OwnFile& f : own_) {
    if (!f.folder && held && support::file_id(f.path) == held) throw OwnFileRefusal(f.refusal);
  }
}

// `name` in the folder `dir_fd`: one of the own names there, whether it exists or not, or a
// name for one of the own files that exist (a link to it, a hard link). A folder may be made
// at the backups folder's name.
void ChosenFile::refuse_own_name(int dir_fd, const std::string& name, bool as_folder) const {
  const std::optional<support::FileId> held = support::file_id_of(dir_fd);
  for (const OwnFile& f : own_) {
    if (as_folder && f.folder) continue;
    if (held && f.path.filename() == name && support::file_id(folder_of(f.path)) == held) {
      throw OwnFileRefusal(f.refusal);
    }
  }
  if (as_folder) return;
  for (bool follow : {false, true}) {
    const std::optional<support::FileId> at = support::file_id_at(dir_fd, name.c_str(), follow);
    if (!at) continue;
    for (const OwnFile& f : own_) {
      if (support::file_id(f.path) == at) throw OwnFileRefusal(f.refusal);
    }
  }
}

support::AtomicFileWriter& ChosenFile::begin() {
  if (name_.empty() || name_ == "." || name_ == "..") throw FileError(rules_.folder);
  struct stat st {};
  if (::fstatat(folder_->fd(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) throw FileError(rules_.folder);
    using Existing = ChosenFileRules::Existing;
    fill_empty_ = rules_.existing == Existing::FillEmpty && S_ISREG(st.st_mode) && st.st_size == 0;
    // A taken name is kept unless replaced or filled; with other names to try, one of them
    // is taken at the commit.
    if (rules_.existing != Existing::Replace && !fill_empty_ && !rules_.next_name) {
      throw FileError(rules_.taken);
    }
  }
  if (rules_.listed) {
    // Listed in the database's folder, as checked.
    db::DatabaseFilesPtr files;
    try {
      files = db::check_installation_files(db_path_);
    } catch (const db::DbError& e) {
      throw FileError(e.what());
    }
    pending_.emplace(files->given_folder(), db_path_, target_);
  }
  writer_.emplace(*folder_, name_, rules_.file_mode);
  return *writer_;
}

void ChosenFile::check_before_rename(const std::string& name) const {
  refuse_own_folder();
  refuse_own_name(folder_->fd(), name, false);
  struct stat st {};
  bool there = ::fstatat(folder_->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (there && S_ISDIR(st.st_mode)) throw FileError(rules_.folder);
  // The empty file it was to fill has been given something in the meantime.
  if (fill_empty_ && there && !(S_ISREG(st.st_mode) && st.st_size == 0)) {
    throw FileError(rules_.taken);
  }
}

void ChosenFile::commit() {
  if (!writer_) throw FileError(support::os_error_text(EBADF));
  try {
    if (rules_.existing == ChosenFileRules::Existing::Replace || fill_empty_) {
      writer_->commit([&] { check_before_rename(name_); });
    } else {
      bool placed = false;
      for (int n = 1; !placed && n <= kMostNames; ++n) {
        const std::string name = n == 1 ? name_ : rules_.next_name(n);
        placed = writer_->commit_if_absent(name, [&] { check_before_rename(name); });
        if (!rules_.next_name) break;
      }
      // Made in the meantime by another program.
      if (!placed) {
        throw FileError(rules_.next_name ? support::os_error_text(EEXIST) : rules_.taken);
      }
    }
  } catch (const support::FileNotHeld& e) {
    throw FileError(rules_.not_written.empty() ? std::string(e.what()) : rules_.not_written);
  }
  target_ = writer_->target();
}

const fs::path& ChosenFile::toolkit_path() {
  if (!writer_) throw FileError(support::os_error_text(EBADF));
  if (toolkit_dir_) return toolkit_path_;
  toolkit_dir_.emplace("kalvix-lite-save");
  // A short name of its own: a toolkit may add to it for a file of its own beside it.
  toolkit_path_ = toolkit_dir_->path() / "saving";
  return toolkit_path_;
}

void ChosenFile::commit_written_elsewhere() {
  if (!writer_ || !toolkit_dir_) throw FileError(rules_.not_written);
  {
    // Whatever is at the name but a plain file (a link, a folder, a pipe) is refused unread.
    std::optional<support::FileToRead> written;
    try {
      written.emplace(toolkit_dir_->fd(), toolkit_path_.filename().string());
    } catch (const FileError&) {
      throw FileError(rules_.not_written);
    }
    if (written->size() == 0) throw FileError(rules_.not_written);
    writer_->copy_from(*written);
  }
  toolkit_dir_.reset();
  commit();
}

ChosenFileRules dialog_file_rules(const fs::path& target) {
  ChosenFileRules rules;
  rules.existing = ChosenFileRules::Existing::Replace;
  std::string name = target.filename().string();
  rules.folder = support::lossy_utf8(name.empty() ? target.string() : name) +
                 " is a folder. Choose a name for the file.";
  rules.not_written = "The file was not written into the chosen folder. Try again.";
  rules.file_mode = 0644;
  return rules;
}

FilesForThePage::~FilesForThePage() { clear(); }

void FilesForThePage::clear() {
  std::lock_guard lock(mu_);
  folder_.reset();
}

fs::path FilesForThePage::folder() const {
  std::lock_guard lock(mu_);
  return folder_ ? folder_->path() : fs::path();
}

namespace {

// The copies made by one take(), removed at once unless it hands them over.
class CopiesMade {
 public:
  explicit CopiesMade(int folder_fd) : folder_fd_(folder_fd) {}
  ~CopiesMade() {
    if (kept_) return;
    for (const auto& [sub, name] : made_) {
      const int sub_fd =
          ::openat(folder_fd_, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub_fd >= 0) {
        if (!name.empty()) ::unlinkat(sub_fd, name.c_str(), 0);
        ::close(sub_fd);
      }
      ::unlinkat(folder_fd_, sub.c_str(), AT_REMOVEDIR);
    }
  }
  CopiesMade(const CopiesMade&) = delete;
  CopiesMade& operator=(const CopiesMade&) = delete;

  void folder_made(const std::string& sub) { made_.emplace_back(sub, std::string()); }
  void file_made(const std::string& name) { made_.back().second = name; }
  void keep() { kept_ = true; }

 private:
  int folder_fd_;
  std::vector<std::pair<std::string, std::string>> made_;
  bool kept_ = false;
};

}  // namespace

std::vector<fs::path> FilesForThePage::take(const std::vector<fs::path>& chosen) {
  // Each opened and checked before anything is copied: one that is refused hands over none.
  std::vector<std::unique_ptr<support::FileToRead>> files;
  for (const fs::path& p : chosen) {
    files.push_back(std::make_unique<support::FileToRead>(p));
    // The page would send it on in a command, which the bridge refuses past its limit: said
    // here, before a byte of it is read.
    if (const std::uint64_t size = files.back()->size(); size > kLargestFileForThePage) {
      std::string name = p.filename().string();
      std::string is = support::size_text(size), most = support::size_text(kLargestFileForThePage);
      // Just over: the rounded sizes would read alike.
      if (is == most) {
        is = std::to_string(size) + " bytes";
        most = std::to_string(kLargestFileForThePage) + " bytes";
      }
      throw support::FileError(support::lossy_utf8(name.empty() ? p.string() : name) + " is " + is +
                               ", more than the " + most +
                               " a file chosen here may hold. Choose a smaller file.");
    }
  }
  // The folder is held for this call: a clear() meanwhile (the window closing) removes it once
  // the copies are made.
  std::shared_ptr<OwnTempFolder> folder;
  std::vector<std::string> subs;
  {
    std::lock_guard lock(mu_);
    if (!folder_) folder_ = std::make_shared<OwnTempFolder>("kalvix-lite-open");
    folder = folder_;
    for (std::size_t i = 0; i < files.size(); ++i) subs.push_back(std::to_string(++taken_));
  }
  CopiesMade made(folder->fd());
  std::vector<fs::path> copies;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A folder of its own for each copy, so that the file keeps its name whatever was taken
    // before.
    const std::string& sub = subs[i];
    if (::mkdirat(folder->fd(), sub.c_str(), 0700) != 0) {
      throw FileError(support::os_error_text(errno));
    }
    made.folder_made(sub);
    std::string name = chosen[i].filename().string();
    if (name.empty() || name == "." || name == "..") name = "file";
    const int sub_fd =
        ::openat(folder->fd(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub_fd < 0) throw FileError(support::os_error_text(errno));
    const int out =
        ::openat(sub_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int open_err = errno;
    ::close(sub_fd);
    if (out < 0) throw FileError(support::os_error_text(open_err));
    made.file_made(name);
    try {
      files[i]->copy_to(out);
    } catch (...) {
      ::close(out);
      throw;
    }
    if (::close(out) != 0) throw FileError(support::os_error_text(errno));
    copies.push_back(folder->path() / sub / name);
  }
  made.keep();
  return copies;
}

}  // namespace kalvix::app

#include "app/database_files.h"

#include <algorithm>

#include "db/live_restore.h"
#include "support/backup_files.h"
#include "support/same_file.h"

namespace kalvix::app {

namespace fs = std::filesystem;

namespace {

const char* const kDatabase =
    "That file is Kalvix Lite's own database, which holds every record. Choose another name or "
    "folder.";
const char* const kPartOfDatabase =
    "That file is part of Kalvix Lite's own database. Choose another name or folder.";
const char* const kPreRestore =
    "That name is kept for the copy of the database made before a restore. Choose another name "
    "or folder.";

}  // namespace

std::vector<fs::path> database_and_companions(const fs::path& db_path) {
  std::vector<fs::path> files;
  auto add = [&files](const fs::path& p) {
    if (std::find(files.begin(), files.end(), p) == files.end()) files.push_back(p);
  };
  // SQLite names its companions from the file the path leads to, not from a link to it.
  const fs::path resolved = support::resolved_path(db_path);
  add(db_path);
  add(resolved);
  for (const fs::path& base : {db_path, resolved}) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) add(fs::path(base.string() + suffix));
  }
  return files;
}

std::vector<OwnFile> own_files(const fs::path& db_path) {
  std::vector<OwnFile> own;
  for (const fs::path& p : database_and_companions(db_path)) {
    bool database = p == db_path || p == support::resolved_path(db_path);
    own.push_back({p, database ? kDatabase : kPartOfDatabase});
  }
  // The program's other names, beside the path as given and, through a link, beside the file
  // it leads to, by which another program on the same file (or this one, started with the
  // file's own path) names them. The pre-restore copy is taken by the next restore even while
  // no such copy exists; a file saved in the place of the others loses the list of
  // half-written backups, breaks a running restore's lock, or stands where every later backup
  // goes.
  auto add = [&own](OwnFile f) {
    bool listed =
        std::any_of(own.begin(), own.end(), [&](const OwnFile& o) { return o.path == f.path; });
    if (!listed) own.push_back(std::move(f));
  };
  for (const fs::path& base : {db_path, support::resolved_path(db_path)}) {
    add({support::pre_restore_path_of(base), kPreRestore});
    add({support::pending_backups_list_of(base), kPartOfDatabase});
    add({db::restore_marker_path(base), kPartOfDatabase});
    add({support::backups_dir_of(base), kPartOfDatabase, true});
  }
  return own;
}

std::optional<std::string> database_file_refusal(const fs::path& db_path, const fs::path& chosen) {
  const std::vector<OwnFile> own = own_files(db_path);
  for (const OwnFile& f : own) {
    if (support::same_file(chosen, f.path)) return f.refusal;
  }
  // A folder on the way, made or still to be made, at one of the names.
  struct Known {
    const OwnFile* file;
    fs::path resolved;
    std::optional<support::FileId> id;
  };
  std::vector<Known> known;
  for (const OwnFile& f : own) {
    if (!f.folder) known.push_back({&f, support::resolved_path(f.path), support::file_id(f.path)});
  }
  const fs::path resolved = support::resolved_path(chosen);
  for (fs::path folder = resolved.parent_path(); folder.has_relative_path();
       folder = folder.parent_path()) {
    const std::optional<support::FileId> id = support::file_id(folder);
    for (const Known& k : known) {
      if ((id && id == k.id) || folder == k.resolved) return k.file->refusal;
    }
  }
  return std::nullopt;
}

}  // namespace kalvix::app

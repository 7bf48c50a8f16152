// Before SQLite opens a database: every file it would read and write there, and every folder on
// the way to them, is this user's alone, and what was checked is what is opened.
//
// Another user who can write the database's folder (the sticky bit too: there they can still make
// a companion's name first), or whose file lies at a companion's name, would read the records
// SQLite writes into it and change what it reads back; one who can rename a folder on the way
// could put a folder of their own in the place of the database's between the check and the
// open. So the check walks from the root down, one folder at a time, each held open by its
// descriptor and looked up in the one before it: every folder on the way belongs to the user or
// the administrator and no one else can write it (a folder on the way may be sticky, the
// database's own may not); access lists count. The database's own name may be a link (a
// person's link to their file): it is followed as SQLite would, with the same rule for every
// folder on its way. Anything else stops the open with a sentence, and nothing of the other
// user's is removed or changed.
//
// The folders checked stay held: SQLite opens the database and its companions in them through
// their descriptors (db::HeldFolderName), and the program's own files beside the database are
// opened there too, so no later change to a path makes the program read or write another file.
// Nothing is opened but the folders while checking, so nothing here waits on what another
// program put at a name.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/vacuum_into.h"
#include "support/files.h"

namespace kalvix::db {

// A database's folders, checked and held open.
class DatabaseFiles {
 public:
  // Takes the two descriptors.
  DatabaseFiles(std::filesystem::path path, int given_folder,
                std::filesystem::path given_folder_path, std::string given_name, int folder,
                std::filesystem::path folder_path, std::string name);
  ~DatabaseFiles();
  DatabaseFiles(const DatabaseFiles&) = delete;
  DatabaseFiles& operator=(const DatabaseFiles&) = delete;

  // The database's path as the program was given it.
  const std::filesystem::path& path() const { return path_; }
  // The folder of that path, held: the program's own files beside the database are there
  // (backups, the copy kept before a restore, the list of pending backups, a restore's lock).
  int given_folder() const { return given_folder_; }
  const std::filesystem::path& given_folder_path() const { return given_folder_path_; }
  const std::string& given_name() const { return given_name_; }
  // The folder of the database file itself (the same, but where the name is a link), held: the
  // file and SQLite's companions of it are there.
  int folder() const { return folder_; }
  const std::filesystem::path& folder_path() const { return folder_path_; }
  const std::string& name() const { return name_; }
  // The name by which a Connection opens the database in its held folder.
  std::string sqlite_name() const { return sqlite_folder_.name_of(name_); }

 private:
  std::filesystem::path path_;
  int given_folder_;
  std::filesystem::path given_folder_path_;
  std::string given_name_;
  int folder_;
  std::filesystem::path folder_path_;
  std::string name_;
  HeldFolderName sqlite_folder_;
};

using DatabaseFilesPtr = std::shared_ptr<const DatabaseFiles>;

// The database file and SQLite's companions of it ("-wal", "-shm", "-journal"): each that exists
// is a plain file of this user that no other user can write, nor read through an access list,
// in a folder of this user (or of the administrator) that no other user can write, on a way of
// such folders (or sticky ones) from the root. A file of the user's own that others may read by
// its mode is made 0600, with a line in the log. Throws DbError with the sentence of
// support::NotPrivate, or with the system's text when a folder cannot be looked at.
DatabaseFilesPtr check_database_files(const std::filesystem::path& path);

// The same for the installation's database, and for the program's own files beside it, which
// the start and a restore open: the list of backups being written (".pending-backups") and the
// restore's marker (".restoring"). With `make_folders` (the start), missing folders on the way
// are made owner-only (0700), each in the folder judged before it.
DatabaseFilesPtr check_installation_files(const std::filesystem::path& path,
                                          bool make_folders = false);

// The database's backups folder ("backups" beside it), held: looked up in the database's held
// folder, never through a link, made owner-only when missing, and checked as the database's
// folder is. Throws DbError with the sentence, or with the system's text.
support::HeldFolder backups_folder(const DatabaseFiles& files, bool make);

// The folder of the database's path as given, held anew (for a file of the program's written
// there: the restore's checked copy, the copy kept before a restore).
support::HeldFolder hold_given_folder(const DatabaseFiles& files);

}  // namespace kalvix::db

// A copy of a database written into a file the program holds open. VACUUM INTO given a path has
// SQLite look the name up again when it opens it, links followed (through /proc/self/fd/… too,
// which it resolves back to the file's name), so in a folder that others can write a link put at
// the name in the meantime would take the copy. Every connection therefore opens through a thin
// layer over SQLite's own file access that also knows files handed over by their descriptor, and
// folders held open by theirs (the database's, so that what was checked is what is opened).
#pragma once

#include <string>

namespace kalvix::db {

class Connection;

// The name of that layer, registered on first use; every Connection opens through it. Null
// when SQLite has no file access to build it on (it then opens with its default). Registering it
// also makes every file SQLite opens by a name open without waiting (O_NONBLOCK), and refuses a
// pipe or a socket there at once: SQLite opens a journal's name for reading when it looks for a
// hot journal, and a pipe opened so would wait for a writer for ever. No file SQLite makes is
// given more than its owner's read and write (SQLite would give a companion the database's mode).
const char* connection_vfs_name();

// A name by which a Connection opens the file held open as `fd` (a private copy the program
// wrote), for as long as this lives: what SQLite then reads and writes is that file, never one
// looked up by a name in its folder. Its journal is an unnamed temporary file; it has no
// write-ahead log, and no lock but the program's own hold on it.
class HeldFileName {
 public:
  explicit HeldFileName(int fd);
  ~HeldFileName();
  HeldFileName(const HeldFileName&) = delete;
  HeldFileName& operator=(const HeldFileName&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A name by which a Connection opens a file in the folder held open as `dir_fd` (a folder
// checked to be the user's alone, db/private_files.h), for as long as this lives: SQLite opens
// the file, its companions (-wal, -shm, -journal) and the folder itself (to flush it) in that
// folder, looked up from its descriptor, whatever another program makes of the folder's path
// meanwhile, and never through a link at any of their names. What it creates there is its
// owner's alone (0600).
class HeldFolderName {
 public:
  explicit HeldFolderName(int dir_fd);
  ~HeldFolderName();
  HeldFolderName(const HeldFolderName&) = delete;
  HeldFolderName& operator=(const HeldFolderName&) = delete;
  // The name by which SQLite opens the file `file` of the folder.
  std::string name_of(const std::string& file) const;

 private:
  std::string folder_;
};

// Writes a complete, compacted copy of the connection's main database (VACUUM INTO) into the
// open file `fd`: empty, open for reading and writing, and never reached by a name. Its journal
// while it is written is an unnamed temporary file. Throws DbError with SQLite's text.
void vacuum_into_file(Connection& conn, int fd);

}  // namespace kalvix::db

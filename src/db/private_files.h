// Before SQLite opens a database by its name: every file it would read and write there, and every
// folder they are in, is this user's alone. Another user who can write the database's folder (the
// sticky bit too: there they can still make a companion's name first), or whose file lies at a
// companion's name, would read the records SQLite writes into it and change what it reads back.
// So such a folder or file stops the open with a sentence, and nothing of the other user's is
// removed or changed. The database's own name may be a link (a person's link to their file): it is
// followed as SQLite follows it, and the folder of each link on the way is checked too; the
// companions are looked at beside the name as given and beside the file it leads to. Nothing is
// opened but the folders, and no name is followed but the database's own, so nothing here waits
// on what another program put at a name. The folders above the database's are not checked.
#pragma once

#include <filesystem>

namespace kalvix::db {

// The database file and SQLite's companions of it ("-wal", "-shm", "-journal"): each that exists
// is a plain file of this user that no other user can write, in a folder of this user (or of the
// administrator) that no other user can write. Throws DbError with the sentence of
// support::NotPrivate, or with the system's text when a folder cannot be looked at.
void check_database_files(const std::filesystem::path& path);

// The same for the installation's database, and for the program's own files beside it, which
// the start and a restore open: the list of backups being written (".pending-backups") and the
// restore's marker (".restoring").
void check_installation_files(const std::filesystem::path& path);

}  // namespace kalvix::db

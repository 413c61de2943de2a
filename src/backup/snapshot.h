#pragma once

#include <filesystem>

#include "core/states.h"
#include "db/database.h"
#include "platform/result.h"

namespace qorvane {

// Every copy of a database this program makes goes through here: a consistent
// snapshot taken with SQLite's online backup, never the file's bytes read while
// a connection may be writing them. The copy is written to a temporary file in
// the target's folder, checked, flushed to disk, given the source's last-write
// time and renamed over `target`. Temporary files that a killed run left in
// that folder are removed first. The error is the library's or the system's
// text.

// A snapshot of the live database through the program's own connection, in
// small steps that each hold the database lock only briefly: a change waits
// for one step at most, and its writes reach the copy as they are made, so the
// copy is the state of the moment its last step ends. The flush to disk holds
// no lock. The program's connection must outlive the call.
ErrorOr<void> snapshot_live_database(DbState& db, const std::filesystem::path& target);

// A snapshot of a database file that no connection of this program writes
// (an earlier backup), through a connection of its own that only reads.
ErrorOr<void> snapshot_database(const std::filesystem::path& source, const std::filesystem::path& target);

// Opens a file chosen for restoring and checks that the program could start on
// it: it is a regular file, it opens as SQLite, PRAGMA quick_check answers "ok",
// it holds the program's main tables and no trigger, and a private copy of it
// in `scratch_folder` passes start-up's upgrade and layout check (an older
// layout that start-up upgrades passes). The connection keeps a read
// transaction open, so a restore copies exactly the state that was checked.
// The error is the reason. Nothing but the scratch copy is written, and the
// log files of a file in write-ahead-log mode while it is read; all of them
// are removed again.
ErrorOr<Connection> open_checked_backup(const std::filesystem::path& file, const std::filesystem::path& scratch_folder);

// Copies a checked backup into the live connection with the online backup, so
// the live file is never left half old, half new; it keeps its rollback
// journal whatever mode the backup was in. The caller holds the
// database lock.
ErrorOr<void> restore_database(Connection& checked_backup, Connection& live);

}  // namespace qorvane

#pragma once

#include <filesystem>

#include "db/database.h"
#include "platform/result.h"

namespace qorvane {

// Every copy of a database this program makes goes through here: a consistent
// snapshot taken with SQLite's online backup from a connection of its own, never
// the file's bytes read while another connection may be writing them. The copy
// is written to a temporary file in the target's folder, flushed to disk, given
// the source's last-write time and renamed over `target`. Temporary files that
// a killed run left in that folder are removed first. Snapshots and restores run
// one at a time in the program. The error is the library's or the system's text.
ErrorOr<void> snapshot_database(const std::filesystem::path& source, const std::filesystem::path& target);

// Opens a file chosen for restoring and checks that it is a sound database of
// this program: it opens as SQLite, PRAGMA quick_check answers "ok" and it holds
// the program's main tables. The connection keeps a read transaction open, so a
// restore copies exactly the state that was checked. The error is the reason.
ErrorOr<Connection> open_checked_backup(const std::filesystem::path& file);

// Copies a checked backup into the live connection with the online backup, so
// the live file is never left half old, half new. The caller holds the
// database lock.
ErrorOr<void> restore_database(Connection& checked_backup, Connection& live);

}  // namespace qorvane

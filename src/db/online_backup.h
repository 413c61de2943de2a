#pragma once

#include <string>

#include "db/database.h"

struct sqlite3_backup;

namespace qorvane {

// SQLite's online backup of one connection's database into another's, taken
// in steps. Between two steps the source is free: a write through the source
// connection itself is carried into the copy as it happens (pages already
// copied are updated), while a write through any other connection makes the
// next step start the copy over. The copy is complete, and one consistent
// state of the source, once a step answers true.
//
// The destination keeps its own journal mode: the pages come over as they
// are, the header's write-ahead-log flag with them, so a copy of a file in
// that mode would otherwise turn a rollback-journal destination into one.
//
// Neither connection may be used by anyone else during a step, nor while the
// backup starts or ends; between steps the source connection may be used
// (its writes also touch the destination) but the destination may not.
class OnlineBackup {
public:
    static ErrorOr<OnlineBackup> start(Connection& source, Connection& destination);

    OnlineBackup(OnlineBackup&& other) noexcept;
    OnlineBackup& operator=(OnlineBackup&&) = delete;
    OnlineBackup(const OnlineBackup&) = delete;
    ~OnlineBackup();  // ends the backup when finish() was not called

    // Copies up to `pages` more pages (all that are left when negative): true
    // once the copy is complete. A source that another connection holds locked
    // for its write is not an error: nothing is copied and the answer is false.
    ErrorOr<bool> step(int pages);

    // Pages in the source database, and those still to copy, as the last step saw them.
    int source_pages() const;
    int remaining_pages() const;

    // Ends the backup and, when the copy is complete, gives the destination
    // back its journal mode; the error is the first failure of any step or
    // the reason the mode could not be set.
    ErrorOr<void> finish();

private:
    OnlineBackup(sqlite3_backup* backup, Connection& destination, std::string destination_mode)
        : backup_(backup), destination_(&destination), destination_mode_(std::move(destination_mode)) {}
    sqlite3_backup* backup_ = nullptr;
    Connection* destination_ = nullptr;
    std::string destination_mode_;
    bool complete_ = false;
};

// Replaces the whole content of `destination` with that of `source` in one
// step: the source is read under one read lock, so the copy is one consistent
// state of it even while other connections write. A source that stays locked
// by a writer is waited for up to the busy timeout. For copies of files that
// nobody writes meanwhile, and for a restore under the database lock.
ErrorOr<void> copy_database(Connection& source, Connection& destination);

}  // namespace qorvane

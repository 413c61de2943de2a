/*
 * Wraps SQLite's online backup of the main database. start records the destination's journal mode
 * and begins the backup, and step turns SQLite's codes into done, not yet, or an error. finish
 * ends the backup and restores the recorded mode only after a complete copy. copy_database asks
 * for every remaining page per step and retries with short sleeps until the busy deadline.
 */
#include "db/online_backup.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace qorvane {

namespace {

// Extended result codes carry their primary code in the low byte, so SQLITE_BUSY_SNAPSHOT masks to
// SQLITE_BUSY.
bool is_busy(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

}  // namespace

ErrorOr<OnlineBackup> OnlineBackup::start(Connection& source, Connection& destination) {
    auto destination_mode = TRY(destination.journal_mode());
    sqlite3_backup* backup = sqlite3_backup_init(destination.raw(), "main", source.raw(), "main");
    // A failed init leaves its error on the destination connection.
    if (!backup)
        return destination.last_error();
    return OnlineBackup(backup, destination, std::move(destination_mode));
}

// Clearing the moved-from handle stops its destructor from finishing the same backup.
OnlineBackup::OnlineBackup(OnlineBackup&& other) noexcept
    : backup_(std::exchange(other.backup_, nullptr)),
      destination_(other.destination_),
      destination_mode_(std::move(other.destination_mode_)),
      complete_(other.complete_) {}

// The finish result is dropped here; only finish() reports it.
OnlineBackup::~OnlineBackup() {
    if (backup_)
        sqlite3_backup_finish(backup_);
}

ErrorOr<bool> OnlineBackup::step(int pages) {
    int code = sqlite3_backup_step(backup_, pages);
    if (code == SQLITE_DONE) {
        complete_ = true;
        return true;
    }
    if (code == SQLITE_OK || is_busy(code))
        return false;
    return Error{sqlite3_errstr(code)};
}

int OnlineBackup::source_pages() const { return sqlite3_backup_pagecount(backup_); }
int OnlineBackup::remaining_pages() const { return sqlite3_backup_remaining(backup_); }

ErrorOr<void> OnlineBackup::finish() {
    // Clearing backup_ first keeps the destructor from finishing the backup again; this code also
    // reports a failure that an earlier step hit.
    int code = sqlite3_backup_finish(std::exchange(backup_, nullptr));
    if (code != SQLITE_OK)
        return destination_->last_error();
    if (complete_)
        return destination_->set_journal_mode(destination_mode_);
    return {};
}

ErrorOr<void> copy_database(Connection& source, Connection& destination) {
    auto backup = TRY(OnlineBackup::start(source, destination));
    // A writer on another connection holds the file only for its commit; the
    // step is retried until the same deadline as any statement's busy wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Connection::busy_timeout_ms);
    // A step of -1 asks for every remaining page, and false means the source was busy, so the step
    // is retried.
    while (!TRY(backup.step(-1))) {
        if (std::chrono::steady_clock::now() >= deadline)
            return Error{sqlite3_errstr(SQLITE_BUSY)};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return backup.finish();
}

}  // namespace qorvane

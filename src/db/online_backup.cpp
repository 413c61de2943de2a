#include "db/online_backup.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace qorvane {

ErrorOr<void> copy_database(Connection& source, Connection& destination) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.raw(), "main", source.raw(), "main");
    if (!backup)
        return destination.last_error();
    // A writer on another connection holds the file only for its commit; the
    // step is retried until the same deadline as any statement's busy wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Connection::busy_timeout_ms);
    int code = sqlite3_backup_step(backup, -1);
    while ((code == SQLITE_BUSY || code == SQLITE_LOCKED || (code & 0xff) == SQLITE_BUSY) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        code = sqlite3_backup_step(backup, -1);
    }
    sqlite3_backup_finish(backup);
    if (code != SQLITE_DONE)
        return Error{sqlite3_errstr(code)};
    return {};
}

}  // namespace qorvane

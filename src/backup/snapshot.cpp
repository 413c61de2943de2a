#include "backup/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "core/schema.h"
#include "db/online_backup.h"
#include "platform/private_files.h"

namespace qorvane {

namespace fs = std::filesystem;
using platform::PartialFile;
using platform::path_error;
using platform::folder_of;
using platform::remove_abandoned_partial_files;

namespace {

// Pages copied while the live connection is held: small enough that a change
// waiting for the step is not kept noticeably (a few milliseconds), large
// enough that the steps' own cost stays small beside the copying.
constexpr int pages_per_step = 512;
// After each step the lock is left free this long, so a change that waits for
// it gets it before the next step takes it again.
constexpr auto pause_between_steps = std::chrono::microseconds(200);
// While a copy runs, the live connection reads the file through a memory map
// (the library's own limit applies), which spares a system call per page.
constexpr const char* mapped_reads = "PRAGMA mmap_size = 4294967296";
constexpr const char* unmapped_reads = "PRAGMA mmap_size = 0";
// Unwritten bytes a copy may leave behind it before it waits for the disk. A
// sale's own flush can queue behind what the copy has in flight, so this is
// kept to what a disk writes in a few milliseconds; the copy, which writes in
// order, loses little speed by it (measured on the benchmark's shop: a sale
// beside back-to-back backups waited a median 13 ms here against 27 ms with
// 32 MB, and its 99th percentile fell from about 250 ms to about 100 ms).
constexpr std::uintmax_t unwritten_copy_bytes = 2 * 1024 * 1024;

// Tables every version of the program's database has.
constexpr std::array<const char*, 4> main_tables = {"shop_settings", "products", "invoices", "invoice_items"};

// A read transaction that actually holds the file's shared lock: the copied
// pages and the last-write time read meanwhile belong to the same state.
ErrorOr<void> begin_reading(Connection& connection) {
    return connection.execute_script("BEGIN; SELECT count(*) FROM sqlite_schema;");
}

// Something that opening would block on (a named pipe) or that is no database
// file at all (a folder, a device) is refused before the library opens it.
ErrorOr<void> require_regular_file(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return path_error("could not read the file", file, errno);
    if (S_ISREG(status.st_mode))
        return {};
    const char* kind = S_ISDIR(status.st_mode)    ? "a folder"
                       : S_ISFIFO(status.st_mode) ? "a named pipe"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                                                                            : "not a plain file";
    return Error{std::string("it is ") + kind + ", not a regular file"};
}

ErrorOr<struct timespec> last_write_time_of(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return path_error("could not read the file", file, errno);
    return status.st_mtim;
}

// What is known of the live database at the moment its copy was complete.
struct CopiedState {
    struct timespec last_write_time {};
    int pages = 0;
};

// How a copy of the live database goes: only another program writing the
// same file holds it up, and that has bounds.
struct LiveCopyProgress {
    int copied = -1;
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    int restarts = 0;
};

// A write through another connection makes the copy start over; a program
// that never stops writing the same file would keep it from ever ending.
constexpr int restarts_allowed = 20;

// One step of the backup from the live connection, under the database lock:
// the state of the live file once the copy is complete, else nothing.
ErrorOr<std::optional<CopiedState>> step_live_copy(Connection& live, Connection& copy,
                                                   std::optional<OnlineBackup>& backup, LiveCopyProgress& progress) {
    if (!backup) {
        TRY(live.execute_script(mapped_reads));
        backup.emplace(TRY(OnlineBackup::start(live, copy)));
    }
    if (TRY(backup->step(pages_per_step)))
        return std::optional<CopiedState>(CopiedState{TRY(last_write_time_of(live.file_path())), backup->source_pages()});
    // Another program's connection holding the file for its write lets a step
    // copy nothing; that wait ends like any busy wait.
    // The program's own writes may add pages to copy, but only a start over
    // takes back pages already copied.
    auto now = std::chrono::steady_clock::now();
    int copied = backup->source_pages() - backup->remaining_pages();
    if (copied < progress.copied && ++progress.restarts > restarts_allowed)
        return Error{"the database kept being changed by another program during the copy"};
    if (copied != progress.copied) {
        progress.copied = copied;
        progress.last_progress = now;
    } else if (now - progress.last_progress > std::chrono::milliseconds(Connection::busy_timeout_ms)) {
        return Error{"database is locked"};
    }
    return std::optional<CopiedState>();
}

// The online backup from the program's connection into `copy`, one step per
// hold of the database lock. The backup is tied to that connection, so it
// starts, steps and ends only under the lock; a poisoned lock ends it without,
// since nobody uses the connection after that. Between steps, with the lock
// free, the copied bytes go on to the disk.
ErrorOr<CopiedState> copy_live_in_steps(DbState& db, Connection& copy, PartialFile& partial) {
    std::optional<OnlineBackup> backup;
    LiveCopyProgress progress;
    for (;;) {
        {
            auto live = TRY(db.lock());
            auto stepped = step_live_copy(*live, copy, backup, progress);
            if (stepped.is_error() || stepped.value()) {
                auto ended = backup ? backup->finish() : ErrorOr<void>();
                backup.reset();
                (void)live->execute_script(unmapped_reads);
                if (stepped.is_error())
                    return stepped.release_error();
                TRY(ended);
                return *stepped.value();
            }
        }
        std::this_thread::sleep_for(pause_between_steps);
        partial.write_back(unwritten_copy_bytes);
    }
}

// The finished copy is a whole database before it counts: it opens, its pages
// are those the backup copied and fill the file exactly, and its schema reads.
ErrorOr<void> check_copy(const fs::path& file, int expected_pages) {
    auto copy = TRY(Connection::open_read_only(file));
    auto read = [&](const char* sql) -> ErrorOr<std::int64_t> {
        auto statement = TRY(Statement::prepare(copy, sql));
        TRY(statement.first_row());
        return TRY(statement.integer(0));
    };
    auto pages = TRY(read("PRAGMA page_count"));
    auto page_size = TRY(read("PRAGMA page_size"));
    TRY(read("SELECT count(*) FROM sqlite_schema"));
    std::error_code unreadable;
    auto size = fs::file_size(file, unreadable);
    if (unreadable)
        return path_error("could not read the file", file, unreadable.value());
    if (pages != expected_pages || size != static_cast<std::uintmax_t>(pages * page_size))
        return Error{"the copy is incomplete: " + std::to_string(size) + " bytes in " + std::to_string(pages) +
                     " pages where " + std::to_string(expected_pages) + " were copied"};
    return {};
}

// The finished copy checked, given the source's last-write time, flushed and
// renamed into place.
ErrorOr<void> keep_copy(PartialFile& partial, const CopiedState& copied, const fs::path& target) {
    TRY(check_copy(partial.path(), copied.pages));
    TRY(partial.set_last_write_time(copied.last_write_time));
    return partial.commit(target);
}

}  // namespace

ErrorOr<void> snapshot_live_database(DbState& db, const fs::path& target) {
    auto folder = folder_of(target);
    remove_abandoned_partial_files(folder);
    auto partial = TRY(PartialFile::create(folder));
    CopiedState copied;
    {
        auto copy = TRY(Connection::open_copy_target(partial.path()));
        copied = TRY(copy_live_in_steps(db, copy, partial));
    }
    return keep_copy(partial, copied, target);
}

ErrorOr<void> snapshot_database(const fs::path& source, const fs::path& target) {
    TRY(require_regular_file(source));
    auto folder = folder_of(target);
    remove_abandoned_partial_files(folder);
    auto from = TRY(Connection::open_existing(source));
    TRY(begin_reading(from));
    auto partial = TRY(PartialFile::create(folder));
    CopiedState copied{TRY(last_write_time_of(source)), 0};
    {
        // In steps too, for the same bounded unwritten bytes; the read
        // transaction keeps the source as it is meanwhile.
        auto copy = TRY(Connection::open_copy_target(partial.path()));
        auto backup = TRY(OnlineBackup::start(from, copy));
        while (!TRY(backup.step(pages_per_step)))
            partial.write_back(unwritten_copy_bytes);
        copied.pages = backup.source_pages();
        TRY(backup.finish());
    }
    return keep_copy(partial, copied, target);
}

ErrorOr<Connection> open_checked_backup(const fs::path& file, const fs::path& scratch_folder) {
    TRY(require_regular_file(file));
    auto connection = TRY(Connection::open_existing(file));
    TRY(begin_reading(connection));
    {
        // "ok" alone, or one row per fault found; the first faults say enough.
        auto check = TRY(Statement::prepare(connection, "PRAGMA quick_check(3)"));
        std::string faults;
        while (TRY(check.step())) {
            auto row = TRY(check.text(0));
            if (row == "ok")
                continue;
            // The first fault comes after a heading line that names the schema.
            if (row.starts_with("***"))
                row.erase(0, row.find('\n') == std::string::npos ? row.size() : row.find('\n') + 1);
            std::replace(row.begin(), row.end(), '\n', ';');
            faults += (faults.empty() || row.empty() ? "" : "; ") + row;
        }
        if (!faults.empty())
            return Error{"the database is damaged (" + faults + ")"};
    }
    for (const char* table : main_tables) {
        auto found = TRY(Statement::prepare(connection, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1"));
        found.bind(1, table);
        if (!TRY(found.step()))
            return Error{std::string("it has no table ") + table + ", so it is not a database of this program"};
    }
    {
        // The program's files never hold a trigger. One would run on every
        // later change of the shop, and already on the upgrade's writes below,
        // where one that never ends would keep the restore from ever
        // answering: it is refused before anything is written.
        auto triggers = TRY(Statement::prepare(
            connection, "SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger' ORDER BY name LIMIT 1"));
        if (TRY(triggers.step()))
            return Error{"it holds the trigger " + TRY(triggers.text(0)) + " on the table " + TRY(triggers.text(1)) +
                         ", and this program's files hold none"};
    }
    {
        // Start-up changes the file it opens, so its checks run on a private
        // copy, removed again whatever they find.
        remove_abandoned_partial_files(scratch_folder);
        auto partial = TRY(PartialFile::create(scratch_folder));
        auto copy = TRY(Connection::open_copy_target(partial.path()));
        TRY(copy_database(connection, copy));
        TRY(upgrade_and_check_layout(copy));
    }
    return connection;
}

ErrorOr<void> restore_database(Connection& checked_backup, Connection& live) {
    return copy_database(checked_backup, live);
}

}  // namespace qorvane

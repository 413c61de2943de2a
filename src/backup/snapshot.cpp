#include "backup/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

#include "backup/private_files.h"
#include "db/online_backup.h"

namespace qorvane {

namespace fs = std::filesystem;

namespace {

// Constant-initialised, so it outlives every thread that may still take it at exit.
std::mutex copies_of_the_live_file;

// Tables every version of the program's database has.
constexpr std::array<const char*, 4> main_tables = {"shop_settings", "products", "invoices", "invoice_items"};

// A read transaction that actually holds the file's shared lock: the copied
// pages and the last-write time read meanwhile belong to the same state.
ErrorOr<void> begin_reading(Connection& connection) {
    return connection.execute_script("BEGIN; SELECT count(*) FROM sqlite_schema;");
}

}  // namespace

ErrorOr<void> snapshot_database(const fs::path& source, const fs::path& target) {
    std::lock_guard one_at_a_time(copies_of_the_live_file);
    auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    remove_abandoned_partial_files(folder);

    auto from = TRY(Connection::open_read_only(source));
    TRY(begin_reading(from));
    struct stat source_status {};
    if (::stat(source.c_str(), &source_status) != 0)
        return Error{os_error_text(errno)};

    auto partial = TRY(PartialFile::create(folder));
    {
        auto to = TRY(Connection::open(partial.path()));
        // The temporary file needs no journal of its own: until the rename it is
        // nobody's database, and a crash leaves only a file the next run removes.
        TRY(to.execute_script("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"));
        TRY(copy_database(from, to));
    }
    TRY(partial.set_last_write_time(source_status.st_mtim));
    return partial.commit(target);
}

ErrorOr<Connection> open_checked_backup(const fs::path& file) {
    auto connection = TRY(Connection::open_read_only(file));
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
    return connection;
}

ErrorOr<void> restore_database(Connection& checked_backup, Connection& live) {
    std::lock_guard one_at_a_time(copies_of_the_live_file);
    return copy_database(checked_backup, live);
}

}  // namespace qorvane

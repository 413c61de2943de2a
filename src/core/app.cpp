#include "core/app.h"

#include "core/schema.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace qorvane {

namespace {

// The data folder 0700 and a new database file 0600, before the library makes
// the file with its own, wider mode. An existing file is left as it is.
ErrorOr<void> prepare_private_database(const AppHandle& app) {
    TRY(platform::ensure_private_dir(app.data_dir));
    auto path = db_path(app);
    std::error_code failure;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, failure)))
        return {};
    TRY(platform::create_private_file(path));
    return {};
}

// The database is one file with a rollback journal: the instant backups tell
// a changed file by its last-write time, which a write-ahead log stops moving.
// A file another tool left in that mode is brought back, its log folded in
// first; then the file gets the current layout.
ErrorOr<void> initialise_database(Connection& connection) {
    TRY(connection.set_journal_mode("delete"));
    return init_db(connection);
}

}  // namespace

void BackgroundHolds::acquire() {
    std::lock_guard lock(mutex_);
    ++holds_;
}

void BackgroundHolds::release() {
    std::lock_guard lock(mutex_);
    if (--holds_ == 0)
        released_.notify_all();
}

void BackgroundHolds::wait_until_released() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return holds_ == 0; });
}

std::filesystem::path db_path(const AppHandle& app) { return app.data_dir / database_file_name; }

ErrorOr<std::unique_ptr<App>> setup_app() {
    auto data_dir = platform::app_data_dir();
    if (data_dir.is_error())
        return Error{"could not resolve app data dir: " + data_dir.error().text};
    AppHandle handle{data_dir.release_value()};

    auto prepared = prepare_private_database(handle);
    if (prepared.is_error())
        return Error{"could not open database: " + prepared.error().text};
    // A program killed while it checked a file for restoring left its scratch
    // copy here, as large as that file; nothing else would ever remove it.
    platform::remove_abandoned_partial_files(handle.data_dir);
    auto path = db_path(handle);
    auto connection = Connection::open(path);
    if (connection.is_error())
        return Error{"could not open database: " + path.string() + ": " + connection.error().text};
    if (connection.value().is_read_only())
        return Error{"could not open database: " + path.string() + ": the file cannot be written (read-only)"};
    auto initialised = initialise_database(connection.value());
    if (initialised.is_error())
        return Error{"DB init failed: " + initialised.error().text};

    return std::make_unique<App>(std::move(handle), connection.release_value());
}

}  // namespace qorvane

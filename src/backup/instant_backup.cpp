#include "backup/instant_backup.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "backup/backup_folder.h"
#include "backup/snapshot.h"
#include "catalogue/settings.h"
#include "platform/local_clock.h"
#include "platform/private_files.h"
#include "platform/unicode.h"

namespace qorvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view instant_file_prefix = "instant_";
constexpr std::int64_t default_keep_count = 10;

std::int64_t keep_count(const fs::path& database) {
    auto connection = Connection::open(database);
    if (connection.is_error())
        return default_keep_count;
    auto stored = read_max_backups(connection.value());
    return stored.is_error() || stored.value() < 1 ? default_keep_count : stored.value();
}

std::string instant_file_name() {
    auto now = platform::local_now();
    char milliseconds[4];
    std::snprintf(milliseconds, sizeof milliseconds, "%03d", now.milliseconds);
    return std::string(instant_file_prefix) + platform::format_local_time(now.calendar, "%Y%m%d_%H%M%S") +
           milliseconds + ".sqlite";
}

void serve_target(DbState& db, const fs::path& folder, const std::string& name, std::int64_t keep) {
    if (snapshot_live_database(db, folder / name).is_error())
        return;
    prune_instant_backups(folder, keep);
    update_latest_oldest(folder);
}

// The one worker: at most one run going and one waiting. A request while a run
// waits is already covered by it; a request while a run goes is served by the
// next run, which starts after it and so copies the newer state. The worker's
// thread is started by the first request and then sleeps between runs, so a
// request after each save costs a notify, not a new thread.
class InstantBackups {
public:
    void request(App& app) {
        {
            std::unique_lock lock(mutex_);
            if (!worker_.joinable()) {
                try {
                    worker_ = std::thread([this] { work(); });
                } catch (const std::system_error&) {
                    return;  // no thread to be had: this request is dropped, like any failed run
                }
            }
            // The waiting run holds its program until it has run.
            if (pending_ != &app) {
                app.background.acquire();
                if (pending_)
                    pending_->background.release();
                pending_ = &app;
            }
        }
        // Told after the lock is let go, so the worker does not wake only to wait for it.
        work_arrived_.notify_one();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !pending_ && !running_; });
    }

    ~InstantBackups() {
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [this] { return !pending_ && !running_; });
            stopping_ = true;
        }
        work_arrived_.notify_one();
        if (worker_.joinable())
            worker_.join();
    }

private:
    void work() {
        // Background work: woken by a request, the worker must not take the
        // requesting thread's processor before that thread has answered.
        sched_param batch{};
        (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
        std::unique_lock lock(mutex_);
        for (;;) {
            work_arrived_.wait(lock, [this] { return pending_ || stopping_; });
            if (!pending_)
                return;
            App* app = std::exchange(pending_, nullptr);
            running_ = true;
            lock.unlock();
            try {
                run_instant_backup(*app);
            } catch (...) {
                // Nothing of a run reaches anyone.
            }
            app->background.release();
            lock.lock();
            running_ = false;
            if (!pending_)
                idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_arrived_;
    std::condition_variable idle_;
    App* pending_ = nullptr;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

InstantBackups& instant_backups() {
    static InstantBackups worker;
    return worker;
}

}  // namespace

void spawn_instant_backup(App& app) {
    try {
        instant_backups().request(app);
    } catch (...) {
        // A change that succeeded never fails because its backup could not be asked for.
    }
}

void wait_for_instant_backups() { instant_backups().wait(); }

void run_instant_backup(App& app) {
    auto database = db_path(app.handle);
    if (!path_exists(database))
        return;
    auto keep = keep_count(database);
    auto name = instant_file_name();
    serve_target(app.db, instant_backup_dir(), name, keep);
    if (auto synchronised = gdrive_subfolder(database, gdrive_backup_subfolder))
        serve_target(app.db, *synchronised, name, keep);
}

fs::path instant_backup_dir() {
    auto folder = resolve_backup_folder() / "InstantBackups";
    platform::make_private_folder(folder);
    return folder;
}

bool is_instant_backup_file(std::string_view name) { return name.starts_with(instant_file_prefix); }

std::uint64_t count_instant_backups(const fs::path& folder) {
    auto listing = list_folder(folder);
    if (!listing)
        return 0;
    return static_cast<std::uint64_t>(std::count_if(listing->begin(), listing->end(),
                                                    [](const FolderEntry& entry) { return is_instant_backup_file(entry.name); }));
}

void prune_instant_backups(const fs::path& folder, std::int64_t keep) {
    prune_backup_files(folder, is_instant_backup_file, static_cast<std::uint64_t>(std::max<std::int64_t>(keep, 0)));
}

void update_latest_oldest(const fs::path& folder) {
    auto listing = list_folder(folder);
    if (!listing)
        return;
    std::vector<FolderEntry> backups;
    std::copy_if(listing->begin(), listing->end(), std::back_inserter(backups),
                 [](const FolderEntry& entry) { return is_instant_backup_file(entry.name); });
    if (backups.empty())
        return;
    sort_backup_files_by_time(backups);
    (void)snapshot_database(backups.back().path, folder / "latest.sqlite");
    (void)snapshot_database(backups.front().path, folder / "oldest.sqlite");
}

std::optional<fs::path> gdrive_subfolder(const fs::path& database, std::string_view subfolder) {
    std::string setting;
    {
        auto connection = Connection::open(database);
        if (connection.is_error())
            return std::nullopt;
        auto stored = read_gdrive_backup_folder(connection.value());
        if (stored.is_error())
            return std::nullopt;
        setting = stored.release_value();
    }
    auto trimmed = fs::path(std::string(platform::trim_white_space(setting)));
    if (trimmed.empty() || !path_exists(trimmed))
        return std::nullopt;  // nothing is created where the setting points
    auto folder = trimmed / subfolder;
    if (!platform::make_folder_or_use_existing(folder))
        return std::nullopt;
    return folder;
}

}  // namespace qorvane

#include "backup/backup_folder.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <system_error>

#include "backup/snapshot.h"
#include "platform/local_clock.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/unicode.h"

namespace qorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* backup_folder_name = "QorvaneBackup";
constexpr std::string_view backup_file_prefix = "qorvane_backup_";

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
    std::error_code failure;
    fs::directory_iterator listing(folder, failure);
    if (failure)
        return std::nullopt;
    std::vector<FolderEntry> entries;
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(failure)) {
        if (failure)
            break;
        FolderEntry entry;
        entry.path = listing->path();
        entry.name = entry.path.filename().native();
        std::error_code unreadable;
        auto time = listing->last_write_time(unreadable);
        if (!unreadable)
            entry.last_write_time = time;
        auto size = listing->is_regular_file(unreadable) ? listing->file_size(unreadable) : 0;
        entry.size = unreadable ? 0 : size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool path_exists(const fs::path& path) {
    std::error_code unreadable;
    auto status = fs::status(path, unreadable);
    return !unreadable && fs::exists(status);
}

std::string path_text(const fs::path& path) { return platform::replace_invalid_utf8(path.native()); }

fs::path resolve_backup_folder_among(const std::vector<fs::path>& drive_roots) {
    for (const auto& root : drive_roots) {
        if (path_exists(root) && platform::make_private_folder(root / backup_folder_name))
            return root / backup_folder_name;
    }
    auto documents = platform::documents_dir();
    auto folder = documents.empty() ? fs::path(backup_folder_name) : documents / backup_folder_name;
    platform::make_private_folder(folder);  // a failure shows when a copy is made into it
    return folder;
}

std::vector<fs::path> backup_drive_roots() { return {}; }

fs::path resolve_backup_folder() { return resolve_backup_folder_among(backup_drive_roots()); }

bool is_backup_file(std::string_view name) { return name.starts_with(backup_file_prefix); }

void sort_backup_files_by_time(std::vector<FolderEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& left, const FolderEntry& right) {
        return left.last_write_time.value_or(fs::file_time_type::min()) <
               right.last_write_time.value_or(fs::file_time_type::min());
    });
}

void prune_backup_files(const fs::path& folder, bool (*counts)(std::string_view name), std::uint64_t keep) {
    auto listing = list_folder(folder);
    if (!listing)
        return;
    std::vector<FolderEntry> backups;
    std::copy_if(listing->begin(), listing->end(), std::back_inserter(backups),
                 [&](const FolderEntry& entry) { return counts(entry.name); });
    if (backups.size() <= keep)
        return;
    sort_backup_files_by_time(backups);
    auto surplus = backups.size() - keep;
    // Files only: an entry that is a folder, or held by someone, stays where it is.
    for (std::size_t index = 0; index < surplus; ++index)
        ::unlink(backups[index].path.c_str());
}

ErrorOr<std::string> create_backup(DbState& db) {
    auto folder = resolve_backup_folder();
    auto name = std::string(backup_file_prefix) +
                platform::format_local_time(platform::local_now().calendar, "%Y%m%d_%H%M%S") + ".sqlite";
    auto target = folder / name;
    auto copied = snapshot_live_database(db, target);
    if (copied.is_error())
        return Error{"Failed to copy database file: " + copied.error().text};
    prune_backup_files(folder, is_backup_file, regular_backups_kept);
    return path_text(target);
}

}  // namespace qorvane

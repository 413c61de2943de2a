/*
 * Filesystem and clock helpers for backups: listing a folder, reading the local clock, choosing
 * and making the backup folder, naming and pruning backup files, and reading and writing date
 * markers. create_backup ties them together: it resolves the folder, names the file from the local
 * time, takes a snapshot, then prunes to regular_backups_kept. Filesystem calls use the error_code
 * overloads, so a failure becomes an empty or false result rather than an exception.
 */
#include "backup/backup_folder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "backup/private_files.h"
#include "backup/snapshot.h"
#include "platform/paths.h"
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
    // Increment with an error_code: a failure ends the listing but keeps the entries already read.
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
        // Only regular files report a size; a folder, or a size that cannot be read, counts as 0.
        auto size = listing->is_regular_file(unreadable) ? listing->file_size(unreadable) : 0;
        entry.size = unreadable ? 0 : size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool path_exists(const fs::path& path) {
    std::error_code unreadable;
    auto status = fs::status(path, unreadable);
    // A path whose status cannot be read counts as missing.
    return !unreadable && fs::exists(status);
}

std::string path_text(const fs::path& path) { return platform::replace_invalid_utf8(path.native()); }

LocalTime local_now() {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    LocalTime local;
    // The milliseconds come from the same clock reading as the seconds, so the two agree: an epoch
    // count ending in 987 ms gives 987.
    localtime_r(&seconds, &local.calendar);
    local.milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return local;
}

std::string format_local_time(const std::tm& calendar, const char* format) {
    char text[64];
    // strftime answers 0 when the text would not fit in 64 bytes, so an overlong format gives an
    // empty string.
    auto length = std::strftime(text, sizeof text, format, &calendar);
    return std::string(text, length);
}

std::string format_file_time(fs::file_time_type time) {
    auto seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
    std::tm calendar{};
    // A time localtime_r cannot convert gives empty text, which list_backups sorts last.
    if (!localtime_r(&seconds, &calendar))
        return {};
    return format_local_time(calendar, "%Y-%m-%d %H:%M:%S");
}

fs::path resolve_backup_folder_among(const std::vector<fs::path>& drive_roots) {
    for (const auto& root : drive_roots) {
        // The first root that exists and where the folder can be made wins; later roots are not
        // tried.
        if (path_exists(root) && make_private_folder(root / backup_folder_name))
            return root / backup_folder_name;
    }
    auto documents = platform::documents_dir();
    // With no Documents folder, the path is relative to the working folder.
    auto folder = documents.empty() ? fs::path(backup_folder_name) : documents / backup_folder_name;
    make_private_folder(folder);  // a failure shows when a copy is made into it
    return folder;
}

std::vector<fs::path> backup_drive_roots() { return {}; }

fs::path resolve_backup_folder() { return resolve_backup_folder_among(backup_drive_roots()); }

bool is_backup_file(std::string_view name) { return name.starts_with(backup_file_prefix); }

void sort_backup_files_by_time(std::vector<FolderEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& left, const FolderEntry& right) {
        // A missing write time sorts as the oldest possible, so such files are pruned first.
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
    // With keep 30 and 32 matching files, surplus is 2, and the two oldest are unlinked.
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
    // Second resolution only: the timestamp in the name sorts in time order.
    auto name = std::string(backup_file_prefix) + format_local_time(local_now().calendar, "%Y%m%d_%H%M%S") + ".sqlite";
    auto target = folder / name;
    auto copied = snapshot_live_database(db, target);
    if (copied.is_error())
        return Error{"Failed to copy database file: " + copied.error().text};
    // Pruning runs after the new file is written, so the new file counts among those kept.
    prune_backup_files(folder, is_backup_file, regular_backups_kept);
    return path_text(target);
}

bool marker_holds(const fs::path& marker, std::string_view text) {
    std::ifstream file(marker, std::ios::binary);
    if (!file)
        return false;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A read error or bytes that are not UTF-8 count as no marker, so the backup runs again.
    if (file.bad() || !platform::is_valid_utf8(content))
        return false;
    return platform::trim_white_space(content) == text;
}

void write_marker(const fs::path& marker, std::string_view text) { (void)write_private_file(marker, text); }

}  // namespace qorvane

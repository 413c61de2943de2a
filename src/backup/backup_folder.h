#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/states.h"
#include "platform/result.h"

namespace qorvane {

// One entry of a folder listing, with what the listing reports of it.
struct FolderEntry {
    std::filesystem::path path;
    std::string name;  // the name's bytes as the system gives them
    std::optional<std::filesystem::file_time_type> last_write_time;
    std::uintmax_t size = 0;
};

// The folder's entries in listing order; none when the folder cannot be listed.
// Entries the listing cannot read are left out.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

// True when the path's attributes can be read: something exists there.
bool path_exists(const std::filesystem::path& path);

// A path as text for the page: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The local clock, read once.
struct LocalTime {
    std::tm calendar{};
    int milliseconds = 0;
};
LocalTime local_now();
std::string format_local_time(const std::tm& calendar, const char* format);
// "%Y-%m-%d %H:%M:%S" in local time of a file time.
std::string format_file_time(std::filesystem::file_time_type time);

// The backup folder "QorvaneBackup": in the first of the drive roots that can be
// read and where the folder can be made, else under Documents in the user's
// profile, else relative to the working folder. Made (0700) on the way.
std::filesystem::path resolve_backup_folder_among(const std::vector<std::filesystem::path>& drive_roots);
// This system has no drive letters: the list of roots is empty.
std::vector<std::filesystem::path> backup_drive_roots();
std::filesystem::path resolve_backup_folder();

// Regular backup files: every entry whose name begins with "qorvane_backup_".
bool is_backup_file(std::string_view name);

// Oldest first by the last-write time the listing reported; stable, never by name.
void sort_backup_files_by_time(std::vector<FolderEntry>& entries);

// Deletes the oldest entries that pass `counts` until `keep` remain; a delete
// that fails is passed over and frees no room for another.
void prune_backup_files(const std::filesystem::path& folder, bool (*counts)(std::string_view name),
                        std::uint64_t keep);

inline constexpr std::uint64_t regular_backups_kept = 30;

// A snapshot of the live database (through the program's connection) into the
// backup folder as "qorvane_backup_%Y%m%d_%H%M%S.sqlite", then pruning to the
// 30 newest. Answers the new file's path, or "Failed to copy database file: "
// and the reason.
ErrorOr<std::string> create_backup(DbState& db);

// Marker files: one local date text. A marker that is missing, unreadable or
// not UTF-8 holds nothing; white space around the text is ignored.
bool marker_holds(const std::filesystem::path& marker, std::string_view text);
// A failed write is not reported: the next check simply finds it not holding.
void write_marker(const std::filesystem::path& marker, std::string_view text);

}  // namespace qorvane

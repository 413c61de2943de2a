/*
 * Command layer for backups as the page sees them: each backup command first checks that the
 * database file exists, then copies it through create_backup, and the daily and scheduled commands
 * record today's local date in a marker file only after the copy succeeded, so a failed run is
 * tried again at the next check. Listing reads the backup folder and sorts newest first. Restore
 * checks the chosen file before it takes the database lock. The instant-backup status and the
 * report save use the synchronised folder from gdrive_subfolder. Every outcome carries text meant
 * for the page.
 */
#include "backup/backup.h"

#include <algorithm>

#include "backup/backup_folder.h"
#include "backup/instant_backup.h"
#include "backup/private_files.h"
#include "backup/snapshot.h"
#include "platform/data_protection.h"
#include "platform/paths.h"

namespace qorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* no_database_text = "No database found yet — nothing to back up.";
constexpr const char* auto_marker_name = ".last_auto_backup_date";

// A failure never carries a backup path.
BackupResult failed(std::string message) { return BackupResult{false, std::move(message), std::nullopt}; }

// The first step of every backup command: with no database file there is nothing to copy.
std::optional<BackupResult> database_missing(const fs::path& database) {
    if (path_exists(database))
        return std::nullopt;
    return failed(no_database_text);
}

// Markers are compared as plain text, so this "%Y-%m-%d" must match the format scheduled_slot_due
// passes to marker_holds.
std::string today(const LocalTime& now) { return format_local_time(now.calendar, "%Y-%m-%d"); }

// One marker per slot, so the 13 and 21 o'clock runs are tracked apart: slot "1pm" gives
// ".last_scheduled_1pm_date".
fs::path scheduled_marker(const fs::path& folder, const std::string& slot) {
    return folder / (".last_scheduled_" + slot + "_date");
}

// A name from the page that becomes part of a file name: nothing that could
// lead out of its folder or end the name early.
std::optional<std::string> file_name_fault(std::string_view name) {
    // The view is built with an explicit length of 4 so the NUL byte is part of the set; the
    // literal read as a C string would stop at the NUL and leave it out.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return "may not hold a slash, a backslash, a colon or a NUL character";
    return std::nullopt;
}

}  // namespace

std::string get_backup_folder() { return path_text(resolve_backup_folder()); }

BackupResult manual_backup(const AppHandle& app, DbState& db) {
    auto database = db_path(app);
    if (auto missing = database_missing(database))
        return *missing;
    auto made = create_backup(db);
    if (made.is_error())
        return failed("Backup failed: " + made.error().text);
    return BackupResult{true, "Backup completed successfully.", made.release_value()};
}

BackupResult run_auto_backup_if_needed(const AppHandle& app, DbState& db) {
    auto database = db_path(app);
    if (auto missing = database_missing(database))
        return *missing;
    auto marker = resolve_backup_folder() / auto_marker_name;
    auto date = today(local_now());
    // A marker holding today's date counts as success, and nothing is copied.
    if (marker_holds(marker, date))
        return BackupResult{true, "Already backed up today.", std::nullopt};
    auto made = create_backup(db);
    if (made.is_error())
        return failed("Automatic backup failed: " + made.error().text);
    // Written only after the copy succeeded; if this write fails, the next check finds no marker
    // and copies again.
    write_marker(marker, date);
    return BackupResult{true, "Automatic daily backup completed.", made.release_value()};
}

std::optional<std::string> scheduled_slot_due(const fs::path& folder, const std::tm& now) {
    // Only the 13 and 21 o'clock hours have a slot; any other hour gives an empty slot, and
    // nothing is due.
    std::string slot = now.tm_hour == 13 ? "1pm" : now.tm_hour == 21 ? "9pm" : "";
    if (slot.empty() || marker_holds(scheduled_marker(folder, slot), format_local_time(now, "%Y-%m-%d")))
        return std::nullopt;
    return slot;
}

std::optional<std::string> check_scheduled_backup_slot(const AppHandle&) {
    auto now = local_now();
    return scheduled_slot_due(resolve_backup_folder(), now.calendar);
}

BackupResult run_scheduled_backup(const AppHandle& app, DbState& db, const std::string& slot) {
    // The slot becomes part of the marker's file name, so it is checked before anything is read or
    // copied.
    if (auto fault = file_name_fault(slot))
        return failed("Scheduled backup failed: the slot name " + *fault + ".");
    auto database = db_path(app);
    if (auto missing = database_missing(database))
        return *missing;
    auto made = create_backup(db);
    if (made.is_error())
        return failed("Scheduled backup failed: " + made.error().text);
    // The date is read again here, after the copy, rather than taken from the check that found the
    // slot due.
    write_marker(scheduled_marker(resolve_backup_folder(), slot), today(local_now()));
    return BackupResult{true, "Scheduled backup (" + slot + ") completed.", made.release_value()};
}

std::vector<BackupInfo> list_backups() {
    auto folder = resolve_backup_folder();
    auto listing = list_folder(folder);
    if (!listing)
        return {};
    std::vector<BackupInfo> backups;
    for (const auto& entry : *listing) {
        if (!is_backup_file(entry.name))
            continue;
        // Size in whole KiB, rounded down: 1500 bytes gives 1. An unreadable write time gives an
        // empty created_at.
        backups.push_back(BackupInfo{path_text(entry.name), path_text(folder / entry.name),
                                     entry.last_write_time ? format_file_time(*entry.last_write_time) : "",
                                     entry.size / 1024});
    }
    // The "%Y-%m-%d %H:%M:%S" text sorts in time order, so comparing it descending puts the newest
    // first and empty times last; stable keeps listing order for equal times.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupInfo& left, const BackupInfo& right) { return left.created_at > right.created_at; });
    return backups;
}

CommandResult<std::string> restore_backup(const AppHandle& app, DbState& db, const std::string& backup_file_path) {
    fs::path chosen(backup_file_path);
    if (backup_file_path.empty() || !path_exists(chosen))
        return Error{"Selected backup file does not exist."};
    auto live_file = db_path(app);
    std::error_code different;
    // With the error_code overload a failed comparison answers false, so only a file proven to be
    // the live database is refused here.
    if (fs::equivalent(chosen, live_file, different))
        return Error{"Selected file is not a valid backup: it is the live database itself."};
    // The file is checked before the database lock is taken, so a bad file never holds the lock.
    auto checked = open_checked_backup(chosen, live_file.parent_path());
    if (checked.is_error())
        return Error{"Selected file is not a valid backup: " + checked.error().text};
    auto conn = TRY(db.lock());
    auto restored = restore_database(checked.value(), *conn);
    if (restored.is_error())
        return Error{"Failed to restore backup: " + restored.error().text};
    return std::string("Backup restored successfully. Please restart the application.");
}

InstantBackupStatus get_instant_backup_status(const AppHandle& app) {
    auto local_folder = instant_backup_dir();
    InstantBackupStatus status;
    status.local_count = count_instant_backups(local_folder);
    status.local_folder = path_text(local_folder);
    // With no synchronised folder, the Google Drive fields keep their default values.
    if (auto synchronised = gdrive_subfolder(db_path(app), gdrive_backup_subfolder)) {
        status.gdrive_configured = true;
        status.gdrive_count = count_instant_backups(*synchronised);
        status.gdrive_folder = path_text(*synchronised);
    }
    auto texts = platform::folder_texts();
    status.backup_location_text = std::move(texts.backup_location);
    status.synchronised_folder_example = std::move(texts.synchronised_folder_example);
    return status;
}

CommandResult<std::string> save_file_to_gdrive_reports(const AppHandle& app, const std::string& file_name,
                                                       const std::string& data_base64) {
    auto folder = gdrive_subfolder(db_path(app), gdrive_report_subfolder);
    if (!folder)
        return Error{"Google Drive folder is not configured (or the configured path doesn't exist). Set it in Shop "
                     "Settings."};
    // The data is decoded before the name is checked, so bad data is reported even when the name
    // is also bad.
    auto bytes = platform::base64_decode(data_base64);
    if (bytes.is_error())
        return Error{"Failed to decode file data: " + bytes.error().text};
    auto fault = file_name_fault(file_name);
    // An empty name, "." or ".." would point at the folder or its parent instead of a file inside
    // it.
    if (!fault && (file_name.empty() || file_name == "." || file_name == ".."))
        fault = "must name a file";
    if (fault)
        return Error{"Invalid file name: the name " + *fault + "."};
    auto target = *folder / file_name;
    auto written = write_private_file(target, bytes.value());
    if (written.is_error())
        return Error{"Failed to save file: " + written.error().text};
    return path_text(target);
}

}  // namespace qorvane

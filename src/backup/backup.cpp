#include "backup/backup.h"

namespace qorvane {

// Backups are not made yet: every run reports that plainly, nothing is due and
// nothing is listed.
namespace {
constexpr const char* not_available_text = "Backups are not available yet.";
}

std::string get_backup_folder() { return {}; }

BackupResult manual_backup(const AppHandle&) { return BackupResult{false, not_available_text, std::nullopt}; }

BackupResult run_auto_backup_if_needed(const AppHandle&) { return BackupResult{false, not_available_text, std::nullopt}; }

std::optional<std::string> check_scheduled_backup_slot(const AppHandle&) { return std::nullopt; }

BackupResult run_scheduled_backup(const AppHandle&, const std::string&) {
    return BackupResult{false, not_available_text, std::nullopt};
}

std::vector<BackupInfo> list_backups() { return {}; }

CommandResult<std::string> restore_backup(const AppHandle&, DbState&, const std::string&) {
    return Error{not_available_text};
}

InstantBackupStatus get_instant_backup_status(const AppHandle&) {
    return InstantBackupStatus{0, {}, false, 0, std::nullopt};
}

CommandResult<std::string> save_file_to_gdrive_reports(const AppHandle&, const std::string&, const std::string&) {
    return Error{not_available_text};
}

}  // namespace qorvane

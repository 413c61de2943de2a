#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/states.h"
#include "platform/result.h"
#include "records/backup_status.h"

namespace qorvane {

// The backup folder, backups by hand, daily and by schedule, listing and restore.
std::string get_backup_folder();
BackupResult manual_backup(const AppHandle& app, DbState& db);
BackupResult run_auto_backup_if_needed(const AppHandle& app, DbState& db);
std::optional<std::string> check_scheduled_backup_slot(const AppHandle& app);
// The slot due at a given local time with the markers of the given folder:
// "1pm" in the 13 o'clock hour, "9pm" in the 21 o'clock hour, unless marked today.
std::optional<std::string> scheduled_slot_due(const std::filesystem::path& folder, const std::tm& local_time);
BackupResult run_scheduled_backup(const AppHandle& app, DbState& db, const std::string& slot);
std::vector<BackupInfo> list_backups();
CommandResult<std::string> restore_backup(const AppHandle& app, DbState& db, const std::string& backup_file_path);
InstantBackupStatus get_instant_backup_status(const AppHandle& app);
CommandResult<std::string> save_file_to_gdrive_reports(const AppHandle& app, const std::string& file_name,
                                                       const std::string& data_base64);

}  // namespace qorvane

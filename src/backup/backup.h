#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/states.h"
#include "platform/result.h"
#include "records/system.h"

namespace qorvane {

// The backup folder, backups by hand, daily and by schedule, listing and restore.
std::string get_backup_folder();
BackupResult manual_backup(const AppHandle& app);
BackupResult run_auto_backup_if_needed(const AppHandle& app);
std::optional<std::string> check_scheduled_backup_slot(const AppHandle& app);
BackupResult run_scheduled_backup(const AppHandle& app, const std::string& slot);
std::vector<BackupInfo> list_backups();
CommandResult<std::string> restore_backup(const AppHandle& app, DbState& db, const std::string& backup_file_path);
InstantBackupStatus get_instant_backup_status(const AppHandle& app);
CommandResult<std::string> save_file_to_gdrive_reports(const AppHandle& app, const std::string& file_name,
                                                       const std::string& data_base64);

}  // namespace qorvane

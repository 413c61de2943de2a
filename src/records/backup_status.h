#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorvane {

// One file of the backup folder.
struct BackupInfo {
    std::string file_name;
    std::string full_path;
    std::string created_at;
    std::uint64_t size_kb = 0;
    bool operator==(const BackupInfo&) const = default;
};

struct BackupResult {
    bool success = false;
    std::string message;
    std::optional<std::string> backup_path;
    bool operator==(const BackupResult&) const = default;
};

struct InstantBackupStatus {
    std::uint64_t local_count = 0;
    std::string local_folder;
    bool gdrive_configured = false;
    std::uint64_t gdrive_count = 0;
    std::optional<std::string> gdrive_folder;
    // This system's texts about its folders (platform::folder_texts), which
    // the Backup and Shop Settings screens show.
    std::string backup_location_text;
    std::string synchronised_folder_example;
    bool operator==(const InstantBackupStatus&) const = default;
};

}  // namespace qorvane

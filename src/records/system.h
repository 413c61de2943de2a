#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorvane {

// The three roles an account can hold, as stored.
inline constexpr const char* role_admin = "admin";
inline constexpr const char* role_manager = "manager";
inline constexpr const char* role_cashier = "cashier";

// The logged-in person.
struct SessionUser {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    std::string role;
    bool operator==(const SessionUser&) const = default;
};

// A row of the user list; `active` is the stored 0 or 1.
struct User {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    std::string role;
    std::int64_t active = 0;
    std::string created_at;
    bool operator==(const User&) const = default;
};

// A pending low-stock or vendor-order alert.
struct StockAlert {
    std::int64_t id = 0;
    std::string name;
    std::string unit;
    double stock_qty = 0;
    std::int64_t threshold = 0;
    bool operator==(const StockAlert&) const = default;
};

// A report mail to the shop's own address with at most one attachment.
struct EmailPayload {
    std::string subject;
    std::string body;
    std::string attachment_filename;
    std::string attachment_data_base64;
    bool operator==(const EmailPayload&) const = default;
};

struct CustomEmailPayload {
    std::string to_email;
    std::string subject;
    std::string html_body;
    std::string plain_body;
    bool operator==(const CustomEmailPayload&) const = default;
};

struct EmailResult {
    bool success = false;
    std::string message;
    bool operator==(const EmailResult&) const = default;
};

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

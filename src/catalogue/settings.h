#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/states.h"
#include "platform/result.h"
#include "records/shop_settings.h"

namespace qorvane {

// What get_shop_settings answers in place of a stored app password; the page
// sends it back unchanged when the password was not retyped, and saving keeps
// the stored one.
inline constexpr const char* app_password_mask = "********";

// The settings row, with the app password replaced by the mask when one is
// stored (the empty text when none, or when it cannot be decrypted).
CommandResult<ShopSettings> get_shop_settings(DbState& db);

// Stores the whole record over the settings row, the app password protected.
CommandResult<void> save_shop_settings(DbState& db, const ShopSettings& settings);

// save_shop_settings as the caller may: a manager keeps the shop's automation
// running but may not change its identity, its mail account or its cloud folder.
CommandResult<void> save_shop_settings_as(const std::optional<SessionUser>& caller, DbState& db,
                                          const ShopSettings& settings);

// Single settings read on a connection of the caller's own, for the backup work
// that runs beside the commands without taking the database lock. Strict: the
// keep count only as an integer, the cloud folder only as a text.
ErrorOr<std::int64_t> read_max_backups(Connection& connection);
ErrorOr<std::string> read_gdrive_backup_folder(Connection& connection);

// The stored form of an app password: empty stays empty, anything else becomes
// the marker and the Base64 of its protected bytes.
ErrorOr<std::string> protect_app_password(const std::string& clear);

// The clear app password of a stored value, for the mail commands: a value with
// the marker is decrypted (the empty text when that fails: not set), a value
// without it is an older clear one and is taken as it is.
std::string reveal_app_password(const std::string& stored);

}  // namespace qorvane

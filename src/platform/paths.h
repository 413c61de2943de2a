#pragma once

#include <filesystem>

#include "platform/result.h"

namespace qorvane::platform {

inline constexpr const char* application_identifier = "com.qorvane.tallwick";

// $XDG_DATA_HOME/com.qorvane.tallwick, else ~/.local/share/com.qorvane.tallwick.
// An XDG variable that is empty or holds a relative path counts as unset.
// Fails when neither XDG_DATA_HOME nor HOME names a folder.
ErrorOr<std::filesystem::path> app_data_dir();

// $XDG_CONFIG_HOME/com.qorvane.tallwick, else ~/.config/com.qorvane.tallwick.
ErrorOr<std::filesystem::path> app_config_dir();

// $USERPROFILE, else $HOME, joined with "Documents"; empty when neither is set.
std::filesystem::path documents_dir();

}  // namespace qorvane::platform

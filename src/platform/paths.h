#pragma once

#include <filesystem>
#include <string>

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

// What the page tells the user about this system's folders. A build for
// another system supplies its own texts here, so no screen holds a path or a
// drive of one system.
struct FolderTexts {
    // Where the regular backups are kept, in a sentence for the Backup screen.
    std::string backup_location;
    // An example path of a synchronised folder in the user's home folder
    // ($USERPROFILE, else $HOME; "~" when neither is set).
    std::string synchronised_folder_example;
};
FolderTexts folder_texts();

}  // namespace qorvane::platform

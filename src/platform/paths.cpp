#include "platform/paths.h"

#include <cstdlib>

#include "platform/unicode.h"

namespace qorvane::platform {

namespace {

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The base-directory rules hold a relative XDG path invalid: it would name
// another folder from every working directory, and so another, empty shop.
// Such a value counts as unset.
const char* absolute_env(const char* name) {
    const char* value = non_empty_env(name);
    return value && std::filesystem::path(value).is_absolute() ? value : nullptr;
}

ErrorOr<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_below_home) {
    if (const char* base = absolute_env(variable))
        return std::filesystem::path(base) / application_identifier;
    if (const char* home = non_empty_env("HOME"))
        return std::filesystem::path(home) / fallback_below_home / application_identifier;
    return Error{std::string("neither ") + variable + " nor HOME is set"};
}

// $USERPROFILE, else $HOME; null when neither is set.
const char* profile_dir() {
    const char* profile = non_empty_env("USERPROFILE");
    return profile ? profile : non_empty_env("HOME");
}

}  // namespace

ErrorOr<std::filesystem::path> app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

ErrorOr<std::filesystem::path> app_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path documents_dir() {
    const char* profile = profile_dir();
    return profile ? std::filesystem::path(profile) / "Documents" : std::filesystem::path();
}

FolderTexts folder_texts() {
    const char* profile = profile_dir();
    auto home = std::filesystem::path(profile ? profile : "~");
    return FolderTexts{
        "Backups are saved in your Documents folder, in the folder shown below. Copy them to another disk from time "
        "to time, so they survive a failure of this computer's disk.",
        replace_invalid_utf8((home / "Google Drive" / "Backup").native()),
    };
}

}  // namespace qorvane::platform

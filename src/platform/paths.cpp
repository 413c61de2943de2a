#include "platform/paths.h"

#include <cstdlib>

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

}  // namespace

ErrorOr<std::filesystem::path> app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

ErrorOr<std::filesystem::path> app_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path documents_dir() {
    const char* profile = non_empty_env("USERPROFILE");
    if (!profile)
        profile = non_empty_env("HOME");
    return profile ? std::filesystem::path(profile) / "Documents" : std::filesystem::path();
}

}  // namespace qorvane::platform

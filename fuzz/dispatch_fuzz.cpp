// Feeds arbitrary command names and argument texts to the dispatch of a real
// start-up in a private temporary folder, with an administrator logged in so
// that calls get past the access check into the argument readers and bodies.
//
// Input: when the first byte is below 0x80 it picks a command of the table and
// the rest is the argument text; otherwise the input is "name<TAB>arguments".
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.h"

namespace {

std::unique_ptr<qorvane::App> app;
std::vector<std::string_view> names;

// Commands that reach outside the private folder (mail servers, a chosen file
// restored over the database, files written into a configured folder).
bool reaches_outside(std::string_view name) {
    return name == "send_report_email" || name == "send_custom_email" || name == "restore_backup" ||
           name == "save_file_to_gdrive_reports";
}

// Puts the administrator back into the session after an input logged out. Set
// directly, since an input may also have changed the account's password.
void keep_admin_logged_in() {
    auto session = app->session.lock();
    if (!session.is_error() && !**session)
        **session = qorvane::SessionUser{1, "Fuzz", "fuzz@shop.com", "admin"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "qt-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        std::abort();
    setenv("HOME", (folder + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    unsetenv("USERPROFILE");
    std::filesystem::create_directories(folder + "/home");

    auto started = qorvane::setup_app();
    if (started.is_error())
        std::abort();
    app = started.release_value();
    auto created = qorvane::run_command(*app, "create_admin_account",
                                   R"({"name":"Fuzz","email":"fuzz@shop.com","password":"fuzz-secret"})");
    if (!created.ok)
        std::abort();
    for (auto name : qorvane::command_names())
        if (!reaches_outside(name))
            names.push_back(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view name;
    std::string_view arguments;
    if (data[0] < 0x80) {
        name = names[data[0] % names.size()];
        arguments = input.substr(1);
    } else {
        input.remove_prefix(1);
        auto tab = input.find('\t');
        name = input.substr(0, tab);
        arguments = tab == std::string_view::npos ? std::string_view() : input.substr(tab + 1);
        if (reaches_outside(name))
            return 0;
    }
    auto answer = qorvane::run_command(*app, name, arguments);
    // Every call is answered with a JSON value or a text: a success never comes
    // back empty.
    if (answer.ok && answer.value_json.empty())
        std::abort();
    keep_admin_logged_in();
    return 0;
}

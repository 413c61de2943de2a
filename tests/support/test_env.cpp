#include "support/test_env.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/dispatch.h"

namespace qorvane::testing {

TestEnv::TestEnv() {
    // mkdtemp rewrites the six X's in place, so pattern ends up holding the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "qt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Only home is created here; the data, config and cache folders are not.
    std::filesystem::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    unsetenv("USERPROFILE");
}

TestEnv::~TestEnv() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TestEnv::data_dir() const { return root_ / "data" / "com.qorvane.tallwick"; }

std::unique_ptr<App> TestEnv::start() {
    auto app = setup_app();
    if (app.is_error()) {
        // ADD_FAILURE marks the test failed but lets it continue, so callers must check for the
        // returned null.
        ADD_FAILURE() << app.error().text;
        return nullptr;
    }
    return app.release_value();
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> column_names(Connection& connection, const std::string& table) {
    auto statement = Statement::prepare(connection, "SELECT name FROM pragma_table_info(?1) ORDER BY cid").release_value();
    statement.bind(1, table);
    std::vector<std::string> names;
    while (statement.step().value())
        names.push_back(statement.text(0).value());
    return names;
}

std::string call(App& app, const std::string& name, const std::string& args_json) {
    auto answer = run_command(app, name, args_json);
    return answer.ok ? "ok " + answer.value_json : "err " + answer.error;
}

}  // namespace qorvane::testing

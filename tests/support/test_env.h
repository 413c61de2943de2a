#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app.h"

namespace qorvane::testing {

// A private HOME, XDG_DATA_HOME and XDG_CONFIG_HOME for one test, removed after it.
// While it lives, the program's folders resolve inside it.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path data_dir() const;  // where the database lives

    // Runs the real start-up in this environment.
    std::unique_ptr<App> start();

private:
    std::filesystem::path root_;
};

// The names of the entries of a folder.
std::set<std::string> names_in(const std::filesystem::path& folder);

// The table's column names in their order.
std::vector<std::string> column_names(Connection& connection, const std::string& table);

// Runs one command through the dispatch: "ok <json>" or "err <text>".
std::string call(App& app, const std::string& name, const std::string& args_json = "{}");

// The error text of a result, or "<no error>" when it succeeded.
template <typename T>
std::string error_of(const ErrorOr<T>& result) {
    return result.is_error() ? result.error().text : "<no error>";
}

// Marks a state's lock poisoned, the way an exception escaping a command body
// while holding it does.
template <typename State>
void poison(State& state) {
    try {
        auto guard = state.lock();
        throw std::runtime_error("failure inside the lock");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace qorvane::testing

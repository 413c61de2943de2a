/*
 * Routes a page call by command name to its table row, checks access, parses the argument text and
 * runs the command body so that any exception becomes a failed answer. Both dispatch_command
 * entries share dispatch_with. It looks the name up in an index built once from command_table,
 * runs the command through run_guarded, and starts an instant backup only when the answer is ok
 * and the row asks for one. The text entry parses first and stops on a parse failure. The parsed
 * value then takes the same path as a value passed in directly.
 */
#include "app/dispatch.h"

#include <exception>
#include <unordered_map>

#include "auth/account_rules.h"
#include "app/arguments.h"
#include "backup/instant_backup.h"

namespace qorvane {
namespace dispatch {

// Returns nothing when the call may go on, or else the refusal answer. For every level but anyone,
// it copies the logged-in user into call.caller under the session lock, so the command body can
// see who called without locking again. The braces release that lock before the role test.
std::optional<CommandAnswer> check_access(Access access, CallContext& call) {
    if (access == Access::anyone)
        return std::nullopt;
    {
        auto session = call.app.session.lock();
        if (session.is_error())
            return CommandAnswer{false, {}, session.error().text};
        call.caller = **session;
    }
    // With nobody logged in, every level but anyone is refused before any role is compared.
    if (!call.caller)
        return CommandAnswer{false, {}, not_logged_in_text};
    const std::string& role = call.caller->role;
    bool allowed = false;
    // For example, a caller whose role is role_manager passes manager_and_admin but is refused at
    // admin_only.
    switch (access) {
    case Access::anyone:
    case Access::account_admin:
    case Access::every_role: allowed = true; break;
    case Access::manager_and_admin: allowed = role == role_manager || role == role_admin; break;
    case Access::admin_only: allowed = role == role_admin; break;
    }
    if (!allowed)
        return CommandAnswer{false, {}, role_refused_text};
    return std::nullopt;
}

namespace {

// The fault text is passed through as given, after the command name in backticks.
CommandAnswer unreadable_arguments_answer(std::string_view name, std::string_view fault) {
    return CommandAnswer{false, {}, "invalid arguments for command `" + std::string(name) + "`: " + std::string(fault)};
}

// Every exception that escapes a step of a call ends here as its answer.
template <typename Step>
CommandAnswer guarded(const Command& command, Step step) {
    try {
        return step();
    } catch (const std::exception& failure) {
        // what() goes into the page text, so a failing step reports its own message.
        return CommandAnswer{false, {}, "Command " + std::string(command.name) + " failed: " + failure.what()};
    } catch (...) {
        return CommandAnswer{false, {}, "Command " + std::string(command.name) + " failed unexpectedly."};
    }
}

}  // namespace

CommandAnswer run_guarded(App& app, const Command& command, const json::Value* arguments) {
    // The call context is built inside the guard, so a throw while it is being set up also ends as
    // a failed answer.
    return guarded(command, [&] {
        // A JSON value that is not an object holds no keys: every page value is absent.
        CallContext call{app, command.name, arguments && arguments->is_object() ? arguments : nullptr, std::nullopt};
        return command.run(call);
    });
}

CommandAnswer run_guarded(App& app, const Command& command, std::string_view args_json) {
    json::Value arguments;
    // An empty text skips parsing and leaves arguments default-constructed; that value then takes
    // the pointer entry like any parsed one.
    if (!args_json.empty()) {
        // A broken text must not read as one without keys: a command whose
        // arguments are all optional would run on it as if asked for everything.
        auto parsed = guarded(command, [&] {
            auto read = json::parse_checked(args_json);
            if (read.is_error())
                return unreadable_arguments_answer(command.name, read.error().text);
            arguments = read.release_value();
            return CommandAnswer{true, {}, {}};
        });
        // A parse failure is answered here and the command body never runs.
        if (!parsed.ok)
            return parsed;
    }
    return run_guarded(app, command, &arguments);
}

namespace {

const std::unordered_map<std::string_view, const Command*>& commands_by_name() {
    // Built once, on first use. The keys view the names held by the table rows, and emplace keeps
    // the first row when two rows share a name.
    static const auto index = [] {
        std::unordered_map<std::string_view, const Command*> by_name;
        for (const auto& row : command_table())
            by_name.emplace(row.name, &row);
        return by_name;
    }();
    return index;
}

}  // namespace
}  // namespace dispatch

namespace {

// The one lookup of both entries, and the instant backup after a change.
template <typename Arguments>
std::optional<CommandAnswer> dispatch_with(App& app, std::string_view name, Arguments arguments) {
    const auto& index = dispatch::commands_by_name();
    auto found = index.find(name);  // exact bytes: case, spaces and every other byte count
    if (found == index.end())
        return std::nullopt;
    const dispatch::Command& command = *found->second;
    CommandAnswer answer = dispatch::run_guarded(app, command, arguments);
    // A refused or failed command starts no backup.
    if (answer.ok && command.backup == dispatch::Backup::instant)
        spawn_instant_backup(app);
    return answer;
}

}  // namespace

std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name, std::string_view args_json) {
    return dispatch_with(app, name, args_json);
}

std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name, const nlohmann::json* arguments) {
    return dispatch_with(app, name, arguments);
}

namespace {

CommandAnswer not_found_answer(std::string_view name) {
    return CommandAnswer{false, {}, "Command " + std::string(name) + " not found"};
}

}  // namespace

CommandAnswer refuse_unreadable_arguments(std::string_view name, std::string_view fault) {
    // An unknown name is answered as not found before the argument fault, just as run_command
    // would answer it.
    if (!dispatch::commands_by_name().contains(name))
        return not_found_answer(name);
    return dispatch::unreadable_arguments_answer(name, fault);
}

CommandAnswer run_command(App& app, std::string_view name, std::string_view args_json) {
    if (auto answer = dispatch_command(app, name, args_json))
        return std::move(*answer);
    return not_found_answer(name);
}

CommandAnswer run_command(App& app, std::string_view name, const nlohmann::json* arguments) {
    if (auto answer = dispatch_command(app, name, arguments))
        return std::move(*answer);
    return not_found_answer(name);
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    // Walks the table, not the index, so the names keep the table's order.
    for (const auto& row : dispatch::command_table())
        names.push_back(row.name);
    return names;
}

}  // namespace qorvane

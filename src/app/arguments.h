#pragma once

// The argument step shared by every command: where each argument of a body comes
// from (a shared state, the application handle, or a key of the page's argument
// object read as its kind), the access rule checked between the arguments and
// the body, and how the body's outcome becomes the answer.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/app.h"
#include "app/dispatch.h"
#include "records/json.h"

namespace qorvane::dispatch {

// Who may run a command once its arguments were read.
enum class Access {
    anyone,             // also with nobody logged in (the login gate)
    account_admin,      // logged in; the body itself lets only the administrator through
    every_role,         // logged in, any role (the page's start of work and periodic jobs)
    manager_and_admin,  // logged in as manager or admin
    admin_only,         // logged in as admin
};

inline constexpr const char* role_refused_text = "Your role does not allow this action.";

// Everything one call can draw its arguments from.
struct CallContext {
    App& app;
    std::string_view command;
    const json::Value* arguments;        // the argument object; null when the call held none
    std::optional<SessionUser> caller;   // filled by the access check, before the body runs
};

// ---- Argument sources ----

struct DatabaseSource {
    using Held = std::reference_wrapper<DbState>;
    std::optional<Error> take(CallContext& call, std::optional<Held>& out) const {
        out.emplace(call.app.db);
        return std::nullopt;
    }
};

struct SessionSource {
    using Held = std::reference_wrapper<SessionState>;
    std::optional<Error> take(CallContext& call, std::optional<Held>& out) const {
        out.emplace(call.app.session);
        return std::nullopt;
    }
};

struct AppHandleSource {
    using Held = std::reference_wrapper<const AppHandle>;
    std::optional<Error> take(CallContext& call, std::optional<Held>& out) const {
        out.emplace(call.app.handle);
        return std::nullopt;
    }
};

// Where mail goes; reads no page key.
struct MailTransportSource {
    using Held = std::reference_wrapper<const MailTransport>;
    std::optional<Error> take(CallContext& call, std::optional<Held>& out) const {
        out.emplace(call.app.mail_transport);
        return std::nullopt;
    }
};

// The logged-in person as the access check found them; reads no page key.
struct CallerSource {
    using Held = std::reference_wrapper<const std::optional<SessionUser>>;
    std::optional<Error> take(CallContext& call, std::optional<Held>& out) const {
        out.emplace(call.caller);
        return std::nullopt;
    }
};

template <typename T>
inline constexpr bool is_optional_kind = false;
template <typename T>
inline constexpr bool is_optional_kind<std::optional<T>> = true;

// A page value under its exact key, read as T.
template <typename T>
struct PageValue {
    using Held = T;
    std::string_view key;

    std::optional<Error> take(CallContext& call, std::optional<Held>& out) const {
        const json::Value* value = nullptr;
        if (call.arguments) {
            const auto& object = call.arguments->get_ref<const json::Value::object_t&>();
            auto found = object.find(key);
            if (found != object.end())
                value = &found->second;
        }
        if (!value) {
            if constexpr (is_optional_kind<T>) {
                out.emplace();
                return std::nullopt;
            } else {
                return failure(call, "command " + std::string(call.command) + " missing required key " + std::string(key));
            }
        }
        auto read = json::read_as<T>(*value);
        if (read.is_error())
            return failure(call, read.error().text);
        out.emplace(read.release_value());
        return std::nullopt;
    }

    Error failure(const CallContext& call, const std::string& message) const {
        return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(call.command) + "`: " + message};
    }
};

inline constexpr DatabaseSource db{};
inline constexpr SessionSource session{};
inline constexpr AppHandleSource app_handle{};
inline constexpr CallerSource caller{};
inline constexpr MailTransportSource mail_transport{};
template <typename T>
constexpr PageValue<T> page(std::string_view key) {
    return PageValue<T>{key};
}

// ---- Answers ----

template <typename T>
CommandAnswer answer_value(const T& value) {
    return CommandAnswer{true, json::to_json(value), {}};
}

// A listing written as it was read is the answer's text already.
inline CommandAnswer answer_value(json::JsonText&& value) { return CommandAnswer{true, std::move(value.text), {}}; }

template <typename T>
CommandAnswer answer(ErrorOr<T>&& result) {
    if (result.is_error())
        return CommandAnswer{false, {}, result.error().text};
    if constexpr (std::is_void_v<T>)
        return CommandAnswer{true, "null", {}};
    else
        return answer_value(result.release_value());
}

template <typename T>
CommandAnswer answer(T&& value) {
    return answer_value(value);
}

// ---- A command ----

using Runner = std::function<CommandAnswer(CallContext&)>;

// Refuses the call when the caller may not run the command; fills call.caller.
std::optional<CommandAnswer> check_access(Access access, CallContext& call);

// The whole run of one command: its arguments in order (the first failure
// answers the call), then the access check, then the body, then the answer.
template <typename Body, typename... Sources>
Runner make_runner(Access access, Body body, Sources... sources) {
    return [=](CallContext& call) -> CommandAnswer {
        std::tuple<std::optional<typename Sources::Held>...> held;
        std::optional<Error> failure;
        [&]<std::size_t... index>(std::index_sequence<index...>) {
            ((failure = failure ? failure : std::get<index>(std::tie(sources...)).take(call, std::get<index>(held))),
             ...);
        }(std::index_sequence_for<Sources...>{});
        if (failure)
            return CommandAnswer{false, {}, failure->text};
        if (auto refused = check_access(access, call))
            return *refused;
        if constexpr (std::is_void_v<decltype(std::apply([&](auto&... h) { return body(*h...); }, held))>) {
            std::apply([&](auto&... h) { body(*h...); }, held);
            return CommandAnswer{true, "null", {}};
        } else {
            return answer(std::apply([&](auto&... h) { return body(*h...); }, held));
        }
    };
}

// Whether a successful run changed the shop's data, so that a copy of the
// database is started once the body has answered and its lock is released.
enum class Backup { none, instant };

struct Command {
    std::string_view name;
    Access access;
    Runner run;
    Backup backup = Backup::none;
};

template <typename Body, typename... Sources>
Command command(std::string_view name, Access access, Body body, Sources... sources) {
    return Command{name, access, make_runner(access, body, sources...), Backup::none};
}

// A command that changes the shop's data: an instant backup follows each success.
template <typename Body, typename... Sources>
Command changing_command(std::string_view name, Access access, Body body, Sources... sources) {
    return Command{name, access, make_runner(access, body, sources...), Backup::instant};
}

// The command table: every command of the program, once.
const std::vector<Command>& command_table();

// Runs one row with its parsed argument value (null, or a value that is not an
// object: no keys). An exception that escapes a body is answered here as a plain
// error text (the lock it crossed is already marked poisoned by its guard), so
// every call gets its one answer.
CommandAnswer run_guarded(App& app, const Command& command, const json::Value* arguments);

// The same with the JSON text of its argument object (an empty text: none).
CommandAnswer run_guarded(App& app, const Command& command, std::string_view args_json);

}  // namespace qorvane::dispatch

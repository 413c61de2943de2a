#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.h"

namespace qorvane {

// One answer to the page: the JSON text of the value, or the error text.
struct CommandAnswer {
    bool ok = false;
    std::string value_json;  // when ok: the answer's JSON text
    std::string error;       // when not ok: the error text, as the page shows it
};

// Runs the command of that exact name with the JSON text of its argument object
// (an empty text: no arguments). A text that is not one JSON value is refused
// before any argument is read. Answers nothing (not handled) for a name that is
// no command.
std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name, std::string_view args_json);

// The same with the argument value already parsed, as a call of the page
// arrives: null (or any value that is not an object) holds no keys. The answer
// is the one the text entry gives for that value's text.
std::optional<CommandAnswer> dispatch_command(App& app, std::string_view name, const nlohmann::json* arguments);

// The answer to a call of that name whose argument text could not be read (the
// fault as parse_checked words it), given without running any body: "Command
// {name} not found" for a name that is no command.
CommandAnswer refuse_unreadable_arguments(std::string_view name, std::string_view fault);

// dispatch_command, with "Command {name} not found" for a name that is no command.
CommandAnswer run_command(App& app, std::string_view name, std::string_view args_json);
CommandAnswer run_command(App& app, std::string_view name, const nlohmann::json* arguments);

// The names of all commands, in the order of the command table.
std::vector<std::string_view> command_names();

}  // namespace qorvane

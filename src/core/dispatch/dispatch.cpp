#include "core/dispatch/dispatch.h"

namespace qt {

std::optional<CommandAnswer> dispatch_command(App&, std::string_view, std::string_view) {
    // The command table is not wired in yet.
    return std::nullopt;
}

CommandAnswer run_command(App& app, std::string_view name, std::string_view args_json) {
    if (auto answer = dispatch_command(app, name, args_json))
        return std::move(*answer);
    return CommandAnswer{false, {}, "Command " + std::string(name) + " not found"};
}

}  // namespace qt

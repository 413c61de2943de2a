#include "app/call_message.h"

namespace qorvane {

namespace {

constexpr int max_nesting = 512;  // levels of arrays and objects

}  // namespace

nlohmann::json parse_call_message(std::string_view text) {
    bool too_deep = false;
    auto parsed = nlohmann::json::parse(
        text.begin(), text.end(),
        [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            too_deep = too_deep || depth >= max_nesting;  // the outermost level is depth 0
            return true;
        },
        /*allow_exceptions=*/false);
    return too_deep ? nlohmann::json(nlohmann::json::value_t::discarded) : parsed;
}

CommandAnswer run_parsed_call(App& app, const nlohmann::json& call) {
    std::string name;
    std::string args_text = "{}";
    if (call.is_object()) {
        auto cmd = call.find("cmd");
        if (cmd != call.end() && cmd->is_string())
            name = cmd->get<std::string>();
        auto args = call.find("args");
        if (args != call.end() && !args->is_null())
            args_text = args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return run_command(app, name, args_text);
}

std::string answer_json(const CommandAnswer& answer) {
    return answer.ok ? ok_answer_json(answer.value_json) : error_answer_json(answer.error);
}

}  // namespace qorvane

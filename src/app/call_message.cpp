#include "app/call_message.h"

#include <optional>

#include "records/json.h"

namespace qorvane {

namespace {

// Keys of the value that stands for a call whose text could not be read. The
// page's own calls never hold them; one that did would only be refused.
constexpr const char* unreadable_key = "unreadableCall";
constexpr const char* cmd_key = "cmd";

// Reads a broken call up to its fault for the one thing worth keeping: the
// command it names at its top level, when that came before the fault (the
// bridge writes "cmd" before "args").
class CommandNameScan final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> name;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& text) override {
        if (depth_ == 1 && at_cmd_ && !name)
            name = text;
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        at_cmd_ = depth_ == 1 && key == cmd_key;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int depth_ = 0;
    bool at_cmd_ = false;

    bool value() {
        at_cmd_ = false;
        return true;
    }
    bool open() {
        at_cmd_ = false;
        return ++depth_ <= json::max_nesting;
    }
    bool close() {
        --depth_;
        return true;
    }
};

}  // namespace

nlohmann::json parse_call_message(std::string_view text) {
    auto parsed = json::parse_checked(text);
    if (!parsed.is_error())
        return parsed.release_value();
    // A call the bridge wrote holds valid JSON around its arguments, so a fault
    // belongs to the arguments of the command it names; kept as a value so the
    // answer can name both.
    CommandNameScan scan;
    (void)nlohmann::json::sax_parse(text.begin(), text.end(), &scan);
    nlohmann::json unreadable = nlohmann::json::object();
    if (scan.name)
        unreadable[cmd_key] = *scan.name;
    unreadable[unreadable_key] = parsed.error().text;
    return unreadable;
}

CommandAnswer run_parsed_call(App& app, const nlohmann::json& call) {
    std::string_view name;
    const nlohmann::json* arguments = nullptr;  // absent or null: none
    if (call.is_object()) {
        auto cmd = call.find(cmd_key);
        if (cmd != call.end() && cmd->is_string())
            name = cmd->get_ref<const std::string&>();
        auto unreadable = call.find(unreadable_key);
        if (unreadable != call.end() && unreadable->is_string()) {
            if (cmd == call.end())
                return CommandAnswer{false, {}, "the call names no command: " + unreadable->get<std::string>()};
            return refuse_unreadable_arguments(name, unreadable->get<std::string>());
        }
        // The arguments go to the dispatch as they were parsed with the call:
        // never written out and read again.
        auto args = call.find("args");
        if (args != call.end())
            arguments = &*args;
    }
    return run_command(app, name, arguments);
}

std::string answer_call(App& app, const nlohmann::json& call, std::string_view text) {
    if (call.is_discarded())
        return answer_json(run_parsed_call(app, parse_call_message(text)));
    return answer_json(run_parsed_call(app, call));
}

std::string answer_json(const CommandAnswer& answer) {
    return answer.ok ? ok_answer_json(answer.value_json) : error_answer_json(answer.error);
}

std::string answer_json(CommandAnswer&& answer) {
    return answer.ok ? ok_answer_json(std::move(answer.value_json)) : error_answer_json(answer.error);
}

}  // namespace qorvane

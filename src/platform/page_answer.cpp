/*
 * Builds the bridge's success and failure answers as JSON text, by wrapping an already serialised
 * value or by escaping an error text.
 */
#include "platform/page_answer.h"

#include <nlohmann/json.hpp>

namespace qorvane {

namespace {

constexpr std::string_view ok_answer_start = "{\"ok\":true,\"value\":";

}  // namespace

std::string ok_answer_json(std::string_view value_json) {
    std::string out;
    out.reserve(value_json.size() + ok_answer_start.size() + 1);
    out += ok_answer_start;
    out += value_json;
    out += '}';
    return out;
}

std::string ok_answer_json(std::string&& value_json) {
    value_json.insert(0, ok_answer_start);
    value_json += '}';
    return std::move(value_json);
}

std::string error_answer_json(const std::string& text) {
    return "{\"ok\":false,\"error\":" +
           nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace qorvane

#include "platform/page_answer.h"

#include <nlohmann/json.hpp>

namespace qorvane {

std::string ok_answer_json(std::string_view value_json) {
    std::string out;
    out.reserve(value_json.size() + 20);
    out += "{\"ok\":true,\"value\":";
    out += value_json;
    out += '}';
    return out;
}

std::string error_answer_json(const std::string& text) {
    return "{\"ok\":false,\"error\":" +
           nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace qorvane

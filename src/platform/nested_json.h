#pragma once

// Parsing a JSON text that comes from outside, with a limit on how deep its
// arrays and objects nest: what the page sends is read by code that recurses
// once per level, and a value nested without end would exhaust the stack.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qorvane::platform {

// Parses a text that must be one JSON value and nothing else. A text that is
// not JSON throws the parser's own exception, as nlohmann::json::parse does,
// even where it is also nested too deep. A text that is JSON but holds a value
// inside max_nesting open arrays and objects gives nothing, and nothing deeper
// than that is ever built.
std::optional<nlohmann::json> parse_nested_json(std::string_view text, int max_nesting);

}  // namespace qorvane::platform

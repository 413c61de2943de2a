#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qorvane::platform {

// A whole number written as an optional sign (+ or -) and one or more ASCII
// digits, with nothing before or after, that fits in 64 bits; any other text
// (white space included) is none.
std::optional<std::int64_t> read_signed_integer(std::string_view text);

}  // namespace qorvane::platform

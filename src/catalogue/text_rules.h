#pragma once

#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace qorvane {

// The shortest plain decimal that reads back as the same double: no exponent, no
// trailing zeros, no point for a whole number (2, 3.5, 0.30000000000000004).
std::string plain_number(double value);

// Empty, or nothing but Unicode white space.
inline bool is_blank(std::string_view text) { return platform::trim_white_space(text).empty(); }

}  // namespace qorvane

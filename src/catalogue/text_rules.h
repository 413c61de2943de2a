#pragma once

#include <string>
#include <string_view>

namespace qt {

// The shortest plain decimal that reads back as the same double: no exponent, no
// trailing zeros, no point for a whole number (2, 3.5, 0.30000000000000004).
std::string plain_number(double value);

// The text without white space (as Unicode defines it) at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Empty, or nothing but Unicode white space.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace qt

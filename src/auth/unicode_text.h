#pragma once

#include <string>
#include <string_view>

namespace qorvane {

// Trimming white space is platform::trim_white_space (platform/unicode.h).

// The Unicode default full lower-case mapping of the whole text: a capital
// dotted I becomes two characters, and a capital sigma that ends a word becomes
// the final small sigma. Bytes that are not valid UTF-8 are kept unchanged.
std::string to_lower_case(std::string_view text);

}  // namespace qorvane

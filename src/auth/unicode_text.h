#pragma once

#include <string>
#include <string_view>

namespace qt {

// Removes every leading and trailing character with the Unicode White_Space
// property; white space inside the text stays. Bytes that are not valid UTF-8
// count as ordinary characters.
std::string trim_white_space(std::string_view text);

// The Unicode default full lower-case mapping of the whole text: a capital
// dotted I becomes two characters, and a capital sigma that ends a word becomes
// the final small sigma. Bytes that are not valid UTF-8 are kept unchanged.
std::string to_lower_case(std::string_view text);

}  // namespace qt

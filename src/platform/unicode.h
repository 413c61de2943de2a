#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorvane::platform {

// One character of a UTF-8 text: its code point, or none for a byte that does not
// start a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF included); such a byte then stands alone, with length 1.
struct DecodedCharacter {
    std::optional<char32_t> code_point;
    std::size_t length;
};
DecodedCharacter decode_utf8_at(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD (file names on this system are bytes; the page shows text).
std::string replace_invalid_utf8(std::string_view text);

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without white space at either end; white space inside stays, and a
// byte that is not well-formed UTF-8 counts as an ordinary character.
std::string_view trim_white_space(std::string_view text);

}  // namespace qorvane::platform

#include "catalogue/text_rules.h"

#include <charconv>
#include <cstdint>
#include <optional>

namespace qt {

std::string plain_number(double value) {
    // Fixed notation of the shortest round-trip digits; 1e308 needs 309 digits.
    char buffer[400];
    auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (failure != std::errc())
        return std::to_string(value);
    return std::string(buffer, end);
}

namespace {

bool is_unicode_whitespace(char32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

// The code point that starts at position and its length in bytes; none for a
// byte that does not start a well-formed sequence (it is never white space).
struct Decoded {
    char32_t code;
    std::size_t length;
};

std::optional<Decoded> decode_at(std::string_view text, std::size_t position) {
    auto byte = [&](std::size_t index) { return static_cast<std::uint8_t>(text[index]); };
    std::uint8_t lead = byte(position);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || position + length > text.size())
        return std::nullopt;
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t index = 1; index < length; ++index) {
        if ((byte(position + index) & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (byte(position + index) & 0x3F);
    }
    return Decoded{code, length};
}

// The start of the last code point that ends at end (exclusive).
std::size_t last_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_at(text, begin);
        if (!decoded || !is_unicode_whitespace(decoded->code))
            break;
        begin += decoded->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = last_start(text, end);
        auto decoded = decode_at(text, start);
        if (!decoded || start + decoded->length != end || !is_unicode_whitespace(decoded->code))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace qt

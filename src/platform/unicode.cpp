/*
 * Decodes UTF-8 one character at a time, refusing overlong forms, surrogates and values past
 * U+10FFFF. Validation, replacement of bad bytes with U+FFFD, and trimming of Unicode white space
 * are all built on that decoder. A bad sequence always advances by one byte, so a replacement
 * yields one U+FFFD per bad byte.
 */
#include "platform/unicode.h"

namespace qorvane::platform {

DecodedCharacter decode_utf8_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above could
    // only give values past U+10FFFF, so they fall to the refusal below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return {std::nullopt, 1};
    }
    if (at + length > text.size())
        return {std::nullopt, 1};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {std::nullopt, 1};
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, which is below the 0x800 minimum and so is refused as
    // overlong; ED A0 80 gives 0xD800, a surrogate.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {std::nullopt, 1};
    return {value, length};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        auto decoded = decode_utf8_at(text, at);
        if (!decoded.code_point)
            return false;
        at += decoded.length;
    }
    return true;
}

bool is_white_space(char32_t code_point) {
    switch (code_point) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = decode_utf8_at(text, at);
        if (decoded.code_point)
            out.append(text.substr(at, decoded.length));
        else
            out += "\xEF\xBF\xBD";
        at += decoded.length;
    }
    return out;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_utf8_at(text, begin);
        if (!decoded.code_point || !is_white_space(*decoded.code_point))
            break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The last character starts at most three continuation bytes back.
        std::size_t start = end - 1;
        // This steps back over at most three continuation bytes without passing begin. A stray
        // continuation byte then fails the length check below, and trimming stops there.
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = decode_utf8_at(text, start);
        if (!decoded.code_point || start + decoded.length != end || !is_white_space(*decoded.code_point))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace qorvane::platform

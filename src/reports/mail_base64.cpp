#include "reports/mail_base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>

namespace qorvane {
namespace {

// The value of a symbol of the alphabet, or -1.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

Error symbol_error(const char* what, unsigned char byte, std::size_t offset) {
    return Error{std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

ErrorOr<std::string> decode_base64_strict(std::string_view text) {
    // Every character is checked first, so a bad symbol is named even where the
    // length or the padding is wrong as well.
    std::size_t first_padding = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            first_padding = std::min(first_padding, i);
            continue;
        }
        if (symbol_value(c) < 0)
            return symbol_error("Invalid symbol", c, i);
        if (first_padding < i)
            return symbol_error("Invalid symbol", '=', first_padding);
    }

    std::size_t data_symbols = first_padding;
    std::size_t padding = text.size() - first_padding;
    std::size_t leftover = data_symbols % 4;
    if (leftover == 1)
        return Error{"Invalid input length: " + std::to_string(data_symbols)};
    if (padding != (4 - leftover) % 4)
        return Error{"Invalid padding"};
    if (leftover != 0) {
        // The last symbol carries 4 bits (two left over) or 2 bits (three left over)
        // beyond the data; they must be zero for the text to be canonical.
        auto last = static_cast<unsigned char>(text[data_symbols - 1]);
        int spare_bits = leftover == 2 ? 0x0f : 0x03;
        if ((symbol_value(last) & spare_bits) != 0)
            return symbol_error("Invalid last symbol", last, data_symbols - 1);
    }

    // The text is now known to be canonical, so OpenSSL's block decoder is exact;
    // it takes an int length, so long texts go in slices of whole quanta.
    constexpr std::size_t slice = 4 * 16384;
    std::string bytes;
    bytes.resize(text.size() / 4 * 3);
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size(); at += slice) {
        std::size_t length = std::min(slice, text.size() - at);
        int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data() + written),
                                      reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<int>(length));
        if (decoded < 0)
            return Error{"Invalid padding"};  // not reached: the text was checked above
        written += static_cast<std::size_t>(decoded);
    }
    bytes.resize(written - padding);
    return bytes;
}

}  // namespace qorvane

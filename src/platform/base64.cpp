#include "platform/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace qorvane::platform {

namespace {

constexpr char padding = '=';
constexpr std::uint8_t not_in_alphabet = 0xff;
// OpenSSL's block functions take an int length: work through long texts in
// slices that keep whole groups (3 bytes in, 4 symbols out).
constexpr std::size_t groups_per_slice = std::size_t{1} << 20;

constexpr std::array<std::uint8_t, 256> symbol_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_in_alphabet);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<unsigned char>(alphabet[index])] = static_cast<std::uint8_t>(index);
    return values;
}();

std::uint8_t value_of(char symbol) { return symbol_values[static_cast<unsigned char>(symbol)]; }

Error invalid_symbol(std::size_t offset, char symbol) {
    return Error{"Invalid symbol " + std::to_string(static_cast<unsigned char>(symbol)) + ", offset " +
                 std::to_string(offset) + "."};
}

// Checks the text against the rules of the header; answers the number of
// padding characters of a valid text. Faults are reported in the order a
// reader meets them: a stray symbol first, then the length, the padding and
// the last symbol's spare bits.
ErrorOr<std::size_t> check(std::string_view text) {
    std::size_t remainder = text.size() % 4;
    if (remainder == 1 && text.back() != padding && value_of(text.back()) == not_in_alphabet)
        return invalid_symbol(text.size() - 1, text.back());  // a trailing line break, most likely
    // Every group but the last (which may hold padding) is plain symbols.
    std::size_t last_group = text.size() - remainder;
    if (remainder == 0)
        last_group = last_group >= 4 ? last_group - 4 : 0;
    for (std::size_t index = 0; index < last_group; ++index)
        if (value_of(text[index]) == not_in_alphabet)
            return invalid_symbol(index, text[index]);

    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    std::uint32_t bits = 0;
    for (std::size_t index = last_group; index < text.size(); ++index) {
        char symbol = text[index];
        if (symbol == padding) {
            if (index - last_group < 2)
                return invalid_symbol(index, symbol);
            if (pads++ == 0)
                first_pad = index;
            continue;
        }
        if (pads > 0)
            return invalid_symbol(first_pad, padding);
        if (value_of(symbol) == not_in_alphabet)
            return invalid_symbol(index, symbol);
        bits |= std::uint32_t{value_of(symbol)} << (26 - 6 * symbols);
        ++symbols;
    }
    if (!text.empty() && symbols < 2)
        return Error{"Invalid input length: " + std::to_string(last_group + symbols)};
    if ((pads + symbols) % 4 != 0)
        return Error{"Invalid padding"};
    std::size_t whole_bytes = symbols * 6 / 8;
    if (symbols > 0 && (bits & (~std::uint32_t{0} >> (whole_bytes * 8))) != 0) {
        std::size_t offset = last_group + symbols - 1;
        return Error{"Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[offset])) + ", offset " +
                     std::to_string(offset) + "."};
    }
    return pads;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    std::size_t written = 0;
    for (std::size_t start = 0; start < bytes.size(); start += 3 * groups_per_slice) {
        auto slice = bytes.substr(start, 3 * groups_per_slice);
        std::string block(4 * ((slice.size() + 2) / 3) + 1, '\0');  // room for the trailing NUL
        int count = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()),
                                    reinterpret_cast<const unsigned char*>(slice.data()), static_cast<int>(slice.size()));
        out.replace(written, static_cast<std::size_t>(count), block, 0, static_cast<std::size_t>(count));
        written += static_cast<std::size_t>(count);
    }
    return out;
}

ErrorOr<std::string> base64_decode(std::string_view text) {
    std::size_t pads = TRY(check(text));
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t written = 0;
    for (std::size_t start = 0; start < text.size(); start += 4 * groups_per_slice) {
        auto slice = text.substr(start, 4 * groups_per_slice);
        // The text is checked already; OpenSSL turns the padding into zero bytes, dropped below.
        int count = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                    reinterpret_cast<const unsigned char*>(slice.data()), static_cast<int>(slice.size()));
        if (count < 0)
            return Error{"Invalid padding"};
        written += static_cast<std::size_t>(count);
    }
    out.resize(written - pads);
    return out;
}

}  // namespace qorvane::platform

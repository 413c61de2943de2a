// The address parser and the strict Base64 decoder, as tables of inputs and
// the answers the user would read.
#include <gtest/gtest.h>

#include "mail/mail_address.h"
#include "platform/base64.h"

namespace qorvane {
namespace {

// One table row: an input and its expected displayed result.
struct Expectation {
    std::string input;
    std::string answer;  // the value, or "error: " and the reason
};

template <typename Result>
std::string shown(const Result& result) {
    // Turns a result into one string, so values and errors fit in one column; it works for any
    // type with is_error, error().text and value.
    return result.is_error() ? "error: " + result.error().text : result.value();
}

// Accepted forms are dot-atom user parts with special characters, quoted user parts with escapes,
// bracketed address domains, and non-ASCII domains, which come back in their xn-- form. A display
// name with angle brackets is refused, since only bare addresses are read. A domain label of 64
// characters is too long.
TEST(MailAddress, ReadsBareAddressesOnly) {
    std::vector<Expectation> cases{
        {"owner@gmail.com", "owner@gmail.com"},
        {"first.last+tag@sub.example.co", "first.last+tag@sub.example.co"},
        {"!#$%&'*+-/=?^_`{|}~@x", "!#$%&'*+-/=?^_`{|}~@x"},
        {"\"john smith\"@example.org", "\"john smith\"@example.org"},
        {"\"a@b\\\"c\"@example.org", "\"a@b\\\"c\"@example.org"},  // split at the last at sign
        {"user@[192.0.2.1]", "user@[192.0.2.1]"},
        {"user@[IPv6:2001:db8::1]", "user@[IPv6:2001:db8::1]"},
        {"user@bücher.example", "user@xn--bcher-kva.example"},
        {"ownergmail.com", "error: Missing domain or user"},
        {"", "error: Missing domain or user"},
        {"@example.org", "error: Invalid email user"},
        {".user@example.org", "error: Invalid email user"},
        {"us..er@example.org", "error: Invalid email user"},
        {"user.@example.org", "error: Invalid email user"},
        {"us er@example.org", "error: Invalid email user"},
        {"Shop <shop@example.org>", "error: Invalid email user"},
        {"\"a\rb\"@example.org", "error: Invalid email user"},
        {"\"a\\\"@example.org", "error: Invalid email user"},
        {"jöhn@example.org", "error: Invalid email user"},
        {"user@", "error: Invalid email domain"},
        {"user@exa_mple.org", "error: Invalid email domain"},
        {"user@-example.org", "error: Invalid email domain"},
        {"user@example..org", "error: Invalid email domain"},
        {"user@example.org.", "error: Invalid email domain"},
        {"user@example.org>", "error: Invalid email domain"},
        {"user@example.org\r\nBcc: x@y", "error: Invalid email user"},
        {"user@example.org\r\nBcc: y", "error: Invalid email domain"},
        {std::string("user@exa\0mple.org", 17), "error: Invalid email domain"},
        {"user@" + std::string(64, 'a') + ".org", "error: Invalid email domain"},
        {"user@[192.0.2.256]", "error: Invalid email domain"},
        {"user@[IPv6:zz::1]", "error: Invalid email domain"},
        {"user@☃☃☃.-bad-", "error: Invalid email domain"},
    };
    // The input is added to each failure message to show which row differed.
    for (const auto& c : cases)
        EXPECT_EQ(shown(parse_bare_address(c.input)), c.answer) << c.input;
}

// Length 1 mod 4 is a length error and 2 or 3 mod 4 is a padding error. Errors give the byte's
// decimal value and its offset, so = is 61 and a newline is 10. The last symbol must leave the
// unused bits zero: in QR== only the top two bits of R (17, binary 010001) are used, and its low
// bits are not zero.
TEST(StrictBase64, DecodesCanonicalTextAndNamesEveryFault) {
    std::vector<Expectation> cases{
        {"", ""},
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"AP8A/+7/", std::string("\x00\xff\x00\xff\xee\xff", 6)},
        {"QQ", "error: Invalid padding"},
        {"QUI", "error: Invalid padding"},
        {"QUJD=", "error: Invalid symbol 61, offset 4."},
        {"QQ=", "error: Invalid padding"},
        {"QQ===", "error: Invalid symbol 61, offset 2."},
        {"=", "error: Invalid symbol 61, offset 0."},
        {"QUJDR", "error: Invalid input length: 5"},
        {"QUJDR===", "error: Invalid symbol 61, offset 5."},
        {"QUJD\nREVG", "error: Invalid symbol 10, offset 4."},
        {" QUJD", "error: Invalid symbol 32, offset 0."},
        {"QUJD-_==", "error: Invalid symbol 45, offset 4."},
        {"QQ==QUJD", "error: Invalid symbol 61, offset 2."},
        {"QR==", "error: Invalid last symbol 82, offset 1."},
        {"QUJ=", "error: Invalid last symbol 74, offset 2."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(platform::base64_decode(c.input)), c.answer) << c.input;
}

// 300000 is a multiple of 3, so the text needs no padding and is 400000 characters long. Casting i
// * 31 to char wraps modulo 256, which covers every byte value.
TEST(StrictBase64, LongTextsDecodeWhole) {
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i * 31);
    std::string text;
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits, high byte first.
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
        // Takes four 6-bit alphabet indices, the highest first.
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(value >> shift) & 63];
    }
    auto decoded = platform::base64_decode(text);
    ASSERT_FALSE(decoded.is_error());
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two 300000-byte strings.
    EXPECT_TRUE(decoded.value() == bytes);
}

}  // namespace
}  // namespace qorvane

/*
 * Checks the Base64 encoder and decoder in two passes: exact text for inputs whose length leaves
 * 0, 1 or 2 bytes past a group of three, plus a round trip of five million bytes, then the exact
 * error text for each kind of malformed input. The error texts are what the mail commands show
 * when an attachment's data is bad.
 */
#include <gtest/gtest.h>

#include "platform/base64.h"

using namespace qorvane;

TEST(Base64, RoundTripsEveryTailLengthAndLongText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(platform::base64_encode(bytes), text);
        EXPECT_EQ(platform::base64_decode(text).release_value(), bytes) << text;
    }
    // 5,000,003 is 3 × 1,666,667 + 2, so the encoded text ends in a single "=" and the long round
    // trip also covers a padded tail.
    std::string long_bytes(5'000'003, '\0');
    for (std::size_t index = 0; index < long_bytes.size(); ++index)
        long_bytes[index] = static_cast<char>(index * 7);
    EXPECT_EQ(platform::base64_decode(platform::base64_encode(long_bytes)).release_value(), long_bytes);
}

TEST(Base64, RefusesEachFaultWithItsReason) {
    // Offsets count from 0 and the symbol is the byte's decimal value. Line breaks and blanks are
    // refused rather than skipped, and "=" counts as a bad symbol anywhere except as final
    // padding.
    const std::pair<const char*, const char*> cases[] = {
        {"Zm9v!A==", "Invalid symbol 33, offset 4."},
        {"Zm9v\nZm9v", "Invalid symbol 10, offset 4."},
        {"Zm9vZ\n", "Invalid symbol 10, offset 5."},
        {"Zm9vZm9\n", "Invalid symbol 10, offset 7."},
        {"Zm9v ", "Invalid symbol 32, offset 4."},
        {"=Zm9", "Invalid symbol 61, offset 0."},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"Zg==Zm9v", "Invalid symbol 61, offset 2."},
        {"Zm=v", "Invalid symbol 61, offset 2."},
        {"Z", "Invalid input length: 1"},
        {"Zm9vZ", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    // "Zh==" differs from the valid "Zg==" only in bits the single decoded byte cannot hold, so it
    // fails as a bad last symbol.
    for (const auto& [text, reason] : cases) {
        auto decoded = platform::base64_decode(text);
        ASSERT_TRUE(decoded.is_error()) << text;
        EXPECT_EQ(decoded.error().text, reason) << text;
    }
}

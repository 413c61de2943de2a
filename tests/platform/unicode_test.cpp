#include <gtest/gtest.h>

#include "platform/unicode.h"

using qorvane::platform::is_valid_utf8;
using qorvane::platform::trim_white_space;

TEST(Unicode, OnlyWellFormedUtf8IsValid) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"Tea 1 kg", true},
        {"\xC3\xA9", true},                 // é
        {"\xF0\x9F\x93\xA6", true},         // a four-byte emoji
        {"A\xFF" "B", false},               // a byte that starts nothing
        {"\xC3", false},                    // cut short
        {"\xC0\xA0", false},                // overlong space
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Unicode, TrimsUnicodeWhiteSpaceAndKeepsMalformedBytes) {
    struct Case {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"  Rice \t\n", "Rice"},
        {"\xC2\xA0\xE3\x80\x80Tea\xE2\x80\xAF", "Tea"},  // no-break, ideographic and narrow spaces
        {"a  b", "a  b"},
        {" \xC0\xA0 ", "\xC0\xA0"},                        // an overlong space is no space
        {"\xE2\x80\x8B", "\xE2\x80\x8B"},                  // zero-width space has no White_Space property
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

#include <gtest/gtest.h>

#include <string>

#include "auth/account_rules.h"
#include "platform/unicode.h"
#include "auth/unicode_text.h"

using namespace qorvane;

namespace {

bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

TEST(AccountText, TrimmingAndLowerCasingFollowUnicode) {
    struct Case {
        const char* input;
        const char* trimmed;
        const char* normalized;  // trimmed, then lower-cased
    };
    const Case cases[] = {
        {"  Bob@Shop.COM \t\r\n", "Bob@Shop.COM", "bob@shop.com"},
        // No-break space, ideographic space, line separator, next line, thin space.
        {"\u00a0\u3000x@y.z\u2028\u0085\u2009", "x@y.z", "x@y.z"},
        // Zero-width space and the BOM are not white space; inner white space stays.
        {"\u200bA\u00a0B\ufeff", "\u200bA\u00a0B\ufeff", "\u200ba\u00a0b\ufeff"},
        {" \t ", "", ""},
        {"ÀÉÎÕÜ", "ÀÉÎÕÜ", "àéîõü"},
        // Full mapping: the capital dotted I becomes i with a combining dot above.
        {"İSTANBUL", "İSTANBUL", "i\u0307stanbul"},
        // A capital sigma that ends a word becomes final; elsewhere the small sigma.
        {"ΟΔΟΣ ΣΑ", "ΟΔΟΣ ΣΑ", "οδος σα"},
        {"Σ", "Σ", "σ"},
        {"ΑΣ.b", "ΑΣ.b", "ασ.b"},  // the full stop is skipped, and a letter follows
        {"ΑΣ'", "ΑΣ'", "ας'"},
        {"ДОБРО", "ДОБРО", "добро"},
        // A byte that is not UTF-8 passes through untouched and is not trimmed.
        {"\xff A \xfe", "\xff A \xfe", "\xff a \xfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::trim_white_space(c.input), c.trimmed);
        EXPECT_EQ(normalize_email(c.input), c.normalized);
    }
}

TEST(AccountText, EmailTest) {
    struct Case {
        std::string email;
        bool valid;
    };
    const std::string local_of_248(248, 'a');
    const Case cases[] = {
        {"a@b.c", true},
        {"  owner@shop.com  ", true},    // surrounding spaces never refuse
        {"a\tb@shop.com", true},         // only the plain space is refused inside
        {"a@b.c.d", true},
        {local_of_248 + "@b.com", true},  // 254 bytes
        {local_of_248 + "a@b.com", false},  // 255 bytes
        {"ab.cd", false},
        {"a@b@c.de", false},
        {"@shop.com", false},
        {"ab@shopcom", false},
        {"ab@.shop.com", false},
        {"ab@shop.com.", false},
        {"a b@shop.com", false},
        {"ab@sh op.com", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(is_valid_email(c.email), c.valid);
    }
}

TEST(AccountText, PasswordLengthCountsUtf8BytesAndNeverTrims) {
    EXPECT_TRUE(is_long_enough_password("ééé"));     // three letters, six bytes
    EXPECT_FALSE(is_long_enough_password("abcde"));
    EXPECT_TRUE(is_long_enough_password("      "));  // six spaces
    EXPECT_FALSE(is_long_enough_password(""));
}

TEST(AccountText, RoleNames) {
    struct Case {
        const char* input;
        const char* role;   // null when refused
        const char* error;
    };
    const Case cases[] = {
        {"admin", "admin", nullptr},
        {" MANAGER ", "manager", nullptr},
        {"cashier", "cashier", nullptr},
        {"Salesman", "cashier", nullptr},
        {"  SALES MAN\t", "cashier", nullptr},
        {"sales man/cashier", "cashier", nullptr},
        {"Cashier / Sales man", nullptr, "Unknown role: cashier / sales man"},
        {"", nullptr, "Unknown role: "},
        {"owner", nullptr, "Unknown role: owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto parsed = parse_role(c.input);
        if (c.role) {
            ASSERT_FALSE(parsed.is_error()) << parsed.error().text;
            EXPECT_EQ(parsed.value(), c.role);
        } else {
            ASSERT_TRUE(parsed.is_error());
            EXPECT_EQ(parsed.error().text, c.error);
        }
    }
}

// Stored accounts must keep logging in: these digests were computed outside the
// program, as SHA-256 of the salt's bytes followed by the password's bytes.
TEST(PasswordHash, KnownSaltAndPasswordGiveTheKnownHash) {
    const std::string salt = "9f86d081884c7d65";
    EXPECT_EQ(hash_password("secret1", salt), "b7e207ece7d69fa3dca606c8bed9757c8499a417027315448e85973a5d7d8e58");
    EXPECT_EQ(hash_password("pässwörd", salt), "bbd7f78ca3d8d4f2acb611cdae187070c4d5e494ff5024b740eda34a84b1f95d");
    EXPECT_EQ(hash_password("", salt), "a228760ba12d3aeee1e799fae8c2c8ba7f57634b9cf0c57bc71e68497d1a60a6");
    // Password first, then salt, is a different hash that no stored account has.
    EXPECT_NE(hash_password(salt, "secret1"), hash_password("secret1", salt));
    EXPECT_NE(hash_password("secret1", "0000000000000000"), hash_password("secret1", salt));
}

TEST(PasswordHash, SaltsAreSixteenLowerHexDigitsAndDiffer) {
    auto first = generate_salt();
    auto second = generate_salt();
    ASSERT_FALSE(first.is_error());
    ASSERT_FALSE(second.is_error());
    EXPECT_EQ(first.value().size(), 16u);
    EXPECT_TRUE(is_lower_hex(first.value())) << first.value();
    EXPECT_NE(first.value(), second.value());
}

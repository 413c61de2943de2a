/*
 * Holds the account rules shared by the login and user forms. These cover salts and salted SHA-256
 * password hashes written as lower-case hex, a constant-time hash comparison, and the checks for
 * e-mail form, password length and role words. generate_salt and hash_password both go through
 * lower_hex. A stored salt is therefore hex text, and that text, not the raw bytes, is what goes
 * before the password in the hash.
 */
#include "auth/account_rules.h"
#include "platform/unicode.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <utility>

#include "auth/unicode_text.h"

namespace qorvane {

namespace {

constexpr std::size_t salt_bytes = 8;
constexpr std::size_t minimum_password_bytes = 6;

// Writes each byte as two digits, high nibble first: 0x3A gives "3a", so count bytes become
// 2*count characters.
std::string lower_hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0F];
    }
    return hex;
}

}  // namespace

ErrorOr<std::string> generate_salt() {
    std::array<unsigned char, salt_bytes> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return Error{"Could not make a password salt: the system's random source failed."};
    // Eight random bytes give 16 hex characters.
    return lower_hex(bytes.data(), bytes.size());
}

std::string hash_password(std::string_view password, std::string_view salt) {
    // One pass over salt then password, nothing between them.
    std::string input;
    input.reserve(salt.size() + password.size());
    input.append(salt).append(password);
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
    // The joined copy holds the plain password, so it is wiped before the string is freed.
    OPENSSL_cleanse(input.data(), input.size());
    return lower_hex(digest.data(), digest.size());
}

bool hash_matches(std::string_view computed, std::string_view stored) {
    // A length mismatch returns at once; only texts of equal length reach the comparison with no
    // early exit.
    return computed.size() == stored.size() && CRYPTO_memcmp(computed.data(), stored.data(), computed.size()) == 0;
}

std::string normalize_email(std::string_view email) { return to_lower_case(platform::trim_white_space(email)); }

bool is_valid_email(std::string_view email) {
    std::string trimmed(platform::trim_white_space(email));
    if (trimmed.size() < 5 || trimmed.size() > 254)
        return false;
    auto at = trimmed.find('@');
    if (at == std::string::npos || trimmed.find('@', at + 1) != std::string::npos)
        return false;
    std::string_view local = std::string_view(trimmed).substr(0, at);
    std::string_view domain = std::string_view(trimmed).substr(at + 1);
    if (local.empty() || local.find(' ') != std::string_view::npos)
        return false;
    if (domain.find('.') == std::string_view::npos)
        return false;
    // domain cannot be empty here, since it holds a full stop.
    if (domain.front() == '.' || domain.back() == '.')
        return false;
    return domain.find(' ') == std::string_view::npos;
}

bool is_long_enough_password(std::string_view password) { return password.size() >= minimum_password_bytes; }

ErrorOr<std::string> parse_role(std::string_view role) {
    // Trimmed and lower-cased first, so " Admin " and "ADMIN" both name the administrator. The
    // error shows this normalised text, not the text as typed.
    std::string normalized = to_lower_case(platform::trim_white_space(role));
    if (normalized == "admin")
        return std::string(role_admin);
    if (normalized == "manager")
        return std::string(role_manager);
    if (normalized == "cashier" || normalized == "salesman" || normalized == "sales man" ||
        normalized == "sales man/cashier")
        return std::string(role_cashier);
    return Error{"Unknown role: " + normalized};
}

}  // namespace qorvane

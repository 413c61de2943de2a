#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/account.h"

namespace qorvane {

// What a command answers when it needs a logged-in person and nobody is.
inline constexpr const char* not_logged_in_text = "You must be logged in.";

// A new password salt: 16 lower-case hexadecimal digits (8 random bytes).
// Fails only when the system's random source does.
ErrorOr<std::string> generate_salt();

// SHA-256 over the salt's bytes immediately followed by the password's bytes,
// as 64 lower-case hexadecimal digits. Stored accounts depend on this exact form.
std::string hash_password(std::string_view password, std::string_view salt);

// Whether a freshly computed hash equals the stored one, byte for byte, in a
// time that does not depend on where they differ.
bool hash_matches(std::string_view computed, std::string_view stored);

// The form every e-mail that names an account takes before use: trimmed of
// Unicode white space, then lower-cased.
std::string normalize_email(std::string_view email);

// A plausibility test of an address, not a full grammar: 5 to 254 bytes after
// trimming, exactly one at sign, a non-empty local part, a domain with a full
// stop that neither begins nor ends it, and no plain space in either part.
bool is_valid_email(std::string_view email);

// Passwords are taken as typed; only their length in UTF-8 bytes is checked.
bool is_long_enough_password(std::string_view password);

// The role a typed role text names ("admin", "manager", "cashier", or one of the
// older words for a cashier), or "Unknown role: " and the normalised text.
ErrorOr<std::string> parse_role(std::string_view role);

}  // namespace qorvane

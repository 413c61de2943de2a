#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qorvane::platform {

// Protection of small secrets for the current user: AES-256-GCM under a random
// 32-byte key kept in the user's configuration folder ("secret.key", folder 0700,
// file 0600). The key is made once, on the first protection, and never derived
// from anything a copy of the database carries, so a database restored under
// another account or after the key was lost cannot be read back.

// Encrypts the bytes: a random nonce, the ciphertext and the tag, as raw bytes.
ErrorOr<std::string> protect_for_user(std::string_view clear);

// Decrypts what protect_for_user made; fails when the key is missing or
// different, or the bytes were changed. Never creates a key.
ErrorOr<std::string> unprotect_for_user(std::string_view protected_bytes);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
// Standard Base64 in its canonical form: padding required, no white space, no
// bits beyond the data. The error names the fault: "Invalid symbol B, offset N.",
// "Invalid input length: N", "Invalid last symbol B, offset N." or "Invalid padding".
ErrorOr<std::string> base64_decode(std::string_view text);

}  // namespace qorvane::platform

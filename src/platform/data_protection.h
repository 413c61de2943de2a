#pragma once

#include <string>
#include <string_view>

#include "platform/base64.h"  // protected bytes are stored as Base64 text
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

}  // namespace qorvane::platform

#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qorvane::platform {

// Standard Base64 (the alphabet of RFC 4648 section 4) with "=" padding.
std::string base64_encode(std::string_view bytes);

// Strict standard Base64: canonical "=" padding, no white space or line breaks,
// no set bits beyond the data in the last character. The error is one of
// "Invalid symbol <byte>, offset <position>." (outside the alphabet, or an
// "=" before the end), "Invalid input length: <length>", "Invalid last symbol
// <byte>, offset <position>." or "Invalid padding"; the empty text decodes to
// no bytes.
ErrorOr<std::string> base64_decode(std::string_view text);

}  // namespace qorvane::platform

#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qorvane {

// Strict standard Base64 (the alphabet with "+" and "/"): canonical "=" padding,
// no white space or line breaks, no set bits beyond the data in the last
// character. The error is the user's reason: "Invalid symbol B, offset N.",
// "Invalid input length: N", "Invalid last symbol B, offset N." or
// "Invalid padding".
ErrorOr<std::string> decode_base64_strict(std::string_view text);

}  // namespace qorvane

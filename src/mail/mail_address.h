#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qorvane {

// Reads a bare mailbox address (no display name, no angle brackets), split at
// its last at sign: a dot-atom or quoted local part, then a domain name (an
// internationalised one by its ASCII form) or an address literal in square
// brackets. Answers the address as it goes on the wire, the domain in ASCII;
// the error is the reason: "Missing domain or user", "Invalid email user" or
// "Invalid email domain". No accepted address holds a control character.
ErrorOr<std::string> parse_bare_address(std::string_view text);

}  // namespace qorvane

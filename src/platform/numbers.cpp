/*
 * Parses a decimal integer strictly: one optional leading sign, then digits only.
 */
#include "platform/numbers.h"

#include <charconv>

namespace qorvane::platform {

std::optional<std::int64_t> read_signed_integer(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // The digits are checked first, so from_chars never sees a second sign or white space: "+-5",
    // " 5" and "-" are refused here.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value past 64 bits gives result_out_of_range, and so no value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace qorvane::platform

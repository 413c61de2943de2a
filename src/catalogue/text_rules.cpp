#include "catalogue/text_rules.h"

#include <charconv>
#include <cstdint>

namespace qorvane {

std::string plain_number(double value) {
    // Fixed notation of the shortest round-trip digits; 1e308 needs 309 digits.
    char buffer[400];
    auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (failure != std::errc())
        return std::to_string(value);
    return std::string(buffer, end);
}

}  // namespace qorvane

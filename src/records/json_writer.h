#pragma once

#include <string>
#include <string_view>

namespace qorvane::json {

// A text as a JSON string: quotes and backslashes escaped, control bytes as
// \b \t \n \f \r or \u00XX, every other byte (non-ASCII and "/" included) unchanged.
std::string string_text(std::string_view text);
void append_string(std::string& out, std::string_view text);

}  // namespace qorvane::json

#pragma once

#include <string>
#include <string_view>

namespace qorvane::json {

// An answer already written as JSON text (a listing written row by row as it
// is read); the answer takes it as it is.
struct JsonText {
    std::string text;
};

inline void append_json(std::string& out, const JsonText& value) { out += value.text; }

// A text as a JSON string: quotes and backslashes escaped, control bytes as
// \b \t \n \f \r or \u00XX, every other byte (non-ASCII and "/" included) unchanged.
std::string string_text(std::string_view text);
void append_string(std::string& out, std::string_view text);

}  // namespace qorvane::json

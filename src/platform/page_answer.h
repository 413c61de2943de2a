#pragma once

// The page's answer form, shared by every call of the bridge: commands and the
// window's own dialogs and file writes.

#include <string>
#include <string_view>

namespace qorvane {

// {"ok":true,"value":VALUE} where value_json is already JSON text.
std::string ok_answer_json(std::string_view value_json);
// The same written around the value's own text, which a long answer needs no
// second copy of.
std::string ok_answer_json(std::string&& value_json);
// {"ok":false,"error":"..."}; a byte that is not UTF-8 becomes U+FFFD.
std::string error_answer_json(const std::string& text);

}  // namespace qorvane

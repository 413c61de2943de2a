#pragma once

// What the window's bridge and the page test server share: reading a call of
// the page and writing its answer in the page's form.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatch.h"
#include "platform/page_answer.h"

namespace qorvane {

// Parses a call's JSON text. A text that is not JSON, or one nested deeper than
// any call of the page, gives an object that holds what is wrong with the text
// and, under "cmd", the command named before the fault if any, so that
// run_parsed_call refuses it with a clear answer and runs no body.
nlohmann::json parse_call_message(std::string_view text);

// Runs the command a parsed call names in "cmd" with its "args" (absent or
// null: none). A call without a text "cmd" names no command. A call that
// parse_call_message could not read is answered with its fault: "invalid
// arguments for command `name`: the text is not valid JSON: <reason>", or "the
// call names no command: ..." when no command was named before the fault.
CommandAnswer run_parsed_call(App& app, const nlohmann::json& call);

// The answer, in the page's form, to one call of the page as the window's
// bridge or the page test server parsed it. A call whose text could not be
// parsed (a discarded value) is read again from its text, only to say what is
// wrong with it; the text is not read otherwise.
std::string answer_call(App& app, const nlohmann::json& call, std::string_view text);

// The answer in the page's form: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
std::string answer_json(const CommandAnswer& answer);
// The same written around the answer's own text.
std::string answer_json(CommandAnswer&& answer);

}  // namespace qorvane

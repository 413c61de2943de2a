#include <gtest/gtest.h>

#include <string>

#include "app/call_message.h"

using namespace qorvane;

namespace {

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(CallMessage, RefusesTextsThatAreNotJsonOrNestedBeyondAnyCall) {
    EXPECT_FALSE(parse_call_message(nested_arrays(512)).is_discarded());
    EXPECT_TRUE(parse_call_message(nested_arrays(513)).is_discarded());
    EXPECT_TRUE(parse_call_message(nested_arrays(100000)).is_discarded());
    EXPECT_TRUE(parse_call_message("{\"cmd\":").is_discarded());
    EXPECT_EQ(parse_call_message(R"({"cmd":"login","args":{"a":[1]}})")["args"]["a"][0], 1);
}

TEST(CallMessage, AnswersInThePageForm) {
    EXPECT_EQ(answer_json(CommandAnswer{true, "[1,null]", {}}), R"({"ok":true,"value":[1,null]})");
    EXPECT_EQ(answer_json(CommandAnswer{false, {}, "Say \"no\""}), R"({"ok":false,"error":"Say \"no\""})");
    // A byte that is not UTF-8 reaches the page as U+FFFD.
    EXPECT_EQ(error_answer_json("bad \xff byte"), "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

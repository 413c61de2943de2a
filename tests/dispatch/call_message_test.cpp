#include <gtest/gtest.h>

#include <string>

#include "app/call_message.h"
#include "support/test_env.h"

using namespace qorvane;

namespace {

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string answer_text(const CommandAnswer& answer) {
    return answer.ok ? "ok " + answer.value_json : "err " + answer.error;
}

// A call as the window's bridge and the page test server run it.
std::string run_call_text(App& app, const std::string& text) {
    return answer_text(run_parsed_call(app, parse_call_message(text)));
}

// Argument texts that are not one JSON value, each with what the answer names
// as wrong. Each once held no keys, so a command whose arguments are all
// optional ran on it.
struct BadText {
    const char* what;
    std::string arguments;
    std::string fault;
};

const BadText bad_texts[] = {
    {"a byte that is not UTF-8", "{\"search\":\"\xff\"}", "invalid string: ill-formed UTF-8 byte; last read: '\"\\xff'"},
    {"half a surrogate pair", R"({"search":"\ud800"})", "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
    {"a number beyond a double", R"({"search":1e400})", "number overflow parsing '1e400'"},
    {"text after the value", R"({"search":"x"} x)", "invalid literal; last read: '\"x\"} x'"},
    {"no JSON at all", "not json at all", "invalid literal; last read: '"},
    {"an unfinished value", R"({"search":)", "syntax error while parsing value - unexpected "},
    {"nesting beyond any call", "{\"search\":" + nested_arrays(600) + "}", "the text is nested deeper than 512 levels"},
};

class UnreadableArguments : public ::testing::Test {
protected:
    qorvane::testing::TestEnv env;
    std::unique_ptr<App> app = env.start();

    void SetUp() override {
        ASSERT_EQ(qorvane::testing::call(*app, "create_admin_account", R"({"name":"Boss","email":"boss@shop.com","password":"secret1"})")
                      .rfind("ok ", 0),
                  0u);
        ASSERT_EQ(qorvane::testing::call(*app, "add_product",
                                R"({"product":{"name":"Tea","unit":"pcs","purchase_price":1,"sale_price":2,"stock_qty":3,)"
                                R"("low_stock_alert":1}})"),
                  "ok 1");
    }

    void expect_refused(const std::string& answer, const std::string& command, const BadText& bad) {
        std::string prefix = "err invalid arguments for command `" + command + "`: the text is ";
        EXPECT_EQ(answer.substr(0, prefix.size()), prefix) << bad.what << ": " << answer;
        EXPECT_NE(answer.find(bad.fault), std::string::npos) << bad.what << ": " << answer;
        // The parser quotes what it read last; no raw byte of it reaches the answer.
        EXPECT_EQ(answer.find('\xff'), std::string::npos) << bad.what;
    }
};

}  // namespace

TEST(CallMessage, AnswersInThePageForm) {
    EXPECT_EQ(answer_json(CommandAnswer{true, "[1,null]", {}}), R"({"ok":true,"value":[1,null]})");
    EXPECT_EQ(answer_json(CommandAnswer{false, {}, "Say \"no\""}), R"({"ok":false,"error":"Say \"no\""})");
    // A byte that is not UTF-8 reaches the page as U+FFFD.
    EXPECT_EQ(error_answer_json("bad \xff byte"), "{\"ok\":false,\"error\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST_F(UnreadableArguments, RefusedThroughTheDispatchWithTheirFaultAndNoBodyRuns) {
    ASSERT_EQ(qorvane::testing::call(*app, "get_products", R"({"unused":1} )").rfind("ok [{", 0), 0u);
    for (const auto& bad : bad_texts) {
        // Every argument of get_invoices is optional: it would list every invoice.
        expect_refused(qorvane::testing::call(*app, "get_invoices", bad.arguments), "get_invoices", bad);
        expect_refused(qorvane::testing::call(*app, "delete_product", R"({"id":1,"x":)" + bad.arguments + "}"), "delete_product", bad);
    }
    EXPECT_EQ(qorvane::testing::call(*app, "get_invoices", ""), "ok []");  // an empty text is no arguments
    EXPECT_EQ(qorvane::testing::call(*app, "get_products").rfind("ok [{\"id\":1,", 0), 0u);
    EXPECT_EQ(qorvane::testing::call(*app, "get_productz", "{"), "err Command get_productz not found");
}

TEST_F(UnreadableArguments, RefusedInTheCallsOfTheWindowAndTestServer) {
    for (const auto& bad : bad_texts) {
        expect_refused(run_call_text(*app, R"({"op":"invoke","cmd":"get_invoices","args":)" + bad.arguments + "}"),
                       "get_invoices", bad);
        expect_refused(run_call_text(*app, R"({"cmd":"delete_product","args":{"id":1,"x":)" + bad.arguments + "}}"),
                       "delete_product", bad);
    }
    EXPECT_EQ(run_call_text(*app, R"({"cmd":"get_products","args":{}})").rfind("ok [{\"id\":1,", 0), 0u);
    EXPECT_EQ(run_call_text(*app, R"({"cmd":"get_productz","args":{)"), "err Command get_productz not found");
    // No command named before the fault.
    EXPECT_EQ(run_call_text(*app, R"({"args":{},"cmd")"),
              "err the call names no command: the text is not valid JSON: parse error at line 1, column 17: syntax "
              "error while parsing object separator - unexpected end of input; expected ':'");
    EXPECT_EQ(run_call_text(*app, nested_arrays(513)), "err the call names no command: the text is nested deeper than 512 levels");
    EXPECT_EQ(parse_call_message(nested_arrays(512)).size(), 1u);
    EXPECT_EQ(parse_call_message(R"({"cmd":"login","args":{"a":[1]}})")["args"]["a"][0], 1);
}

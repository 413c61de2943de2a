#include <gtest/gtest.h>

#include <optional>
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

// A call of the page reaches the dispatch as the value parsed with the call,
// never written out and read again; its answer is the one the command driver's
// text entry gives for the same argument text, byte for byte. Every call here
// either changes nothing or is refused, so both entries meet the same data.
using ParsedCalls = UnreadableArguments;

TEST_F(ParsedCalls, AnswerAsTheirArgumentTextDoes) {
    const std::string tea = R"("name":"Tea","unit":"pcs","purchase_price":0.1,"sale_price":1e-7,"stock_qty":3,"low_stock_alert":1)";
    struct Call {
        const char* name;
        std::optional<std::string> arguments;  // none: the call holds no "args"
    };
    const Call calls[] = {
        {"get_invoices", std::nullopt},
        {"get_invoices", "null"},
        {"get_invoices", "{}"},
        {"get_invoices", "[]"},
        {"get_invoices", R"("search")"},
        {"get_invoices", "5"},
        {"get_invoices", R"({"search":null})"},
        {"get_invoices", R"({"search":"INV"})"},
        {"get_invoices", R"({"search":5})"},
        {"get_invoices", R"({"search":"a","search":7})"},
        {"get_invoices", R"({"search":"\u00c7ay \u2713 \u0000 \ud83d\ude00"})"},
        {"get_invoices", R"({"search":"x","deep":)" + nested_arrays(400) + "}"},
        {"delete_product", R"({"id":1.5})"},
        {"delete_product", R"({"id":-0.0})"},
        {"delete_product", R"({"id":1e300})"},
        {"delete_product", R"({"id":18446744073709551615})"},
        {"delete_product", R"({"id":-9223372036854775808})"},
        {"delete_product", R"({"id":"1"})"},
        {"delete_product", R"({"id":99})"},
        {"delete_product", R"({"ID":1})"},
        {"is_product_expired", R"({"productId":1.0})"},
        {"update_product", R"({"product":{"id":1,)" + tea + "}}"},
        {"update_product", R"({"product":{"id":1,"name":"Tea"}})"},
        {"update_product", R"({"product":[1]})"},
        {"add_product", R"({"product":{"name":"Tea"}})"},
        {"save_invoice", R"({"invoice":{"items":[{"qty":"2"}]}})"},
        {"get_sales_report", R"({"startDate":"2025-01-01","endDate":"2025-12-31"})"},
        {"get_productz", "{}"},
        {"", "{}"},
    };
    for (const auto& call : calls) {
        std::string text_answer = answer_json(run_command(*app, call.name, call.arguments.value_or("")));
        std::string message = R"({"op":"invoke","cmd":")" + std::string(call.name) + "\"" +
                              (call.arguments ? ",\"args\":" + *call.arguments : std::string()) + "}";
        EXPECT_EQ(answer_call(*app, parse_call_message(message), message), text_answer) << message;
    }
    // A call the bridge could not parse is answered from its text.
    const std::string broken = R"({"op":"invoke","cmd":"get_invoices","args":{"search":})";
    EXPECT_EQ(answer_call(*app, nlohmann::json(nlohmann::json::value_t::discarded), broken),
              answer_json(run_parsed_call(*app, parse_call_message(broken))));
}

// The limit counts open arrays and objects: 512 of them may nest, but nothing
// may stand inside the innermost; a text that is also not JSON past the limit
// is refused as not JSON.
TEST(CallMessage, NestingLimitHoldsForEveryValueAndLetsSyntaxFaultsThrough) {
    auto fault = [](const std::string& text) {
        auto call = parse_call_message(text);
        return call.contains("unreadableCall") ? call["unreadableCall"].get<std::string>() : std::string("read");
    };
    const std::string too_deep = "the text is nested deeper than 512 levels";
    EXPECT_EQ(fault(nested_arrays(512)), "read");
    EXPECT_EQ(fault(std::string(512, '[') + "1" + std::string(512, ']')), too_deep);
    EXPECT_EQ(fault(std::string(511, '[') + "{\"k\":1}" + std::string(511, ']')), too_deep);
    EXPECT_EQ(fault(std::string(511, '[') + "{}" + std::string(511, ']')), "read");
    EXPECT_EQ(fault(nested_arrays(600) + " x").rfind("the text is not valid JSON: ", 0), 0u);
}

/*
 * Runs the built command-driver program end to end and compares its answers with tables of
 * expected text. run_driver writes the request lines to a file, runs the program once with that
 * file as its input, and reads its output back line by line. One process handles all the lines of
 * a table, so later lines see the state left by earlier ones, and a login line must come before
 * any call that needs a session. The tables fix the line format, exact name matching, how each
 * argument is checked by key and kind, and how stored numbers and text are written back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_env.h"

namespace qorvane {
namespace {

// Runs the command driver as the page's stand-in: one line per call in, one
// answer line per call out, in this test's own HOME and XDG folders.
std::vector<std::string> run_driver(const testing::TestEnv& env, const std::vector<std::string>& lines) {
    // Input and output go through files rather than pipes, so the whole output can be read once
    // the driver has exited.
    auto input = env.root() / "driver-in.txt";
    auto output = env.root() / "driver-out.txt";
    {
        // The stream lives in its own block so it is closed, and every line flushed, before the
        // driver reads the file; binary mode keeps each line ending a bare newline.
        std::ofstream in(input, std::ios::binary);
        for (const auto& line : lines)
            in << line << '\n';
    }
    // The shell command wraps each path in single quotes and redirects the two files;
    // QORVANE_BUILD_DIR is a compile-time macro that names the folder holding the program.
    std::string command = std::string("'") + QORVANE_BUILD_DIR + "/command-driver' < '" + input.string() + "' > '" +
                          output.string() + "'";
    // A nonzero exit status is recorded without stopping the test, so the answers are still read
    // and compared.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(output, std::ios::binary);
    std::vector<std::string> answers;
    // getline drops the newline, so each answer is compared without it.
    for (std::string line; std::getline(out, line);)
        answers.push_back(line);
    return answers;
}

// One request line and the exact answer line the driver must print for it.
struct Exchange {
    std::string line;
    std::string answer;
};

// Each table gets a fresh TestEnv and a single driver run, so its lines share state in order and
// nothing carries over from another test.
void expect_exchanges(const std::vector<Exchange>& exchanges) {
    testing::TestEnv env;
    std::vector<std::string> lines;
    for (const auto& exchange : exchanges)
        lines.push_back(exchange.line);
    auto answers = run_driver(env, lines);
    // This count check is fatal: with more or fewer lines than requests, the answers would pair
    // with the wrong lines, so the per-line checks are skipped.
    ASSERT_EQ(answers.size(), exchanges.size());
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        EXPECT_EQ(answers[i], exchanges[i].answer) << exchanges[i].line;
}

// Creating the first admin account also opens a session for it, as admin_session shows, with id 1
// for the first user.
const std::string login_admin = "create_admin_account\t{\"name\":\"Boss\",\"email\":\"boss@shop.com\",\"password\":\"secret1\"}";
const std::string admin_session = R"(ok {"id":1,"name":"Boss","email":"boss@shop.com","role":"admin"})";

// The answer for a line with no command name, whether the line is empty or starts with the TAB.
const std::string not_a_call =
    R"x(err "the line is not a command: each line is a command name, one TAB and the argument JSON (the TAB and JSON may be left out)")x";

// A trailing space, a change of case or a trailing carriage return each make the name unknown.
// Keys a command does not use are ignored, even one holding a wrongly typed value. Text that is
// not JSON and bad UTF-8 are both refused with the parser's position. A bare JSON string for
// get_invoices acts like no arguments at all.
TEST(CommandDriver, MatchesNamesExactly) {
    expect_exchanges({
        {"has_any_users", "ok false"},
        {"get_current_session", "ok null"},
        {"get_products ", R"(err "Command get_products  not found")"},
        {"get_Products\t{}", R"(err "Command get_Products not found")"},
        {"", not_a_call},
        {"\t{}", not_a_call},
        // Every byte of the name counts, a carriage return included.
        {"get_products\r", R"(err "Command get_products\r not found")"},
        {"get_products_get_products_get_products_x", R"(err "Command get_products_get_products_get_products_x not found")"},
        {"get_products", R"(err "You must be logged in.")"},
        {login_admin, admin_session},
        {"get_products\t{\"unused\":1,\"id\":\"x\"}", "ok []"},
        // An argument text that is JSON but no object holds no keys; one that is
        // not JSON is refused.
        {"get_current_session\t[1,2,3]", admin_session},
        {"get_vendors\tnot json at all",
         R"(err "invalid arguments for command `get_vendors`: the text is not valid JSON: parse error at line 1, column 2: )"
         R"(syntax error while parsing value - invalid literal; last read: 'no'")"},
        {"get_invoices\t{\"search\":\"\xff\"}",
         R"(err "invalid arguments for command `get_invoices`: the text is not valid JSON: parse error at line 1, column 12: )"
         R"(syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\\xff'")"},
        {"get_invoices\t\"search\"", "ok []"},
    });
}

TEST(CommandDriver, ReadsArgumentsByTheirKinds) {
    // The shared head of every error about delete_product's id argument.
    const std::string id_prefix = "err \"invalid args `id` for command `delete_product`: ";
    expect_exchanges({
        {login_admin, admin_session},
        {"delete_product\t{\"id\":7}", "ok null"},
        {"delete_product\t{\"extra\":true,\"id\":4}", "ok null"},
        {"delete_product\t{\"id\":7.5}", id_prefix + "invalid type: floating point `7.5`, expected i64\""},
        {"delete_product\t{\"id\":7.0}", id_prefix + "invalid type: floating point `7.0`, expected i64\""},
        {"delete_product\t{\"id\":\"7\"}", id_prefix + "invalid type: string \\\"7\\\", expected i64\""},
        {"delete_product\t{\"id\":9223372036854775808}",
         id_prefix + "invalid value: integer `9223372036854775808`, expected i64\""},
        {"add_product\t{}",
         "err \"invalid args `product` for command `add_product`: command add_product missing required key product\""},
        // The first argument that fails is reported, in the order of the command's arguments.
        {"resolve_wastage\t{\"wastageId\":\"1\",\"newStatus\":5}",
         "err \"invalid args `wastageId` for command `resolve_wastage`: invalid type: string \\\"1\\\", expected i64\""},
        {"resolve_wastage\t{\"wastageId\":1,\"newStatus\":5}",
         "err \"invalid args `newStatus` for command `resolve_wastage`: invalid type: integer `5`, expected a string\""},
        {"update_user\t{\"id\":2,\"name\":\"n\",\"email\":\"n@shop.com\",\"role\":\"cashier\",\"active\":1}",
         "err \"invalid args `active` for command `update_user`: invalid type: integer `1`, expected a boolean\""},
        {"get_invoices", "ok []"},
        {"get_invoices\t{\"search\":null}", "ok []"},
        {"get_invoices\t{\"search\":\"\"}", "ok []"},
        {"get_invoices\t{\"search\":5}",
         "err \"invalid args `search` for command `get_invoices`: invalid type: integer `5`, expected a string\""},
        {"set_vendor_products\t{\"vendorId\":1,\"productIds\":[1,2.5,3]}",
         "err \"invalid args `productIds` for command `set_vendor_products`: invalid type: floating point `2.5`, expected i64\""},
        {"update_product\t{\"product\":{\"name\":\"n\",\"unit\":\"u\",\"purchase_price\":1,\"sale_price\":1,\"stock_qty\":1,"
         "\"low_stock_alert\":1}}",
         "err \"Product id missing\""},
        {"send_report_email\t{}",
         "err \"invalid args `payload` for command `send_report_email`: command send_report_email missing required key payload\""},
    });
}

TEST(CommandDriver, StoredValuesComeBackInTheirWrittenForms) {
    testing::TestEnv env;
    auto answers = run_driver(env, {
        login_admin,
        "add_product\t{\"product\":{\"name\":\"Tab\\tbed\",\"unit\":\"pcs\",\"purchase_price\":3,\"sale_price\":0.00001,"
        "\"stock_qty\":1e16,\"low_stock_alert\":-0.0,\"category\":\"\\u001b/é\"}}",
        "get_all_products",
    });
    ASSERT_EQ(answers.size(), 3u);
    // add_product answers with the new product's id, 1 for the first product in a fresh store.
    EXPECT_EQ(answers[1], "ok 1");
    // Only this run of fields is pinned; the value written back for -0.0 is left open, since the
    // search ends at its key.
    EXPECT_NE(answers[2].find(R"("name":"Tab\tbed","unit":"pcs","purchase_price":3.0,"sale_price":0.00001,)"
                              R"("stock_qty":1e+16,"low_stock_alert":)"),
              std::string::npos)
        << answers[2];
    // A product added without an expiry date reads back with expiry_date null.
    EXPECT_NE(answers[2].find(R"("category":"\u001b/é","expiry_date":null,)"), std::string::npos) << answers[2];
}

}  // namespace
}  // namespace qorvane

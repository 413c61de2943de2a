/*
 * Tests the JSON record reader and writer. read_text parses text into a typed record or returns an
 * error whose wording the cases fix exactly. to_json writes a record back, and float_text and
 * string_text format single values. Most cases go through `round`, which reads and then writes
 * again, so one expected string checks both the error text and the written form. The later tests
 * cover lists, optionals, float and string formatting, and whether written records and random
 * doubles read back unchanged.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>

#include "records/json.h"

namespace qorvane {
namespace {

// Reads the text as the record and writes it back: "ok <json>" or "err <message>".
template <typename Record>
std::string round(const std::string& text) {
    // On success the record is written again, so the expected text shows the writer's normal form:
    // integers become floats where the field is f64 (1 becomes 1.0), and absent optional fields
    // come out as null.
    auto record = json::read_text<Record>(text);
    return record.is_error() ? "err " + record.error().text : "ok " + json::to_json(record.value());
}

// `what` names the case in a failure message. `read` is a plain function pointer, so a single
// table can mix record types, each row picking its own round<Record>.
struct ReadCase {
    const char* what;
    std::string (*read)(const std::string&);
    std::string input;
    std::string expected;
};

// The written form of an EmailPayload with subject "s" and body "b". Objects with extra keys,
// duplicate keys and the array form all expect this same text back, so the writer always emits the
// keys in this fixed order.
const std::string email_ok = R"({"subject":"s","body":"b","attachment_filename":"","attachment_data_base64":""})";
// The six ShopSettings keys that must be present. The 16 keys in settings_defaults below are what
// the writer emits when they are absent, which is why the array error speaks of 22 elements (6 +
// 16).
const std::string settings_six = R"("shop_name":"S","shop_address":"A","shop_phone":"P","shop_email":"e","gmail_user":"g","gmail_app_password":"pw")";
const std::string settings_defaults =
    R"("currency":"BDT","gdrive_backup_folder":"","daily_report_time_1":"21:00","daily_report_time_2":"",)"
    R"("drive_report_time_1":"","drive_report_time_2":"","monthly_report_day":1,"monthly_report_time":"09:00",)"
    R"("max_backups":10,"daily_email_enabled":1,"low_stock_email_enabled":1,"low_stock_email_thresholds":"3,1,0",)"
    R"("low_stock_ui_enabled":1,"low_stock_ui_threshold":3,"vendor_auto_order_enabled":0,"vendor_auto_order_threshold":3)";
// The six Product keys the object cases rely on; id and the five trailing nullable fields may be
// left out. The array cases show Product has 12 elements, and an array of 10 is accepted.
const std::string product_base = R"("name":"Rice","unit":"kg","purchase_price":1,"sale_price":2,"stock_qty":3,"low_stock_alert":4)";
// An invoice line without product_id; it is written back with "product_id":null.
const std::string line_ok = R"({"description":"d","unit":"pcs","qty":1,"unit_price":2,"purchase_price_at_sale":0})";
// Every InvoiceInput key except items and courier_cost. The invoice cases append items, and the
// first of them shows that an absent courier_cost reads as 0.0.
const std::string invoice_head =
    R"("invoice_number":"INV-1","date":"2024-01-01","from_name":"f","from_address":"fa","from_contact":"fc",)"
    R"("to_name":"","to_address":"","to_contact":"","tax_rate":5,"discount_raw":"","notes":"",)"
    R"("subtotal":2,"tax_amount":0.1,"discount_amount":0,"grand_total":2.1)";

// Error texts follow a few fixed shapes: "invalid type: X, expected Y", "invalid value", "missing
// field `k`" and "invalid length n, expected ...". A float that names an integer is shown in float
// form, so 1e1 appears as `10.0`. For arrays, a short one reports the full element count of the
// record, while a long one reports "fewer elements". An element of the wrong type is reported
// before the length.
const ReadCase read_cases[] = {
    // Unknown keys are skipped; a key differing only in case is unknown.
    {"extra key ignored", round<EmailPayload>, R"({"x":[1],"subject":"s","body":"b","attachment_filename":"","attachment_data_base64":""})",
     "ok " + email_ok},
    {"key in other case is unknown", round<EmailPayload>, R"({"Subject":"s","body":"b","attachment_filename":"","attachment_data_base64":""})",
     "err missing field `subject`"},
    {"duplicate key keeps the later value", round<EmailPayload>,
     R"({"subject":"first","subject":"s","body":"b","attachment_filename":"","attachment_data_base64":""})", "ok " + email_ok},
    // Keys are read in byte order: among wrong values the lowest key is reported.
    {"lowest key reported first", round<CustomEmailPayload>, R"({"to_email":1,"subject":2,"html_body":"","plain_body":""})",
     "err invalid type: integer `2`, expected a string"},
    {"wrong value before missing key", round<EmailPayload>, R"({"subject":"s","body":null})",
     "err invalid type: null, expected a string"},
    {"first missing in declaration order", round<EmailPayload>, R"({"subject":"s","attachment_data_base64":""})",
     "err missing field `body`"},
    {"record from a string", round<EmailPayload>, R"("x")", "err invalid type: string \"x\", expected struct EmailPayload"},
    {"record from null", round<EmailPayload>, "null", "err invalid type: null, expected struct EmailPayload"},
    // Array form.
    {"array of 4", round<EmailPayload>, R"(["s","b","",""])", "ok " + email_ok},
    {"array too short", round<EmailPayload>, R"(["a","b","c"])", "err invalid length 3, expected struct EmailPayload with 4 elements"},
    {"array too long", round<EmailPayload>, R"(["a","b","c","d","e"])", "err invalid length 5, expected fewer elements in array"},
    {"array element type before length", round<EmailPayload>, R"(["a",1])", "err invalid type: integer `1`, expected a string"},
    // Integers.
    {"integer 7", round<Vendor>, R"({"id":7,"name":"n","company":"","min_purchase_amount":1})",
     R"(ok {"id":7,"name":"n","company":"","phone":null,"email":null,"address":null,"min_purchase_amount":1.0,"created_at":null,"product_count":0})"},
    {"integer -7", round<Vendor>, R"({"id":-7,"name":"n","company":"","min_purchase_amount":1})",
     R"(ok {"id":-7,"name":"n","company":"","phone":null,"email":null,"address":null,"min_purchase_amount":1.0,"created_at":null,"product_count":0})"},
    {"integer with fraction", round<Vendor>, R"({"id":7.5})", "err invalid type: floating point `7.5`, expected i64"},
    {"integer written 7.0", round<Vendor>, R"({"id":7.0})", "err invalid type: floating point `7.0`, expected i64"},
    {"integer written 1e1", round<Vendor>, R"({"id":1e1})", "err invalid type: floating point `10.0`, expected i64"},
    {"integer above range", round<Vendor>, R"({"id":9223372036854775808})",
     "err invalid value: integer `9223372036854775808`, expected i64"},
    {"integer at the low end", round<Expense>, R"({"id":-9223372036854775808,"name":"n","category":"c","amount":1,"frequency":"f"})",
     R"(ok {"id":-9223372036854775808,"name":"n","category":"c","amount":1.0,"frequency":"f","notes":null,"created_at":null})"},
    {"integer as string", round<Vendor>, R"({"id":"7"})", "err invalid type: string \"7\", expected i64"},
    {"default field refuses null", round<Vendor>, R"({"name":"n","company":"","min_purchase_amount":1,"product_count":null})",
     "err invalid type: null, expected i64"},
    // Floats and texts.
    {"float from integer and null text", round<Expense>, R"({"name":"n","category":"c","amount":100,"frequency":"f","notes":""})",
     R"(ok {"id":null,"name":"n","category":"c","amount":100.0,"frequency":"f","notes":"","created_at":null})"},
    {"float refuses null", round<Expense>, R"({"name":"n","category":"c","amount":null,"frequency":"f"})",
     "err invalid type: null, expected f64"},
    {"float refuses digits in a string", round<Expense>, R"({"name":"n","category":"c","amount":"100","frequency":"f"})",
     "err invalid type: string \"100\", expected f64"},
    {"boolean refuses 1", round<Employee>, R"({"name":"n","designation":"","salary":1,"salary_frequency":"daily","active":1})",
     "err invalid type: integer `1`, expected a boolean"},
    {"employee lacking frequency and active", round<Employee>, R"({"name":"n","designation":"","salary":1})",
     "err missing field `salary_frequency`"},
    {"expense array needs all 7", round<Expense>, R"([null,"n","c",1,"f",null])",
     "err invalid length 6, expected struct Expense with 7 elements"},
    // Defaults: only an absent key takes one; an array may end before them.
    {"settings of six keys take defaults", round<ShopSettings>, "{" + settings_six + "}",
     "ok {" + settings_six + "," + settings_defaults + "}"},
    {"settings null refused", round<ShopSettings>, "{" + settings_six + R"(,"currency":null})", "err invalid type: null, expected a string"},
    {"settings wrong type before missing", round<ShopSettings>, R"({"max_backups":"10"})", "err invalid type: string \"10\", expected i64"},
    {"settings lacking two names the first", round<ShopSettings>,
     R"({"shop_name":"S","shop_address":"A","shop_phone":"P","shop_email":"e"})", "err missing field `gmail_user`"},
    {"settings array of six", round<ShopSettings>, R"(["S","A","P","e","g","pw"])", "ok {" + settings_six + "," + settings_defaults + "}"},
    {"settings array of five", round<ShopSettings>, R"(["S","A","P","e","g"])",
     "err invalid length 5, expected struct ShopSettings with 22 elements"},
    {"product array of 10", round<Product>, R"([null,"Rice","kg",1,2,3,4,null,null,null])",
     "ok {\"id\":null," + std::string(R"("name":"Rice","unit":"kg","purchase_price":1.0,"sale_price":2.0,"stock_qty":3.0,"low_stock_alert":4.0)") +
         R"(,"category":null,"expiry_date":null,"created_at":null,"vendor_id":null,"vendor_company":null})"},
    {"product array of 9", round<Product>, R"([null,"Rice","kg",1,2,3,4,null,null])",
     "err invalid length 9, expected struct Product with 12 elements"},
    {"product array of 13", round<Product>, R"([null,"Rice","kg",1,2,3,4,null,null,null,null,null,null])",
     "err invalid length 13, expected fewer elements in array"},
    {"product lacking unit and alert", round<Product>, R"({"name":"n","purchase_price":1,"sale_price":2,"stock_qty":3})",
     "err missing field `unit`"},
    {"product unused field still typed", round<Product>, "{" + product_base + R"(,"vendor_company":5})",
     "err invalid type: integer `5`, expected a string"},
    // Invoices: the courier default, lines in either form, lists.
    {"invoice without courier cost", round<InvoiceInput>, "{" + invoice_head + R"(,"items":[)" + line_ok + R"(,[7,"d","pcs",1,2,0]]})",
     R"(ok {"invoice_number":"INV-1","date":"2024-01-01","from_name":"f","from_address":"fa","from_contact":"fc","to_name":"","to_address":"","to_contact":"",)"
     R"("items":[{"product_id":null,"description":"d","unit":"pcs","qty":1.0,"unit_price":2.0,"purchase_price_at_sale":0.0},)"
     R"({"product_id":7,"description":"d","unit":"pcs","qty":1.0,"unit_price":2.0,"purchase_price_at_sale":0.0}],)"
     R"("tax_rate":5.0,"discount_raw":"","notes":"","subtotal":2.0,"tax_amount":0.1,"discount_amount":0.0,"courier_cost":0.0,"grand_total":2.1})"},
    {"invoice items null", round<InvoiceInput>, "{" + invoice_head + R"(,"items":null})", "err invalid type: null, expected a sequence"},
    {"invoice line as a number", round<InvoiceInput>, "{" + invoice_head + R"(,"items":[3]})",
     "err invalid type: integer `3`, expected struct InvoiceItemInput"},
    {"invoice line with capital Qty", round<InvoiceInput>,
     "{" + invoice_head + R"(,"items":[{"description":"d","unit":"pcs","Qty":1,"unit_price":2,"purchase_price_at_sale":0}]})",
     "err missing field `qty`"},
    {"invoice line product id 7.0", round<InvoiceInput>, "{" + invoice_head + R"(,"items":[[7.0,"d","pcs",1,2,0]]})",
     "err invalid type: floating point `7.0`, expected i64"},
    {"invoice notes and tax rate absent", round<InvoiceInput>, R"({"invoice_number":"1"})", "err missing field `date`"},
    {"invoice array of 16", round<InvoiceInput>, R"(["","","","","","","","",[],1,"","",1,1,1,1])",
     "err invalid length 16, expected struct InvoiceInput with 17 elements"},
    {"invoice array of 15", round<InvoiceInput>, R"(["","","","","","","","",[],1,"","",1,1,1])",
     "err invalid length 16, expected struct InvoiceInput with 17 elements"},
    {"invoice array of 14", round<InvoiceInput>, R"(["","","","","","","","",[],1,"","",1,1])",
     "err invalid length 14, expected struct InvoiceInput with 17 elements"},
    {"wastage product id null", round<WastageEntry>, R"({"product_id":null})", "err invalid type: null, expected i64"},
    {"wastage lacking status and credit", round<WastageEntry>,
     R"({"product_id":1,"product_name":"p","qty":1,"purchase_price_each":1,"total_loss":1})", "err missing field `status`"},
};

// Each case compares the whole "ok"/"err" string, and `what` is streamed so that a failing row is
// named.
TEST(RecordReading, FollowsTheRulesOfEveryForm) {
    for (const auto& c : read_cases)
        EXPECT_EQ(c.read(c.input), c.expected) << c.what;
}

// Top-level lists and optionals follow the same rules. An empty array gives an empty vector. A
// single bad element fails the whole list with that element's message. An object where a list is
// expected is called a "map". A record inside a list keeps its own array-length rule.
TEST(RecordReading, ListsOfIntegersAndRecords) {
    EXPECT_EQ(json::read_text<std::vector<std::int64_t>>("[]").value().size(), 0u);
    EXPECT_EQ(json::read_text<std::vector<std::int64_t>>("[1,2.5,3]").error().text,
              "invalid type: floating point `2.5`, expected i64");
    EXPECT_EQ(json::read_text<std::vector<std::int64_t>>("{}").error().text, "invalid type: map, expected a sequence");
    EXPECT_EQ(json::read_text<std::vector<Product>>("[{" + product_base + "},[1]]").error().text,
              "invalid length 1, expected struct Product with 12 elements");
    // An optional reads null as nullopt, but a wrong type reports the inner type's expectation ("a
    // string"), not anything about an optional.
    EXPECT_EQ(json::read_text<std::optional<std::string>>("null").value(), std::nullopt);
    EXPECT_EQ(json::read_text<std::optional<std::string>>("5").error().text, "invalid type: integer `5`, expected a string");
}

// Integral values keep a trailing ".0". Plain decimal form is used from 1e-5 up to 1e15, and
// exponent form beyond that range: 1e16 gives "1e+16" and 0.000001 gives "1e-6". Positive
// exponents carry '+' and no leading zeros. Negative zero keeps its sign. NaN and both infinities
// become null, since JSON has no number for them.
TEST(RecordWriting, FloatForms) {
    const std::pair<double, const char*> cases[] = {
        {3, "3.0"},          {2.5, "2.5"},    {0.1, "0.1"},         {0.00001, "0.00001"}, {0.000001, "1e-6"},
        {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {-0.5, "-0.5"}, {-0.0, "-0.0"},     {0.0, "0.0"},
        {123.456, "123.456"}, {1.5e20, "1.5e+20"}, {1.25e-7, "1.25e-7"}, {0.000123, "0.000123"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(json::float_text(value), text) << value;
}

TEST(RecordWriting, TextEscapesAndNone) {
    EXPECT_EQ(json::string_text("a\nb\tc\"d\\e\x1b\x01\x7f/é"), "\"a\\nb\\tc\\\"d\\\\e\\u001b\\u0001\x7f/é\"");
    // A nullopt optional field is written as null, not left out.
    BackupResult none{false, "m", std::nullopt};
    EXPECT_EQ(json::to_json(none), R"({"success":false,"message":"m","backup_path":null})");
    User user{1, "A", "a@b", "admin", 1, "t"};
    EXPECT_EQ(json::to_json(std::vector<User>{user}),
              R"([{"id":1,"name":"A","email":"a@b","role":"admin","active":1,"created_at":"t"}])");
    EXPECT_EQ(json::to_json(std::vector<StockAlert>{}), "[]");
    // A pair is written as a two-element array, not as an object.
    EXPECT_EQ(json::to_json(std::pair<bool, std::string>{true, "2024-01-01"}), R"([true,"2024-01-01"])");
}

// Writing and then reading gives back an equal record. The chosen values test an escaped quote, a
// negative count, a slash, and the defaults of the fields left unset.
TEST(RecordWriting, WrittenRecordsReadBackTheSame) {
    ShopSettings settings;
    settings.shop_name = "S\"";
    settings.gmail_app_password = "pw";
    settings.max_backups = -5;
    settings.gdrive_backup_folder = "/x/y";
    EXPECT_EQ(json::read_text<ShopSettings>(json::to_json(settings)).value(), settings);

    InvoiceInput invoice{};
    // The first line has no product id (written as null), and the second uses extreme magnitudes
    // and negative zero, which must survive the trip through text.
    invoice.items = {{std::nullopt, "a", "pcs", 1.5, 2, 0}, {7, "b\n", "kg", 1e-7, 1e300, -0.0}};
    // 0.1 + 0.2 is not exactly 0.3 in binary, so the writer has to emit enough digits for the
    // reader to land on the same double.
    invoice.grand_total = 0.1 + 0.2;
    EXPECT_EQ(json::read_text<InvoiceInput>(json::to_json(invoice)).value(), invoice);
}

TEST(RecordWriting, RandomDoublesReadBackExactly) {
    // The fixed seed makes every run test the same values.
    std::mt19937_64 random(20240101);
    for (int i = 0; i < 200000; ++i) {
        // Random 64-bit patterns taken as doubles cover subnormals, huge exponents and both signs,
        // far beyond what arithmetic would produce.
        double value = std::bit_cast<double>(random());
        // Non-finite values are skipped because they are written as null and cannot read back as
        // numbers.
        if (!std::isfinite(value))
            continue;
        auto text = json::float_text(value);
        auto back = json::read_text<double>(text);
        ASSERT_FALSE(back.is_error()) << text;
        // Comparing the bit patterns catches even a last-bit difference, and would also catch -0.0
        // reading back as 0.0.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back.value()), std::bit_cast<std::uint64_t>(value)) << text;
    }
    // The second loop tests amounts rounded to cents within plus or minus one million, the values
    // the shop actually stores, compared by value.
    std::uniform_real_distribution<double> money(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) {
        double value = std::round(money(random) * 100) / 100;
        ASSERT_EQ(json::read_text<double>(json::float_text(value)).value(), value);
    }
}

}  // namespace
}  // namespace qorvane

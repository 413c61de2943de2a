/*
 * Tests invoice saving, listing, opening and deleting against a fixture database, plus the
 * plain_number number formatter. Helpers build product or free-text lines and invoices that share
 * a date, a discount, fixed totals and, by default, one number. The tests check stored fields,
 * stock decrements and the exact refusal texts and their order. They use triggers to force
 * failures and prove each save or delete is all or nothing. A last test builds a first-layout file
 * with NULL texts and opens it with the current code.
 */
#include "catalogue/invoices.h"
#include "catalogue/products.h"
#include "catalogue/text_rules.h"
#include "catalogue_fixture.h"
#include "core/schema.h"
#include "support/first_layout.h"

using namespace qorvane;
using qorvane::testing::CatalogueTest;
using qorvane::testing::records_in;

namespace {

// With no product_id the line is free text and takes no stock; the unit is always "pcs".
InvoiceItemInput line(std::optional<std::int64_t> product_id, std::string description, double qty,
                      double purchase_price_at_sale = 0) {
    return InvoiceItemInput{product_id, std::move(description), "pcs", qty, 6, purchase_price_at_sale};
}

// Tests that search or count by number pass their own number, because every call otherwise reuses
// the same default.
InvoiceInput invoice(std::vector<InvoiceItemInput> items, std::string number = "INV-20260101-120000",
                     std::string customer = "Walk-in") {
    InvoiceInput input;
    input.invoice_number = std::move(number);
    input.date = "2026-01-01";
    input.from_name = "Shop";
    input.to_name = std::move(customer);
    input.items = std::move(items);
    input.discount_raw = "5%";
    input.subtotal = 100;
    input.grand_total = 999;  // the page's figure, never checked against the lines
    input.courier_cost = 20;
    return input;
}

}  // namespace

// The shortest text that reads back to the same double, never in exponent form. 1e21 is written
// out in full, 1e-7 becomes 0.0000001, and 0.1 + 0.2 keeps all 17 significant digits.
TEST(PlainNumber, ShortestRoundTripWithoutExponent) {
    const std::pair<double, const char*> cases[] = {
        {2, "2"},         {3.5, "3.5"},  {0.1 + 0.2, "0.30000000000000004"}, {1500, "1500"},
        {0.1, "0.1"},     {-2, "-2"},    {1e21, "1000000000000000000000"},   {1e-7, "0.0000001"},
        {0, "0"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(plain_number(value), expected);
}

class SaveInvoice : public CatalogueTest {
protected:
    // Scaling by 1000 lets stock compare as an exact integer in thousandths: 2.5 becomes 2500.
    std::int64_t stock_of(std::int64_t id) {
        return static_cast<std::int64_t>(real("SELECT stock_qty * 1000 FROM products WHERE id = " + std::to_string(id)));
    }
    // Both tables are checked because a refusal must leave neither a header nor any line.
    void expect_nothing_written() {
        EXPECT_EQ(integer("SELECT COUNT(*) FROM invoices"), 0);
        EXPECT_EQ(integer("SELECT COUNT(*) FROM invoice_items"), 0);
    }
};

// Selling all 5 units brings the stock to 0, and get_products lists only stock above zero, so
// Bread disappears from it. The product line's sent price of 0 is replaced by the product's stored
// 12. The free-text line keeps its 4.
TEST_F(SaveInvoice, SellingTheWholeStockStoresInvoiceLinesAndDecrement) {
    auto item = product("Bread", 5);
    item.purchase_price = 12;
    auto id = insert(item);
    auto free_text = line(std::nullopt, "Gift wrap", 7, 4);
    auto input = invoice({line(id, "Fresh bread", 5, 0), free_text});
    auto invoice_id = save_invoice(db(), input).release_value();

    EXPECT_EQ(stock_of(id), 0);
    EXPECT_TRUE(records_in<Product>(get_products(db())).empty());
    auto stored = get_invoice_by_id(db(), invoice_id).release_value();
    EXPECT_EQ(stored.grand_total, 999);
    EXPECT_EQ(stored.courier_cost, 20);
    EXPECT_EQ(stored.discount_raw, "5%");
    ASSERT_EQ(stored.items.size(), 2u);
    EXPECT_EQ(stored.items[0], line(id, "Fresh bread", 5, 12));  // the product's price of the moment
    EXPECT_EQ(stored.items[1], free_text);

    // A later change of the product's price leaves the sold line as it was.
    sql("UPDATE products SET purchase_price = 99");
    EXPECT_EQ(get_invoice_by_id(db(), invoice_id).release_value().items[0].purchase_price_at_sale, 12);
}

// Each refusal names the first failing line, expiry before stock, and writes nothing.
TEST_F(SaveInvoice, RefusalsComeInTheirOrderWithExactTextsAndWriteNothing) {
    // Stock 2, expired yesterday, and expiring today; the today date still counts as sellable.
    auto low = insert(product("Low", 2));
    auto old = insert(product("Old", 9, utc_date(-1)));
    auto fresh = insert(product("Fresh", 9, utc_date(0)));
    struct Case {
        std::vector<InvoiceItemInput> items;
        std::string answer;
    };
    const Case cases[] = {
        {{line(low, "low line", 3.5), line(old, "old line", 1)},
         "\"old line\" is expired and cannot be sold. Please remove it from the invoice and record it in Wastage "
         "Management."},
        {{line(fresh, "fresh line", 1), line(low, "low line", 3.5)},
         "Not enough stock for \"low line\". Available: 2, Requested: 3.5."},
        {{line(4040, "ghost line", 1)}, "Product not found for item: ghost line"},
        // One step of the stock rule (a millionth) over the stock is short; less is the rounding of a sum.
        {{line(fresh, "fresh line", 9.000001)},
         "Not enough stock for \"fresh line\". Available: 9, Requested: 9.000001."},
    };
    for (const auto& expected : cases) {
        auto answer = save_invoice(db(), invoice(expected.items));
        ASSERT_TRUE(answer.is_error());
        EXPECT_EQ(answer.error().text, expected.answer);
        expect_nothing_written();
    }
    // After all four refusals the stock is untouched: 2 and 9 units.
    EXPECT_EQ(stock_of(low), 2000);
    EXPECT_EQ(stock_of(fresh), 9000);
}

// Two lines of one product pass the per-line check; the guarded decrement of the
// second refuses, and the whole invoice with the first decrement is rolled back.
TEST_F(SaveInvoice, LinesTogetherExceedingStockRollBackEverything) {
    // 3 of 5 passes each line's own check, but the two lines together need 6.
    auto id = insert(product("Milk", 5));
    auto answer = save_invoice(db(), invoice({line(id, "Milk A", 3), line(id, "Milk B", 3)}));
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text,
              "Stock for \"Milk B\" changed and is no longer sufficient. Please review and try again.");
    expect_nothing_written();
    EXPECT_EQ(stock_of(id), 5000);
}

TEST_F(SaveInvoice, DatabaseFailureInsideTheTransactionRollsBackAndLeavesNoTransactionOpen) {
    auto id = insert(product("Jam", 5));
    // The trigger refuses only the free-text line named 'bad', which comes after the Jam line's
    // decrement. The rollback must therefore undo a stock change already made.
    sql("CREATE TRIGGER refuse_line BEFORE INSERT ON invoice_items WHEN NEW.description = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'line refused'); END");
    auto answer = save_invoice(db(), invoice({line(id, "Jam", 2), line(std::nullopt, "bad", 1)}));
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text, "line refused");
    expect_nothing_written();
    EXPECT_EQ(stock_of(id), 5000);
    // Succeeding here proves no transaction was left open; the stock drops from 5 to 3 units.
    EXPECT_FALSE(save_invoice(db(), invoice({line(id, "Jam", 2)})).is_error());
    EXPECT_EQ(stock_of(id), 3000);
}

TEST_F(SaveInvoice, ExpiryCheckFailsClosedOnDatabaseError) {
    auto id = insert(product("Cheese", 5, utc_date(-3)));
    // With the date function broken, the expiry check can only fail. The save must then refuse
    // with the database's error rather than sell a product three days past expiry.
    break_date_function();
    auto answer = save_invoice(db(), invoice({line(id, "Cheese", 1)}));
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text, "date is broken");
    expect_nothing_written();
}

TEST_F(SaveInvoice, FractionalQuantitiesSellAndEmptyOrRepeatedInvoicesAreStored) {
    auto id = insert(product("Flour", 2.5));
    ASSERT_FALSE(save_invoice(db(), invoice({line(id, "Flour", 0.5)})).is_error());
    // 2.5 - 0.5 = 2.0 units, stored as 2000 thousandths.
    EXPECT_EQ(stock_of(id), 2000);
    // No lines and a repeated number are stored too.
    auto empty = save_invoice(db(), invoice({})).release_value();
    EXPECT_TRUE(get_invoice_by_id(db(), empty).release_value().items.empty());
    // The Flour invoice and the empty invoice both use the default number, so two rows share it.
    EXPECT_EQ(integer("SELECT COUNT(*) FROM invoices WHERE invoice_number = 'INV-20260101-120000'"), 2);
}

// A quantity of zero or below on a product line would give stock back (-1e308
// would set it to 1e308); the whole invoice is refused before anything is read.
TEST_F(SaveInvoice, ProductLineQuantityNotAboveZeroIsRefusedAndStoresNothing) {
    auto id = insert(product("Flour", 2.5));
    // -0.0 compares equal to 0 and is refused the same way. The valid free-text line placed first
    // does not change the outcome.
    for (double qty : {0.0, -0.0, -5.0, -1e308}) {
        auto answer = save_invoice(db(), invoice({line(std::nullopt, "Gift wrap", 1), line(id, "Flour", qty)}));
        ASSERT_TRUE(answer.is_error()) << qty;
        EXPECT_EQ(answer.error().text, "Quantity for \"Flour\" must be greater than 0.");
        expect_nothing_written();
        EXPECT_EQ(stock_of(id), 2500);
    }
}

// Free-text lines take no stock, so their quantity is stored as sent.
TEST_F(SaveInvoice, FreeTextLinesKeepTheirQuantityAsSent) {
    auto id = insert(product("Flour", 2.5));
    // The free-text quantities 0 and -2 are kept, while the product line sells 1 of 2.5, leaving
    // 1500 thousandths.
    auto input = invoice({line(std::nullopt, "Discount card", 0), line(std::nullopt, "Return", -2), line(id, "Flour", 1)});
    auto invoice_id = save_invoice(db(), input).release_value();
    auto stored = get_invoice_by_id(db(), invoice_id).release_value();
    ASSERT_EQ(stored.items.size(), 3u);
    EXPECT_EQ(stored.items[0].qty, 0);
    EXPECT_EQ(stored.items[1].qty, -2);
    EXPECT_EQ(stock_of(id), 1500);
}

using InvoiceHistory = CatalogueTest;

TEST_F(InvoiceHistory, SearchMatchesNumberOrCustomerWithLikeRules) {
    // Six invoices with no lines; one customer is empty and two differ only in the case of a
    // non-ASCII letter.
    for (auto [number, customer] : std::vector<std::pair<std::string, std::string>>{
             {"INV-1", "Ann"}, {"X-50", "Bob"}, {"X-3", "winvale"}, {"X-4", ""}, {"X-5", "Ölaf"}, {"X-6", "ölaf"}})
        ASSERT_FALSE(save_invoice(db(), invoice({}, number, customer)).is_error());
    auto numbers = [&](std::optional<std::string> search) {
        std::vector<std::string> found;
        // get_invoices answers JSON text: an array of row objects.
        for (const auto& row : json::parse(get_invoices(db(), search).release_value().text))
            found.push_back(row.at("invoice_number").get<std::string>());
        return found;
    };
    // Newest first, the reverse of insertion order.
    std::vector<std::string> everything{"X-6", "X-5", "X-4", "X-3", "X-50", "INV-1"};
    EXPECT_EQ(numbers(std::nullopt), everything);
    EXPECT_EQ(numbers(""), everything);
    EXPECT_EQ(numbers("%"), everything);
    // "inv" matches INV-1 by its number, ignoring ASCII case, and X-3 by its customer "winvale".
    EXPECT_EQ(numbers("inv"), (std::vector<std::string>{"X-3", "INV-1"}));
    EXPECT_EQ(numbers("50%"), (std::vector<std::string>{"X-50"}));
    EXPECT_EQ(numbers("X-_"), (std::vector<std::string>{"X-6", "X-5", "X-4", "X-3", "X-50"}));
    // Only ASCII letters are case-folded, so "ölaf" does not match "Ölaf".
    EXPECT_EQ(numbers("ölaf"), (std::vector<std::string>{"X-6"}));
}

TEST_F(InvoiceHistory, UnreadableAmountsFallBackToZeroOnlyWhereAllowed) {
    auto id = save_invoice(db(), invoice({line(std::nullopt, "Service", 1, 3)})).release_value();
    // Both amounts are overwritten with unreadable text, and both fall back to 0 on reading.
    sql("UPDATE invoices SET courier_cost = 'n/a'; UPDATE invoice_items SET purchase_price_at_sale = 'n/a'");
    auto stored = get_invoice_by_id(db(), id).release_value();
    EXPECT_EQ(stored.courier_cost, 0);
    EXPECT_EQ(stored.items[0].purchase_price_at_sale, 0);

    // An unreadable grand_total is not given a fallback: opening this invoice and listing all
    // invoices both fail.
    sql("UPDATE invoices SET grand_total = 'n/a'");
    auto refused = get_invoice_by_id(db(), id);
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().text, "Invalid column type Text at index: 15, name: grand_total");
    EXPECT_TRUE(get_invoices(db(), std::nullopt).is_error());
}

TEST_F(InvoiceHistory, DeleteRemovesInvoiceAndLinesButGivesNoStockBack) {
    auto id = insert(product("Rice", 10));
    // Selling 3 of 10 leaves 7, and the delete below does not restore it.
    auto invoice_id = save_invoice(db(), invoice({line(id, "Rice", 3)})).release_value();
    ASSERT_FALSE(delete_invoice(db(), invoice_id).is_error());
    EXPECT_EQ(real("SELECT stock_qty FROM products"), 7);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM invoice_items"), 0);
    auto gone = get_invoice_by_id(db(), invoice_id);
    ASSERT_TRUE(gone.is_error());
    EXPECT_EQ(gone.error().text, "Query returned no rows");
    // Deleting an id that does not exist is not an error.
    EXPECT_FALSE(delete_invoice(db(), 4040).is_error());
}

// A failure deleting the invoice row must not leave its lines deleted.
TEST_F(InvoiceHistory, DeleteIsAllOrNothing) {
    auto invoice_id = save_invoice(db(), invoice({line(std::nullopt, "a", 1), line(std::nullopt, "b", 1)}))
                          .release_value();
    // The trigger refuses removal of the header, so the two lines must survive too.
    sql("CREATE TRIGGER keep_invoices BEFORE DELETE ON invoices BEGIN SELECT RAISE(ABORT, 'invoices are kept'); END");
    auto answer = delete_invoice(db(), invoice_id);
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error().text, "invoices are kept");
    EXPECT_EQ(get_invoice_by_id(db(), invoice_id).release_value().items.size(), 2u);
}

// Older versions stored invoices whose optional texts were NULL; each of them
// must still list and open, the NULL read as the empty text.
TEST(OlderInvoiceFile, NullTextsReadAsEmptyAndEveryInvoiceListsAndOpens) {
    // Pairs each column with its filled text and the InvoiceDetail member that shows it, so one
    // loop can check every field.
    struct NullableText {
        std::string column;
        std::string filled;
        std::string InvoiceDetail::*field;
    };
    const std::vector<NullableText> texts{
        {"from_name", "f", &InvoiceDetail::from_name},       {"from_address", "fa", &InvoiceDetail::from_address},
        {"from_contact", "fc", &InvoiceDetail::from_contact}, {"to_name", "t", &InvoiceDetail::to_name},
        {"to_address", "ta", &InvoiceDetail::to_address},     {"to_contact", "tc", &InvoiceDetail::to_contact},
        {"discount_raw", "5", &InvoiceDetail::discount_raw},  {"notes", "n", &InvoiceDetail::notes}};
    qorvane::testing::TestEnv env;
    // The directory is created by hand because the file is written before env.start runs.
    std::filesystem::create_directories(env.data_dir());
    {
        // The braces close this connection before env.start opens the same file.
        auto old = Connection::open(env.data_dir() / database_file_name).release_value();
        ASSERT_FALSE(old.execute_script(qorvane::testing::first_layout_tables).is_error());
        // Invoice n holds NULL in the n-th text and its own text in every other one.
        for (const auto& text : texts) {
            // The rows get ids 1 to 8 in the order of texts, so invoice n holds NULL in
            // texts[n-1]; each number names its NULL column.
            auto insert = Statement::prepare(old, "INSERT INTO invoices (invoice_number, date, from_name, from_address, "
                                                  "from_contact, to_name, to_address, to_contact, discount_raw, notes) "
                                                  "VALUES (?1, '2020-01-01', 'f', 'fa', 'fc', 't', 'ta', 'tc', '5', 'n')")
                              .release_value();
            ASSERT_FALSE(insert.bind(1, "NULL-" + text.column).run().is_error());
            ASSERT_FALSE(old.execute_script("UPDATE invoices SET " + text.column + " = NULL WHERE id = last_insert_rowid()")
                             .is_error());
        }
        // The one line belongs to invoice 1 and has a NULL unit.
        ASSERT_FALSE(old.execute_script("INSERT INTO invoice_items (invoice_id, description, unit, qty, unit_price) "
                                        "VALUES (1, 'Service', NULL, 1, 3)")
                         .is_error());
    }
    auto app = env.start();
    ASSERT_TRUE(app);

    auto listed = get_invoices(app->db, std::nullopt);
    ASSERT_FALSE(listed.is_error()) << listed.error().text;
    auto rows = json::parse(listed.value().text);
    ASSERT_EQ(rows.size(), texts.size());
    // With 8 invoices listed newest first, rows[4] is id 4, whose NULL column is to_name, the
    // fourth text.
    EXPECT_EQ(rows[4].at("invoice_number"), "NULL-to_name");  // newest first
    EXPECT_EQ(rows[4].at("to_name"), "");
    for (std::size_t null_at = 0; null_at < texts.size(); ++null_at) {
        auto opened = get_invoice_by_id(app->db, static_cast<std::int64_t>(null_at + 1));
        ASSERT_FALSE(opened.is_error()) << texts[null_at].column << ": " << opened.error().text;
        for (std::size_t index = 0; index < texts.size(); ++index)
            EXPECT_EQ(opened.value().*texts[index].field, index == null_at ? "" : texts[index].filled)
                << "invoice with NULL " << texts[null_at].column << ", field " << texts[index].column;
    }
    auto with_line = get_invoice_by_id(app->db, 1).release_value();
    ASSERT_EQ(with_line.items.size(), 1u);
    EXPECT_EQ(with_line.items[0].unit, "");
    EXPECT_EQ(with_line.items[0].description, "Service");
}

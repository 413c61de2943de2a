/*
 * Drives the app through its JSON dispatch with call(), which answers "ok " plus a JSON result or
 * "err " plus a message. SetUp first creates an administrator account. The tests check that the
 * app password never leaves in clear and how save_invoice reports refusals. The parameterised
 * DecimalStock suite runs sequences of decimal-quantity steps (sales, write-offs, set-asides,
 * replacements) and checks that each ends on the exact double nearest the decimal result. sale_of
 * and wastage_of build request bodies, and run maps each Step onto one or two dispatch calls.
 */
#include <string>
#include <vector>

#include "catalogue/settings.h"
#include "catalogue_fixture.h"

using namespace qorvane;
using qorvane::testing::call;
using qorvane::testing::CatalogueTest;

// The page's own road: JSON in, JSON out, with a logged-in administrator.
class ThroughDispatch : public CatalogueTest {
protected:
    void SetUp() override {
        // Only the "ok " prefix is checked; every test here and in DecimalStock relies on this
        // account existing.
        ASSERT_EQ(call(*app, "create_admin_account",
                       R"({"name":"Owner","email":"owner@example.com","password":"owner-password-1"})")
                      .substr(0, 3),
                  "ok ");
    }
};

TEST_F(ThroughDispatch, AppPasswordNeverReachesThePage) {
    std::string settings =
        R"({"shop_name":"Corner","shop_address":"","shop_phone":"","shop_email":"","gmail_user":"shop@example.com",)"
        R"("gmail_app_password":"abcd efgh ijkl mnop"})";
    // "ok null" means the save answers no value.
    ASSERT_EQ(call(*app, "save_shop_settings", R"({"settings":)" + settings + "}"), "ok null");
    auto answered = call(*app, "get_shop_settings");
    // Neither the answer nor the stored column holds any part of the clear password; the answer
    // carries the mask in its place.
    EXPECT_EQ(answered.find("abcd"), std::string::npos) << answered;
    EXPECT_NE(answered.find(std::string("\"gmail_app_password\":\"") + app_password_mask + "\""), std::string::npos)
        << answered;
    EXPECT_EQ(text("SELECT gmail_app_password FROM shop_settings").find("abcd"), std::string::npos);
}

TEST_F(ThroughDispatch, RefusedInvoiceAnswersItsTextAndSavedOneItsId) {
    insert(product("Tea", 2));
    std::string lines = R"([{"product_id":1,"description":"Tea","unit":"pcs","qty":QTY,"unit_price":5,)"
                        R"("purchase_price_at_sale":0}])";
    auto invoice_with = [&](const std::string& qty) {
        auto items = lines;
        // Swaps the three letters QTY for the given number text, so the JSON carries the quantity
        // as a raw number.
        items.replace(items.find("QTY"), 3, qty);
        return R"({"invoice":{"invoice_number":"INV-1","date":"2026-01-01","from_name":"","from_address":"",)"
               R"("from_contact":"","to_name":"","to_address":"","to_contact":"","items":)" +
               items +
               R"(,"tax_rate":0,"discount_raw":"","notes":"","subtotal":0,"tax_amount":0,"discount_amount":0,)"
               R"("grand_total":0}})";
    };
    // The product has stock 2. A quantity of 3.5 is refused, with both amounts in the text, and
    // -1e308 is refused as not positive. A quantity of 2 is saved and answers invoice id 1.
    // Afterwards get_products answers an empty list, so sold-out products are left out.
    EXPECT_EQ(call(*app, "save_invoice", invoice_with("3.5")),
              "err Not enough stock for \"Tea\". Available: 2, Requested: 3.5.");
    EXPECT_EQ(call(*app, "save_invoice", invoice_with("-1e308")), "err Quantity for \"Tea\" must be greater than 0.");
    EXPECT_EQ(call(*app, "save_invoice", invoice_with("2")), "ok 1");
    EXPECT_EQ(call(*app, "get_products"), "ok []");
}

namespace {

// One step of a stock's life, as the page asks for it.
enum class Step { Sell, WriteOff, SetAsideForReturn, Restock };

struct Steps {
    Step step;
    const char* qty;  // as the page sends it
    // How many times in a row the step is run.
    int times;
};

struct StockCase {
    const char* name;
    const char* initial_stock;
    std::vector<Steps> steps;
    double final_stock;  // exactly this double: the one nearest to the decimal
};

// Test names and failures show the case by its name.
void PrintTo(const StockCase& sequence, std::ostream* out) { *out << sequence.name; }

std::string sale_of(const std::string& qty) {
    // Sells product 1 with only the quantity varying; totals are sent as 0.
    return R"({"invoice":{"invoice_number":"INV","date":"2026-01-01","from_name":"","from_address":"",)"
           R"("from_contact":"","to_name":"","to_address":"","to_contact":"","items":[{"product_id":1,)"
           R"("description":"Loose","unit":"kg","qty":)" +
           qty +
           R"(,"unit_price":5,"purchase_price_at_sale":0}],"tax_rate":0,"discount_raw":"","notes":"",)"
           R"("subtotal":0,"tax_amount":0,"discount_amount":0,"grand_total":0}})";
}

std::string wastage_of(const std::string& qty, const std::string& status) {
    // The status decides what add_wastage does with the quantity; the suite uses write_off,
    // pending_return and credit_note.
    return R"({"entry":{"product_id":1,"product_name":"Loose","qty":)" + qty +
           R"(,"purchase_price_each":2,"total_loss":0,"status":")" + status + R"(","credit_amount":0}})";
}

class DecimalStock : public ThroughDispatch, public ::testing::WithParamInterface<StockCase> {
protected:
    // Answers "ok ..." or "err " and the error text.
    std::string run(Step step, const std::string& qty) {
        switch (step) {
        case Step::Sell: return call(*app, "save_invoice", sale_of(qty));
        case Step::WriteOff: return call(*app, "add_wastage", wastage_of(qty, "write_off"));
        case Step::SetAsideForReturn: return call(*app, "add_wastage", wastage_of(qty, "pending_return"));
        case Step::Restock: {
            // A return that the supplier answers with replacement goods.
            auto entry = call(*app, "add_wastage", wastage_of(qty, "credit_note"));
            // A refused entry is answered as is. Otherwise the text after "ok " is the new wastage
            // id, which is resolved as replaced with the same quantity. Each round's net effect is
            // +qty: 2.5 plus three rounds of 0.1 ends at 2.8.
            if (entry.rfind("ok ", 0) != 0)
                return entry;
            return call(*app, "resolve_wastage",
                        R"({"wastageId":)" + entry.substr(3) +
                            R"(,"newStatus":"replaced","creditAmount":0,"replacementQty":)" + qty + "}");
        }
        }
        // Reached only for a value outside the enum, which then fails the caller's "ok " check.
        return "unknown step";
    }
};

}  // namespace

// Decimal quantities are held by binary numbers only nearly; each step keeps the
// stock on its decimal value, so nothing is refused and nothing is left over.
TEST_P(DecimalStock, StepsEndOnTheExactDecimalStock) {
    const auto& sequence = GetParam();
    // initial_stock goes in as raw JSON number text, so "0.30000000000000004" arrives as exactly
    // that double.
    ASSERT_EQ(call(*app, "add_product",
                   std::string(R"({"product":{"name":"Loose","unit":"kg","purchase_price":2,"sale_price":5,"stock_qty":)") +
                       sequence.initial_stock + R"(,"low_stock_alert":0}})"),
              "ok 1");
    for (const auto& steps : sequence.steps)
        for (int round = 1; round <= steps.times; ++round) {
            auto answer = run(steps.step, steps.qty);
            // Every step must be accepted; the message names the round and the quantity.
            ASSERT_EQ(answer.substr(0, 3), "ok ") << answer << " at step " << round << " of " << steps.qty;
        }
    // An exact double comparison, with no tolerance. Plain doubles would miss it: 0.3 minus 0.1
    // three times is not 0.
    EXPECT_EQ(real("SELECT stock_qty FROM products WHERE id = 1"), sequence.final_stock);
    if (sequence.final_stock == 0) {
        // Sold out for real: off sale, at the warning level 0, and a further sale is refused.
        EXPECT_EQ(call(*app, "get_products"), "ok []");
        EXPECT_EQ(call(*app, "get_pending_stock_alerts"),
                  R"(ok [{"id":1,"name":"Loose","unit":"kg","stock_qty":0.0,"threshold":0}])");
        EXPECT_EQ(run(Step::Sell, "0.1"), "err Not enough stock for \"Loose\". Available: 0, Requested: 0.1.");
    }
}

// Each case is named by its name field through the lambda. The last case has no steps and expects
// add_product to store the double nearest 0.3 in place of the one nearest 0.1 + 0.2.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecimalStock,
    ::testing::Values(
        StockCase{"SellThreeTenthsOfPointThree", "0.3", {{Step::Sell, "0.1", 3}}, 0},
        StockCase{"SellElevenTenthsOfOnePointOne", "1.1", {{Step::Sell, "0.1", 11}}, 0},
        StockCase{"SellSevenTenthsOfPointSeven", "0.7", {{Step::Sell, "0.1", 7}}, 0},
        StockCase{"WriteOffSevenTenthsOfPointSeven", "0.7", {{Step::WriteOff, "0.1", 7}}, 0},
        StockCase{"SetAsideThreeTenthsOfPointThree", "0.3", {{Step::SetAsideForReturn, "0.1", 3}}, 0},
        StockCase{"RestockThreeTenthsOnTwoPointFive", "2.5", {{Step::Restock, "0.1", 3}}, 2.8},
        StockCase{"SellEightTenthsOfOneLeavesPointTwo", "1", {{Step::Sell, "0.1", 8}}, 0.2},
        StockCase{"SellPointSevenThenPointThreeOfOne", "1", {{Step::Sell, "0.7", 1}, {Step::Sell, "0.3", 1}}, 0},
        StockCase{"RestockThenSellAndWriteOffInTenths", "0.2",
                  {{Step::Restock, "0.1", 1}, {Step::Sell, "0.1", 2}, {Step::WriteOff, "0.1", 1}}, 0},
        StockCase{"SellHundredthsOfPointFive", "0.5", {{Step::Sell, "0.01", 50}}, 0},
        StockCase{"FormStockOfPointOnePlusPointTwoIsPointThree", "0.30000000000000004", {}, 0.3}),
    [](const ::testing::TestParamInfo<StockCase>& info) { return std::string(info.param.name); });

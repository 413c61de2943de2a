#include "catalogue/settings.h"
#include "catalogue_fixture.h"

using namespace qorvane;
using qorvane::testing::call;
using qorvane::testing::CatalogueTest;

// The page's own road: JSON in, JSON out, with a logged-in administrator.
class ThroughDispatch : public CatalogueTest {
protected:
    void SetUp() override {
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
    ASSERT_EQ(call(*app, "save_shop_settings", R"({"settings":)" + settings + "}"), "ok null");
    auto answered = call(*app, "get_shop_settings");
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
        items.replace(items.find("QTY"), 3, qty);
        return R"({"invoice":{"invoice_number":"INV-1","date":"2026-01-01","from_name":"","from_address":"",)"
               R"("from_contact":"","to_name":"","to_address":"","to_contact":"","items":)" +
               items +
               R"(,"tax_rate":0,"discount_raw":"","notes":"","subtotal":0,"tax_amount":0,"discount_amount":0,)"
               R"("grand_total":0}})";
    };
    EXPECT_EQ(call(*app, "save_invoice", invoice_with("3.5")),
              "err Not enough stock for \"Tea\". Available: 2, Requested: 3.5.");
    EXPECT_EQ(call(*app, "save_invoice", invoice_with("-1e308")), "err Quantity for \"Tea\" must be greater than 0.");
    EXPECT_EQ(call(*app, "save_invoice", invoice_with("2")), "ok 1");
    EXPECT_EQ(call(*app, "get_products"), "ok []");
}

/*
 * Tests the two alert feeds driven by product stock. Low-stock email alerts take their levels from
 * a comma-separated thresholds text in the settings. Vendor order alerts use a single threshold
 * and an on/off switch. Each product keeps, per feed, the last level alerted; the mark functions
 * write that marker and update_product resets it, so a feed reports a product at a given level
 * only once until it is restocked. The StockAlerts fixture inserts products and changes stock with
 * plain SQL, which does not touch the markers.
 */
#include "catalogue/products.h"
#include "catalogue/stock_alerts.h"
#include "catalogue_fixture.h"

using namespace qorvane;
using qorvane::testing::CatalogueTest;

namespace {

// "id@threshold" for every alert, in feed order.
template <typename Feed>
std::vector<std::string> alerts_of(Feed feed) {
    // Each alert becomes its name, "@" and its threshold, so whole feeds compare as string lists;
    // release_value expects the feed to succeed.
    std::vector<std::string> found;
    for (const auto& alert : feed.release_value())
        found.push_back(alert.name + "@" + std::to_string(alert.threshold));
    return found;
}

}  // namespace

TEST(AlertThresholds, PiecesAreWholeSignedIntegersWithSpaceAroundAllowed) {
    // A piece parses when it is a base-10 integer with at most one sign and optional surrounding
    // whitespace (the multi-byte blank and the tab here included). Decimals, hex, inner spaces,
    // bare or doubled signs and empty pieces fail. So does one past INT64_MAX, while INT64_MIN
    // still parses.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"5", 5},    {" 2 ", 2},  {"+1", 1},       {"-1", -1},     {"\xC2\xA0" "7\t", 7},
        {"", {}},    {"  ", {}},  {"3.5", {}},     {"x", {}},      {"+", {}},
        {"-", {}},   {"+-1", {}}, {"1 2", {}},     {"0x10", {}},   {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", {}}, {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& [piece, level] : cases)
        EXPECT_EQ(parse_alert_thresholds(piece), level) << '"' << piece << '"';
}

class StockAlerts : public CatalogueTest {
protected:
    std::int64_t stocked(const std::string& name, double stock, std::optional<std::string> expiry = std::nullopt,
                         std::optional<std::int64_t> vendor_id = std::nullopt) {
        auto item = product(name, stock, std::move(expiry));
        item.vendor_id = vendor_id;
        return insert(item);
    }
    void set_stock(std::int64_t id, double stock) {
        // Writes stock directly, bypassing update_product, so the alert markers keep their values.
        sql("UPDATE products SET stock_qty = " + std::to_string(stock) + " WHERE id = " + std::to_string(id));
    }
};

TEST_F(StockAlerts, EachLevelWarnsOnceUntilAnUpdateRestocks) {
    auto id = stocked("Tea", 2.5);
    // With the default levels 3,1,0, a product is reported at the lowest level its stock is at or
    // below, provided that level is under the marker. 2.5 gives 3. After marking 3, stock 2 gives
    // nothing. Stock 1 gives 1, and stock 0 gives 0.
    EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), std::vector<std::string>{"Tea@3"});
    ASSERT_FALSE(mark_stock_alert_sent(db(), id, 3).is_error());
    set_stock(id, 2);
    EXPECT_TRUE(alerts_of(get_pending_stock_alerts(db())).empty());
    set_stock(id, 1);
    EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), std::vector<std::string>{"Tea@1"});
    ASSERT_FALSE(mark_stock_alert_sent(db(), id, 1).is_error());
    set_stock(id, 0);
    EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), std::vector<std::string>{"Tea@0"});

    auto restocked = product("Tea", 4);
    restocked.id = id;
    ASSERT_FALSE(update_product(db(), restocked).is_error());
    // update_product with stock 4 resets the marker to 9999, so every level can alert again.
    EXPECT_EQ(integer("SELECT last_stock_alert_threshold FROM products"), 9999);
}

TEST_F(StockAlerts, LevelsComeFromTheThresholdsText) {
    stocked("a exactly three", 3);
    stocked("b above", 3.5);
    stocked("c four", 4);
    stocked("d two", 2);
    struct Case {
        const char* thresholds;
        std::vector<std::string> alerts;
    };
    // The products hold stock 3, 3.5, 4 and 2. In "5, 2 ,x,,2,+1", the invalid and empty pieces
    // are skipped and the repeated 2 is harmless, so d's stock of 2 lands on level 2 and the
    // others on 5. A text such as "3.5" yields no levels at all.
    const Case cases[] = {
        {"3,1,0", {"a exactly three@3", "d two@3"}},
        {"5, 2 ,x,,2,+1", {"a exactly three@5", "b above@5", "c four@5", "d two@2"}},
        {"3.5", {}},
        {"word", {}},
        {"-1", {}},
        {"9999,10000", {}},  // a marker of 9999 means nothing was sent; such levels never alert
    };
    for (const auto& expected : cases) {
        sql(std::string("UPDATE shop_settings SET low_stock_email_thresholds = '") + expected.thresholds + "'");
        EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), expected.alerts) << expected.thresholds;
    }
}

TEST_F(StockAlerts, SwitchAndUnreadableSettings) {
    stocked("Salt", 1);
    // Any nonzero value, 2 here, counts as on.
    sql("UPDATE shop_settings SET low_stock_email_enabled = 2");
    EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), std::vector<std::string>{"Salt@1"});
    sql("UPDATE shop_settings SET low_stock_email_enabled = 0");
    EXPECT_TRUE(alerts_of(get_pending_stock_alerts(db())).empty());
    // Unreadable settings fall back together to "on, 3,1,0".
    sql("UPDATE shop_settings SET low_stock_email_enabled = 0, low_stock_email_thresholds = x'33'");
    EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), std::vector<std::string>{"Salt@1"});
}

TEST_F(StockAlerts, BothFeedsUseTheExpiryRule) {
    sql("UPDATE shop_settings SET vendor_auto_order_enabled = 1");
    // A product expiring today still alerts, while one that expired yesterday does not. An expiry
    // text in another date form also drops the product. The vendor feed answers at its own
    // threshold, which defaults to 3.
    stocked("today", 1, utc_date(0), 1);
    stocked("yesterday", 1, utc_date(-1), 1);
    stocked("unreadable", 1, "31/12/2030", 1);
    EXPECT_EQ(alerts_of(get_pending_stock_alerts(db())), std::vector<std::string>{"today@1"});
    EXPECT_EQ(alerts_of(get_pending_vendor_order_alerts(db())), std::vector<std::string>{"today@3"});
}

TEST_F(StockAlerts, VendorOrdersGoOncePerThresholdAndReArmAboveIt) {
    sql("INSERT INTO vendors (id, name) VALUES (1, 'V')");
    auto id = stocked("Rice", 3, std::nullopt, 1);
    stocked("no vendor", 0);
    // Vendor 77 has no row, yet its product still appears: the vendor feed needs only a non-null
    // vendor_id. The product with no vendor never appears.
    stocked("deleted vendor", 1, std::nullopt, 77);
    EXPECT_TRUE(alerts_of(get_pending_vendor_order_alerts(db())).empty());  // off by default

    sql("UPDATE shop_settings SET vendor_auto_order_enabled = 1, vendor_auto_order_threshold = 3");
    EXPECT_EQ(alerts_of(get_pending_vendor_order_alerts(db())),
              (std::vector<std::string>{"Rice@3", "deleted vendor@3"}));
    // Stock 3 at threshold 3 is reported, since equal counts. After marking 3, lowering the
    // threshold to 2 with stock 2 reports Rice again, because 2 is below the marker 3.
    ASSERT_FALSE(mark_vendor_order_alert_sent(db(), id, 3).is_error());
    EXPECT_EQ(alerts_of(get_pending_vendor_order_alerts(db())), std::vector<std::string>{"deleted vendor@3"});

    sql("UPDATE shop_settings SET vendor_auto_order_threshold = 2");
    set_stock(id, 2);
    EXPECT_EQ(alerts_of(get_pending_vendor_order_alerts(db())),
              (std::vector<std::string>{"Rice@2", "deleted vendor@2"}));
    ASSERT_FALSE(mark_vendor_order_alert_sent(db(), id, 2).is_error());

    // Restocked above the threshold, then sold down again: ordered again.
    auto restocked = product("Rice", 2.5);
    restocked.id = id;
    restocked.vendor_id = 1;
    // Restocking to 2.5 through update_product, above threshold 2, re-arms the vendor marker, so
    // selling down to 1 reports Rice@2 again.
    ASSERT_FALSE(update_product(db(), restocked).is_error());
    set_stock(id, 1);
    EXPECT_EQ(alerts_of(get_pending_vendor_order_alerts(db())),
              (std::vector<std::string>{"Rice@2", "deleted vendor@2"}));

    // A text value for the switch falls back to the default, off.
    sql("UPDATE shop_settings SET vendor_auto_order_enabled = 'yes'");
    EXPECT_TRUE(alerts_of(get_pending_vendor_order_alerts(db())).empty());
}

TEST_F(StockAlerts, MarksStoreAnyLevelAndIgnoreUnknownProducts) {
    auto id = stocked("Oil", 1);
    // Marking an unknown product id is not an error. Marks store any level as given, whether
    // negative or above every threshold.
    EXPECT_FALSE(mark_stock_alert_sent(db(), 4040, 1).is_error());
    ASSERT_FALSE(mark_stock_alert_sent(db(), id, -5).is_error());
    ASSERT_FALSE(mark_vendor_order_alert_sent(db(), id, 12345).is_error());
    EXPECT_EQ(text("SELECT last_stock_alert_threshold || '/' || last_vendor_order_threshold FROM products"),
              "-5/12345");
}

TEST_F(StockAlerts, UnreadableProductRowFailsTheFeed) {
    stocked("fine", 1);
    // The blob name makes one row unreadable, and that fails the whole feed; the error names
    // column index 1.
    sql("INSERT INTO products (name, unit, stock_qty) VALUES (x'00', 'pcs', 0)");
    auto feed = get_pending_stock_alerts(db());
    ASSERT_TRUE(feed.is_error());
    EXPECT_EQ(feed.error().text, "Invalid column type Blob at index: 1, name: name");
}

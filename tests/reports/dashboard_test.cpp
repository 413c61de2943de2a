/*
 * Tests get_dashboard_stats against rows the ReportsTest fixture writes at moments relative to the
 * database's current UTC time. The sums for today, the week and the month are compared with totals
 * worked out by hand. The tests also cover the daily operating cost, the rules for the low-stock
 * and near-expiry lists, the shop's low-stock setting (including unreadable settings), missing
 * cost tables, and calling the commands by name through `call`.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "reports_fixture.h"

using namespace qorvane;
using qorvane::testing::call;
using qorvane::testing::error_of;
using qorvane::testing::ReportsTest;

namespace {

// A fresh shop's stats equal a default-built DashboardStats: all zeros and empty lists.
TEST_F(ReportsTest, EmptyShopShowsZerosAndEmptyLists) {
    auto stats = get_dashboard_stats(db());
    ASSERT_FALSE(stats.is_error()) << stats.error().text;
    EXPECT_EQ(stats.value(), DashboardStats{});
}

// Sales today, six and seven days ago; recurring costs of 750 a month (25 a day).
class DashboardWindows : public ReportsTest {
protected:
    // Recurring costs: 300 monthly, plus 5 a day × 30 = 150, plus the active employee's 10 × 30 =
    // 300, giving 750 a month, which is 25 a day. The weekly expense and the inactive employee add
    // nothing. Of the wastage, only write_off counts.
    void SetUp() override {
        // The invoice's own date is 1999-01-01, yet it counts as today: windows go by created_at.
        // Its sales are 110 minus the 10 courier charge, which gives 100, and its gross profit is
        // 2 × (50 − 30) = 40.
        line(invoice(utc_moment(0), {110, 10, 0, 0}, "1999-01-01"), "Tea", 2, 50, 30);
        line(invoice(utc_moment(-6), {50, 0, 0, 0}), "Tea", 1, 50, 20);
        // Seven days back lies outside the week window (today plus the six days before it) and may
        // or may not fall inside the month.
        line(invoice(utc_moment(-7), {1000, 0, 0, 0}), "Tea", 10, 100, 60);
        expense(300, "monthly", utc_moment(-400));
        expense(5, "daily", utc_moment(-400));
        expense(999, "weekly", utc_moment(0));
        expense(20, "one_time", utc_moment(0));
        employee(10, "daily", 1);
        employee(1000, "monthly", 0);
        wastage(50, "write_off", utc_moment(0));
        wastage(9, "write_off", utc_moment(-6));
        for (const char* status : {"pending_return", "credit_note", "replaced"})
            wastage(70, status, utc_moment(0));
    }
    // Asks SQLite whether the day shifted by days_from_today is in the current calendar month, so
    // the month expectations hold on any day the test runs.
    bool in_this_month(int days_from_today) {
        return integer("SELECT strftime('%Y-%m', 'now', '" + std::to_string(days_from_today) +
                       " days') = strftime('%Y-%m', 'now')") == 1;
    }
};

TEST_F(DashboardWindows, FiguresOfEachWindowAddUpByHand) {
    auto stats = get_dashboard_stats(db()).release_value();
    EXPECT_EQ(stats.daily_operating_cost, 25);
    EXPECT_EQ(stats.today_sales_total, 100);
    EXPECT_EQ(stats.today_courier_collected, 10);
    EXPECT_EQ(stats.today_invoice_count, 1);
    EXPECT_EQ(stats.today_gross_profit, 40);
    // One day of operating cost (25), the one-time cost (20) and today's write-off (50) are taken
    // from the gross profit.
    EXPECT_EQ(stats.today_net_profit, 40.0 - 25.0 - 20.0 - 50.0);
    EXPECT_EQ(stats.week_sales_total, 150);
    EXPECT_EQ(stats.week_courier_collected, 10);
    EXPECT_EQ(stats.week_invoice_count, 2);
    EXPECT_EQ(stats.week_gross_profit, 70);
    // The week charges seven days of operating cost, the one-time cost, and both write-offs (50 +
    // 9).
    EXPECT_EQ(stats.week_net_profit, -7.0 * 25.0 + 70.0 - 20.0 - 59.0);

    // The month holds the older sales only when they fall in it.
    bool six = in_this_month(-6), seven = in_this_month(-7);
    double sales = 100 + (six ? 50 : 0) + (seven ? 1000 : 0);
    double cost = 60 + (six ? 20 : 0) + (seven ? 600 : 0);
    EXPECT_EQ(stats.month_sales_total, sales);
    EXPECT_EQ(stats.month_invoice_count, 1 + six + seven);
    EXPECT_EQ(stats.month_gross_profit, sales - cost);
    // The month charges the whole 750 of recurring cost, whatever the day of the month.
    EXPECT_EQ(stats.month_net_profit, sales - cost - 750.0 - 20.0 - (50.0 + (six ? 9.0 : 0.0)));
    // The only product is the "Wasted" row that the fixture's wastage helper creates.
    EXPECT_EQ(stats.total_products, 1);
}

// A failing costs table leaves its amounts out instead of failing the figures.
TEST_F(DashboardWindows, MissingCostTablesCountAsNothing) {
    // With the cost tables gone, the daily cost is 0 and each net profit equals its gross profit.
    sql("DROP TABLE wastage; DROP TABLE employees; DROP TABLE expenses");
    auto stats = get_dashboard_stats(db());
    ASSERT_FALSE(stats.is_error()) << stats.error().text;
    EXPECT_EQ(stats->daily_operating_cost, 0);
    EXPECT_EQ(stats->today_net_profit, 40);
    EXPECT_EQ(stats->week_net_profit, 70);
}

// One product per case; its name says why it is or is not listed, with the
// shop's level at 3.
struct StockCase {
    // Shown by the cases: a product is low when its stock is at most the larger of its own level
    // and the shop's 3. An expired product is in neither list. Near expiry means expiring from
    // today up to 30 days ahead, with stock above 0.
    const char* name;
    double stock;
    double own_level;
    std::optional<int> expires_in_days;  // none: no expiry date
    bool low;
    bool near_expiry;
};

constexpr std::optional<int> no_expiry;

const StockCase stock_cases[] = {
    {"stock 4 under own level 5", 4, 5, no_expiry, true, false},
    {"stock 4 over both levels", 4, 2, no_expiry, false, false},
    {"stock 3 at the shop level", 3, 2, no_expiry, true, false},
    {"stock 0 expiring in 10 days", 0, 0, 10, true, false},
    {"stock 4 low but expired yesterday", 4, 5, -1, false, false},
    {"stock 3 low expiring today", 3, 2, 0, true, true},
    {"stock 10 expiring in 30 days", 10, 5, 30, false, true},
    {"stock 10 expiring in 31 days", 10, 5, 31, false, false},
    {"stock 10 expired yesterday", 10, 5, -1, false, false},
    {"stock 1 expiring in 5 days", 1, 0, 5, true, true},
};

// The names are sorted so the set comparison ignores the order; the order itself is checked
// separately below.
std::vector<std::string> names_of(const std::vector<Product>& products) {
    std::vector<std::string> names;
    for (const auto& product : products)
        names.push_back(product.name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ReportsTest, LowStockAndNearExpiryListsKeepTheirBoundaries) {
    std::vector<std::string> low, near_expiry;
    for (const auto& item : stock_cases) {
        auto stored = product(item.name, item.stock);
        stored.low_stock_alert = item.own_level;
        if (item.expires_in_days)
            stored.expiry_date = utc_date(*item.expires_in_days);
        insert(stored);
        if (item.low)
            low.push_back(item.name);
        if (item.near_expiry)
            near_expiry.push_back(item.name);
    }
    // An empty expiry date keeps nothing out; one the database cannot read keeps
    // a product out of both lists.
    auto blank = product("stock 2 with a blank expiry date", 2);
    blank.expiry_date = "";
    insert(blank);
    low.push_back(blank.name);
    // An expiry date the database cannot read keeps the product out of both lists, even though its
    // stock of 2 is low.
    insert(product("stock 2 with an unreadable expiry date", 2, "soon"));
    std::sort(low.begin(), low.end());
    std::sort(near_expiry.begin(), near_expiry.end());

    auto stats = get_dashboard_stats(db()).release_value();
    EXPECT_EQ(names_of(stats.low_stock_products), low);
    EXPECT_EQ(names_of(stats.near_expiry_products), near_expiry);
    // The low list comes back by ascending stock, and the near-expiry list by ascending expiry
    // date compared as text.
    EXPECT_TRUE(std::is_sorted(stats.low_stock_products.begin(), stats.low_stock_products.end(),
                               [](const Product& a, const Product& b) { return a.stock_qty < b.stock_qty; }));
    EXPECT_TRUE(std::is_sorted(stats.near_expiry_products.begin(), stats.near_expiry_products.end(),
                               [](const Product& a, const Product& b) { return *a.expiry_date < *b.expiry_date; }));
    // All 12 products are counted, expired and unreadable ones included.
    EXPECT_EQ(stats.total_products, 12);
    // The lists carry no vendor.
    for (const auto& listed : stats.low_stock_products)
        EXPECT_FALSE(listed.vendor_id || listed.vendor_company);
}

// The shop's switch and level, and what an unreadable settings row falls back to.
struct SettingCase {
    const char* settings_sql;
    std::vector<std::string> low;
};

class LowStockSetting : public ReportsTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(LowStockSetting, DecidesTheLowStockList) {
    // Both products have their own level set to 0, so apart from stock 0 (0 ≤ 0) only the shop's
    // setting can list a product.
    auto at_five = product("stock 5", 5);
    at_five.low_stock_alert = 0;
    insert(at_five);
    auto at_zero = product("stock 0", 0);
    at_zero.low_stock_alert = 0;
    insert(at_zero);
    sql(GetParam().settings_sql);
    auto stats = get_dashboard_stats(db());
    ASSERT_FALSE(stats.is_error()) << stats.error().text;
    EXPECT_EQ(names_of(stats->low_stock_products), GetParam().low);
}

// "SELECT 1" changes nothing, which leaves the defaults: switched on at 3. Any enabled value other
// than 0 counts as on. If either field cannot be read, or the row is missing, both fall back to on
// at 3, even when enabled is 0.
INSTANTIATE_TEST_SUITE_P(
    Settings, LowStockSetting,
    ::testing::Values(
        SettingCase{"SELECT 1", {"stock 0"}},
        SettingCase{"UPDATE shop_settings SET low_stock_ui_threshold = 5", {"stock 0", "stock 5"}},
        // The product's own level 0 still holds against a negative shop level.
        SettingCase{"UPDATE shop_settings SET low_stock_ui_threshold = -1", {"stock 0"}},
        SettingCase{"UPDATE shop_settings SET low_stock_ui_enabled = 0", {}},
        SettingCase{"UPDATE shop_settings SET low_stock_ui_enabled = 2, low_stock_ui_threshold = 5",
                    {"stock 0", "stock 5"}},
        // Unreadable: switched on at 3.
        SettingCase{"UPDATE shop_settings SET low_stock_ui_enabled = 0, low_stock_ui_threshold = 'ten'", {"stock 0"}},
        SettingCase{"UPDATE shop_settings SET low_stock_ui_enabled = 'off', low_stock_ui_threshold = 5", {"stock 0"}},
        SettingCase{"DELETE FROM shop_settings", {"stock 0"}}));

TEST_F(ReportsTest, CommandsAnswerThePageThroughTheDispatch) {
    // An admin account is created first. The commands then take camelCase argument keys
    // (startDate) and answer "ok " followed by JSON with snake_case keys.
    ASSERT_EQ(call(*app, "create_admin_account",
                   R"({"name":"Owner","email":"owner@example.com","password":"owner-password-1"})")
                  .substr(0, 3),
              "ok ");
    auto report = call(*app, "get_sales_report", R"({"startDate":"2024-03-01","endDate":"2024-03-31"})");
    EXPECT_TRUE(report.starts_with(R"(ok {"start_date":"2024-03-01","end_date":"2024-03-31","total_sales":0)"))
        << report;
    auto stats = call(*app, "get_dashboard_stats");
    EXPECT_TRUE(stats.starts_with(R"(ok {"today_sales_total":0)")) << stats;
}

}  // namespace

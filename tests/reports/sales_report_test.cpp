#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/invoices.h"
#include "catalogue/products.h"
#include "reports_fixture.h"

using namespace qorvane;
using qorvane::testing::call;
using qorvane::testing::error_of;
using qorvane::testing::ReportsTest;

namespace {

// March 2024 in a shop with recurring costs of 1260 a month (42 a day), one-time
// costs and wastage of several kinds, and invoices just inside and outside the month.
class MarchShop : public ReportsTest {
protected:
    void SetUp() override {
        // Saved inside March although its own date names February: it counts.
        auto first = invoice("2024-03-02 10:00:00", {110, 10, 5, 2}, "2024-02-01");
        line(first, "Tea", 2, 20, 12);
        line(first, "Sugar", 1, 60, 50);
        auto second = invoice("2024-03-02 23:59:59", {50, 0, 3, 0});
        line(second, "Tea", 3, 15, 12);
        invoice("2024-03-05 00:10:00", {30, 5, 0, 0});  // no lines: no cost of goods
        // Outside March by the moment saved, though dated inside it.
        line(invoice("2024-04-01 00:00:00", {1000, 0, 0, 0}, "2024-03-15"), "Tea", 50, 20, 12);
        line(invoice("2024-02-29 23:59:59", {1000, 0, 0, 0}, "2024-03-01"), "Tea", 50, 20, 12);

        expense(300, "monthly", "2023-01-01 00:00:00");
        expense(2, "daily", "2023-01-01 00:00:00");         // 60 a month
        expense(1000, "weekly", "2024-03-02 00:00:00");     // no frequency the shop knows
        expense(40, "one_time", "2024-03-02 05:00:00");
        expense(7, "one_time", "2024-03-03 12:00:00");      // a day without invoices
        expense(100, "one_time", "2024-04-01 00:00:00");
        employee(600, "monthly", 1);
        employee(10, "daily", 1);                           // 300 a month
        employee(5000, "monthly", 0);
        wastage(25, "write_off", "2024-03-02 08:00:00");
        wastage(8, "write_off", "2024-03-04 08:00:00");     // a day without invoices
        wastage(500, "pending_return", "2024-03-02 08:00:00");
        wastage(300, "credit_note", "2024-03-05 08:00:00");
        wastage(90, "write_off", "2024-04-01 08:00:00");
    }
};

TEST_F(MarchShop, ReportOfTheMonthAddsUpByHand) {
    SalesReport expected;
    expected.start_date = "2024-03-01";
    expected.end_date = "2024-03-31";
    expected.total_sales = 175;  // 100 + 50 + 25: courier charges are no sales
    expected.total_invoices = 3;
    expected.total_cost_of_goods = 110;
    expected.gross_profit = 65;
    expected.gross_profit_margin = 65.0 / 175.0 * 100;
    expected.total_tax_collected = 8;
    expected.total_discount_given = 2;
    expected.total_courier_collected = 15;
    expected.average_invoice_value = 175.0 / 3.0;
    expected.daily_breakdown = {
        {"2024-03-02", 150, 110, 40, 42 + 40, 25, (40.0 - 82.0) - 25.0, 2},
        {"2024-03-05", 25, 0, 25, 42, 0, 25.0 - 42.0 - 0.0, 1},
    };
    expected.top_products = {{"Tea", 5, 85}, {"Sugar", 1, 60}};
    expected.estimated_operating_cost = 47.0 + 42.0 * 31.0;
    expected.wastage_loss_in_period = 33;
    expected.estimated_net_profit = (65.0 - expected.estimated_operating_cost) - 33.0;
    expected.profit_margin_percent = expected.estimated_net_profit / 175.0 * 100;

    auto report = get_sales_report(db(), "2024-03-01", "2024-03-31");
    ASSERT_FALSE(report.is_error()) << report.error().text;
    EXPECT_EQ(report.value(), expected);
}

TEST_F(MarchShop, PeriodWithoutInvoicesStillChargesItsCosts) {
    auto report = get_sales_report(db(), "2024-03-03", "2024-03-04").release_value();
    EXPECT_EQ(report.total_sales, 0);
    EXPECT_EQ(report.total_invoices, 0);
    EXPECT_EQ(report.average_invoice_value, 0);
    EXPECT_EQ(report.gross_profit_margin, 0);
    EXPECT_EQ(report.profit_margin_percent, 0);
    EXPECT_TRUE(report.daily_breakdown.empty());
    EXPECT_TRUE(report.top_products.empty());
    EXPECT_EQ(report.estimated_operating_cost, 7.0 + 42.0 * 2.0);
    EXPECT_EQ(report.wastage_loss_in_period, 8);
    EXPECT_EQ(report.estimated_net_profit, -99);
}

TEST_F(MarchShop, LastDateBeforeFirstSelectsNothingAndChargesOneDay) {
    auto report = get_sales_report(db(), "2024-03-31", "2024-03-01").release_value();
    EXPECT_EQ(report.total_sales, 0);
    EXPECT_EQ(report.total_courier_collected, 0);
    EXPECT_TRUE(report.daily_breakdown.empty());
    EXPECT_TRUE(report.top_products.empty());
    EXPECT_EQ(report.wastage_loss_in_period, 0);
    EXPECT_EQ(report.estimated_operating_cost, 42);
    EXPECT_EQ(report.estimated_net_profit, -42);
}

// A failing costs table: the write-off total alone would fall back to 0, but the
// write-offs by day cannot be prepared, which fails the report; a missing salary
// table fails it at once.
TEST_F(MarchShop, MissingCostTablesFailTheReportWithTheDatabaseText) {
    sql("DROP TABLE wastage");
    EXPECT_EQ(error_of(get_sales_report(db(), "2024-03-01", "2024-03-31")), "no such table: wastage");
    sql("DROP TABLE employees");
    EXPECT_EQ(error_of(get_sales_report(db(), "2024-03-01", "2024-03-31")), "no such table: employees");
}

// With a daily operating cost of 1, the operating cost shows the number of days.
struct PeriodCase {
    const char* start;
    const char* end;
    double days;
};

class PeriodDays : public ReportsTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PeriodDays, OperatingCostCountsTheDaysOfCalendarDatesOnly) {
    expense(30, "monthly", "2020-01-01 00:00:00");
    const auto& period = GetParam();
    auto report = get_sales_report(db(), period.start, period.end);
    ASSERT_FALSE(report.is_error()) << report.error().text;
    EXPECT_EQ(report->estimated_operating_cost, period.days);
    // The texts come back exactly as sent, spaces and all.
    EXPECT_EQ(report->start_date, period.start);
    EXPECT_EQ(report->end_date, period.end);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, PeriodDays,
    ::testing::Values(PeriodCase{"2024-03-01", "2024-03-01", 1}, PeriodCase{"2024-03-01", "2024-03-07", 7},
                      PeriodCase{"2024-03-01", "2024-03-15", 15}, PeriodCase{"2024-03-10", "2024-03-01", 1},
                      PeriodCase{"2024-02-28", "2024-03-01", 3}, PeriodCase{"2023-02-28", "2023-03-01", 2},
                      PeriodCase{"2023-12-31", "2024-01-01", 2}, PeriodCase{"2000-02-01", "2000-03-01", 30},
                      PeriodCase{"1900-02-01", "1900-03-01", 29},
                      PeriodCase{" 2024-03-01 ", "\t2024-03-03\n", 3},
                      PeriodCase{"\u00a02024-03-01", "2024-03-03\u3000", 3},
                      // Not calendar dates: one day.
                      PeriodCase{"2024-02-30", "2024-03-05", 1}, PeriodCase{"2023-02-29", "2023-03-05", 1},
                      PeriodCase{"2024-2-3", "2024-02-10", 1}, PeriodCase{"2024-02-03", "2024-02-1", 1},
                      PeriodCase{"2024-13-01", "2024-12-31", 1}, PeriodCase{"2024-00-10", "2024-01-10", 1},
                      PeriodCase{"2024-01-00", "2024-01-10", 1}, PeriodCase{"+024-01-01", "2024-01-10", 1},
                      PeriodCase{"2024-01-01x", "2024-01-10", 1}, PeriodCase{"2024/01/01", "2024-01-10", 1},
                      PeriodCase{"2024-01-01 10:00", "2024-01-10", 1}, PeriodCase{"", "", 1}));

TEST_F(ReportsTest, PeriodTextsAreComparedAsSent) {
    invoice("2024-03-02 10:00:00", {10, 0, 0, 0});
    // "2024-03-02" lies between " 2024-03-02" and "2024-03-02 " as texts; it does
    // not lie between "2024-03-03" and "2024-03-02x".
    EXPECT_EQ(get_sales_report(db(), " 2024-03-02", "2024-03-02 ")->total_invoices, 1);
    EXPECT_EQ(get_sales_report(db(), "2024-03-02 ", "2024-03-03")->total_invoices, 0);
}

TEST_F(ReportsTest, LineSoldBeforeAPriceChangeKeepsItsCost) {
    auto tea = insert(product("Tea", 10));  // purchase price 4
    InvoiceInput sale;
    sale.invoice_number = "INV-1";
    sale.date = "2000-01-01";
    sale.grand_total = 18;
    sale.items.push_back({tea, "Tea", "pcs", 3, 6, 0});
    ASSERT_FALSE(save_invoice(db(), sale).is_error());
    auto changed = product("Tea", 7);
    changed.id = tea;
    changed.purchase_price = 5.5;
    ASSERT_FALSE(update_product(db(), changed).is_error());

    auto today = utc_date(0);
    auto report = get_sales_report(db(), today, today).release_value();
    EXPECT_EQ(report.total_cost_of_goods, 12);
    EXPECT_EQ(report.gross_profit, 6);
    EXPECT_EQ(get_dashboard_stats(db())->today_gross_profit, 6);
}

TEST_F(ReportsTest, TopProductsAreTheTenLargestQuantitiesByExactDescription) {
    auto sold = invoice("2024-03-02 10:00:00", {100, 0, 0, 0});
    auto later = invoice("2024-03-03 10:00:00", {100, 0, 0, 0});
    // Twelve descriptions, two of them sharing a quantity inside the ten.
    const double quantities[] = {12, 11, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    for (int index = 0; index < 12; ++index)
        line(sold, "Item " + std::to_string(index), quantities[index], 1, 0);
    // "Item 0" again on another invoice joins its group; other case or spaces do
    // not, so "Item 9", "Item 10", "Item 11" and "Item 0 " are cut.
    line(later, "Item 0", 1, 2.5, 0);
    line(later, "item 0", 20, 1, 0);
    line(later, "Item 0 ", 0.5, 1, 0);

    auto top = get_sales_report(db(), "2024-03-01", "2024-03-31")->top_products;
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top[0], (TopProduct{"item 0", 20, 20}));
    EXPECT_EQ(top[1], (TopProduct{"Item 0", 13, 14.5}));
    EXPECT_EQ(top[2], (TopProduct{"Item 1", 11, 11}));
    std::vector<std::string> tied = {top[3].name, top[4].name};
    std::sort(tied.begin(), tied.end());
    EXPECT_EQ(tied, (std::vector<std::string>{"Item 2", "Item 3"}));
    EXPECT_EQ(top[9], (TopProduct{"Item 8", 5, 5}));
}

// Quantities sold in decimal steps read as the decimal the shop sold, on the
// page's own road: 100 lines of 0.1 kg are 10 kg, not the binary sum's
// 9.99999999999998.
TEST_F(ReportsTest, QuantitiesSoldReadAsTheDecimalSold) {
    struct Sold {
        const char* description;
        double qty;
        int lines;
        const char* total_qty;  // as the answer's JSON writes it
    };
    const Sold sales[] = {
        {"Rice", 0.1, 100, "10.0"}, {"Oil", 0.7, 10, "7.0"}, {"Flour", 0.01, 50, "0.5"}, {"Salt", 0.1, 3, "0.3"}};
    auto sold = invoice("2024-03-02 10:00:00", {100, 0, 0, 0});
    for (const auto& sale : sales)
        for (int count = 0; count < sale.lines; ++count)
            line(sold, sale.description, sale.qty, 1, 0);
    ASSERT_EQ(call(*app, "create_admin_account", R"({"name":"Owner","email":"owner@example.com","password":"pw-123456"})")
                  .substr(0, 3),
              "ok ");

    auto answer = call(*app, "get_sales_report", R"({"startDate":"2024-03-01","endDate":"2024-03-31"})");
    for (const auto& sale : sales)
        EXPECT_NE(answer.find(std::string(R"({"name":")") + sale.description + R"(","total_qty":)" + sale.total_qty + ","),
                  std::string::npos)
            << sale.description << " in " << answer;
}

// Every failure before a figure is read answers the text of what stopped it.
TEST_F(ReportsTest, BrokenDatabaseAnswersItsText) {
    sql("DROP TABLE invoice_items; DROP TABLE invoices");
    EXPECT_EQ(error_of(get_sales_report(db(), "2024-03-01", "2024-03-31")), "no such table: invoices");
    EXPECT_EQ(error_of(get_dashboard_stats(db())), "no such table: invoices");
    poison_database_lock();
    EXPECT_EQ(error_of(get_sales_report(db(), "2024-03-01", "2024-03-31")), poisoned_lock_text);
    EXPECT_EQ(error_of(get_dashboard_stats(db())), poisoned_lock_text);
}

}  // namespace

namespace {

TEST_F(ReportsTest, FileWithoutTheDayIndexesGetsThemAtItsNextStart) {
    invoice("2024-03-02 10:00:00", {10, 0, 0, 0});
    sql("DROP INDEX idx_invoices_created_day; DROP INDEX idx_invoices_created_month");
    app.reset();
    app = env.start();
    EXPECT_EQ(integer("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                      "('idx_invoices_created_day', 'idx_invoices_created_month')"),
              2);
    EXPECT_EQ(get_sales_report(db(), "2024-03-02", "2024-03-02")->total_sales, 10);
}

}  // namespace

// The dashboard: the figures of today, the last seven days and this month.
#include "reports/reports.h"

#include "catalogue/expiry.h"
#include "catalogue/products.h"
#include "core/rows.h"
#include "costs/costs.h"
#include "reports/figures.h"

namespace qorvane {

namespace {

// The SQL of one of the dashboard's windows: its condition on a row's
// created_at, written for a bare table and for the invoice aliased "i".
struct Window {
    // Each member is a complete statement that yields one value; only cost_of_goods_sql joins the
    // lines to their invoice, so its condition names i.created_at.
    const char* sales_sql;
    const char* courier_sql;
    const char* count_sql;
    const char* cost_of_goods_sql;
    const char* write_off_sql;
    const char* one_time_sql;
};

// The week runs from six days back through today, seven calendar days: on the 10th it takes the
// 4th to the 10th. SQLite's 'now' is the current UTC moment.
#define QORVANE_TODAY "date(created_at) = date('now')"
#define QORVANE_WEEK "date(created_at) >= date('now', '-6 days')"
#define QORVANE_MONTH "strftime('%Y-%m', created_at) = strftime('%Y-%m', 'now')"
// Ends with a space so that a WHERE clause can be appended directly after it.
#define QORVANE_COST_OF_GOODS \
    "SELECT COALESCE(SUM(" QORVANE_LINE_COST_OF_GOODS "), 0) FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "

constexpr Window today_window{
    "SELECT COALESCE(SUM(" QORVANE_INVOICE_SALES "),0) FROM invoices WHERE " QORVANE_TODAY,
    "SELECT COALESCE(SUM(courier_cost),0) FROM invoices WHERE " QORVANE_TODAY,
    "SELECT COUNT(*) FROM invoices WHERE " QORVANE_TODAY,
    QORVANE_COST_OF_GOODS "WHERE date(i.created_at) = date('now')",
    "SELECT COALESCE(SUM(total_loss),0) FROM wastage WHERE status='write_off' AND date(created_at)=date('now')",
    "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE frequency='one_time' AND date(created_at)=date('now')",
};
constexpr Window week_window{
    "SELECT COALESCE(SUM(" QORVANE_INVOICE_SALES "),0) FROM invoices WHERE " QORVANE_WEEK,
    "SELECT COALESCE(SUM(courier_cost),0) FROM invoices WHERE " QORVANE_WEEK,
    "SELECT COUNT(*) FROM invoices WHERE " QORVANE_WEEK,
    QORVANE_COST_OF_GOODS "WHERE date(i.created_at) >= date('now', '-6 days')",
    "SELECT COALESCE(SUM(total_loss),0) FROM wastage WHERE status='write_off' AND date(created_at)>=date('now','-6 days')",
    "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE frequency='one_time' AND date(created_at)>=date('now','-6 days')",
};
// Compares year and month as text, so any day of the current calendar month counts, however many
// days have passed.
constexpr Window month_window{
    "SELECT COALESCE(SUM(" QORVANE_INVOICE_SALES "),0) FROM invoices WHERE " QORVANE_MONTH,
    "SELECT COALESCE(SUM(courier_cost),0) FROM invoices WHERE " QORVANE_MONTH,
    "SELECT COUNT(*) FROM invoices WHERE " QORVANE_MONTH,
    QORVANE_COST_OF_GOODS "WHERE strftime('%Y-%m', i.created_at) = strftime('%Y-%m', 'now')",
    "SELECT COALESCE(SUM(total_loss),0) FROM wastage WHERE status='write_off' AND "
    "strftime('%Y-%m',created_at)=strftime('%Y-%m','now')",
    "SELECT COALESCE(SUM(amount),0) FROM expenses WHERE frequency='one_time' AND "
    "strftime('%Y-%m',created_at)=strftime('%Y-%m','now')",
};

#undef QORVANE_TODAY
#undef QORVANE_WEEK
#undef QORVANE_MONTH
#undef QORVANE_COST_OF_GOODS

// Reads only the settings row with id 1; if it is missing, first_row fails and the defaults of
// LowStockSetting apply.
constexpr const char* low_stock_setting_sql =
    "SELECT low_stock_ui_enabled, low_stock_ui_threshold FROM shop_settings WHERE id = 1";
constexpr const char* product_count_sql = "SELECT COUNT(*) FROM products";

// Both product lists select the same columns, so read_product_fields reads the rows of either one.
#define QORVANE_DASHBOARD_PRODUCT_COLUMNS "SELECT " QORVANE_PRODUCT_FIELD_COLUMNS " FROM products p "

// Low means at or below the larger of the product's own level and the shop's;
// an expired product is gone from the shelf and never listed.
constexpr const char* low_stock_sql = QORVANE_DASHBOARD_PRODUCT_COLUMNS
    "WHERE p.stock_qty <= MAX(p.low_stock_alert, ?1) AND " QORVANE_PRODUCT_NOT_EXPIRED " ORDER BY p.stock_qty ASC";
// Near expiry: not expired yet and due within thirty days. A missing or
// unreadable expiry date has no date() and so is never near.
constexpr const char* near_expiry_sql = QORVANE_DASHBOARD_PRODUCT_COLUMNS
    "WHERE " QORVANE_PRODUCT_NOT_EXPIRED " AND date(p.expiry_date) <= date('now', '+30 days') "
    "AND p.stock_qty > 0 ORDER BY p.expiry_date ASC";

#undef QORVANE_DASHBOARD_PRODUCT_COLUMNS

// What one window's statements give: the first sales reading is required, the
// rest count as 0 when they fail.
struct WindowFigures {
    double sales = 0;
    double courier = 0;
    std::int64_t invoice_count = 0;
    // Sales less what the goods cost at the purchase price recorded on each sold line.
    double gross_profit = 0;
};

// A failed sales or count reading ends the whole dashboard with that error; a failed courier or
// cost-of-goods reading counts as 0. Example: sales 1000 and cost of goods 600 give a gross profit
// of 400.
ErrorOr<WindowFigures> window_figures(Connection& connection, const Window& window) {
    WindowFigures figures;
    figures.sales = TRY(real_of(connection, window.sales_sql));
    figures.courier = or_zero(real_of(connection, window.courier_sql));
    figures.invoice_count = TRY(integer_of(connection, window.count_sql));
    // The sales statement runs a second time for the profit; if only this run fails, the profit
    // becomes minus the cost of goods (cost 600 gives -600) while sales keeps the first reading.
    double sales_again = or_zero(real_of(connection, window.sales_sql));
    double cost_of_goods = or_zero(real_of(connection, window.cost_of_goods_sql));
    figures.gross_profit = sales_again - cost_of_goods;
    return figures;
}

struct LowStockSetting {
    bool enabled = true;
    // These are the values used when the settings row cannot be read.
    std::int64_t threshold = 3;
};

// The page's switch and level for the low-stock list; switched on at 3 when the
// settings row cannot be read.
LowStockSetting low_stock_setting(Connection& connection) {
    // The lambda runs at once, so any TRY failure inside it lands in read instead of leaving
    // low_stock_setting.
    auto read = [&]() -> ErrorOr<LowStockSetting> {
        auto statement = TRY(Statement::prepare(connection, low_stock_setting_sql));
        TRY(statement.first_row());
        auto enabled = TRY(statement.integer(0));
        auto threshold = TRY(statement.integer(1));
        return LowStockSetting{enabled != 0, threshold};
    }();
    return read.is_error() ? LowStockSetting{} : read.value();
}

}  // namespace

// Holds the database lock for every reading. Any reading taken with TRY ends the call with its
// error; the loss, expense and cost readings fall back to zero instead.
CommandResult<DashboardStats> get_dashboard_stats(DbState& db) {
    auto conn = TRY(db.lock());
    Connection& connection = *conn;
    auto today = TRY(window_figures(connection, today_window));
    auto week = TRY(window_figures(connection, week_window));
    auto month = TRY(window_figures(connection, month_window));

    // The shop's running cost counts as nothing when it cannot be read.
    auto read_cost = read_monthly_cost(connection);
    CostSummary cost = read_cost.is_error() ? CostSummary{} : read_cost.release_value();
    double today_write_off = or_zero(real_of(connection, today_window.write_off_sql));
    double today_one_time = or_zero(real_of(connection, today_window.one_time_sql));
    double week_write_off = or_zero(real_of(connection, week_window.write_off_sql));
    double week_one_time = or_zero(real_of(connection, week_window.one_time_sql));
    double month_write_off = or_zero(real_of(connection, month_window.write_off_sql));
    double month_one_time = or_zero(real_of(connection, month_window.one_time_sql));

    DashboardStats stats;
    stats.total_products = TRY(integer_of(connection, product_count_sql));
    auto setting = low_stock_setting(connection);
    // When the list is switched off, low_stock_products stays as DashboardStats sets it, and no
    // product query runs.
    if (setting.enabled) {
        auto statement = TRY(Statement::prepare(connection, low_stock_sql));
        // The shop's level fills ?1: a product whose own alert level is 5 and the shop's is 3 is
        // listed once its stock is 5 or less.
        statement.bind(1, setting.threshold);
        stats.low_stock_products = TRY(read_all_rows<Product>(statement, read_product_fields));
    }
    auto near_expiry = TRY(Statement::prepare(connection, near_expiry_sql));
    stats.near_expiry_products = TRY(read_all_rows<Product>(near_expiry, read_product_fields));

    double monthly_cost = cost.total_monthly_cost;
    double daily_cost = cost.daily_equivalent_cost;
    stats.daily_operating_cost = daily_cost;
    stats.today_sales_total = today.sales;
    stats.today_invoice_count = today.invoice_count;
    stats.today_gross_profit = today.gross_profit;
    // Today's net profit is gross profit less one day of running cost, today's one-time expenses
    // and today's write-offs: 400 - 50 - 20 - 30 = 300.
    stats.today_net_profit = today.gross_profit - daily_cost - today_one_time - today_write_off;
    stats.today_courier_collected = today.courier;
    stats.week_sales_total = week.sales;
    stats.week_invoice_count = week.invoice_count;
    stats.week_gross_profit = week.gross_profit;
    // The week carries seven days of running cost: a gross profit of 2000 with a daily cost of 50
    // gives 1650, before one-time expenses and write-offs are subtracted.
    stats.week_net_profit = -7.0 * daily_cost + week.gross_profit - week_one_time - week_write_off;
    stats.week_courier_collected = week.courier;
    stats.month_sales_total = month.sales;
    stats.month_invoice_count = month.invoice_count;
    stats.month_gross_profit = month.gross_profit;
    // The month carries the whole monthly cost, even early in the month, so the month's net profit
    // can be negative while the day's is positive.
    stats.month_net_profit = month.gross_profit - monthly_cost - month_one_time - month_write_off;
    stats.month_courier_collected = month.courier;
    return stats;
}

}  // namespace qorvane

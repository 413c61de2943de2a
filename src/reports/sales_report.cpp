// The sales report of a period.
#include "reports/reports.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "costs/costs.h"
#include "platform/unicode.h"
#include "reports/figures.h"

namespace qorvane {

namespace {

// --- reading statements --------------------------------------------------------

// The two texts of a report period, bound as ?1 and ?2 exactly as the page sent them.
struct Period {
    const std::string& start;
    const std::string& end;
};

ErrorOr<Statement> prepare_for_period(Connection& connection, std::string_view sql, const Period& period) {
    auto statement = TRY(Statement::prepare(connection, sql));
    statement.bind(1, period.start).bind(2, period.end);
    TRY(statement.bound());
    return statement;
}

ErrorOr<double> real_of(Connection& connection, std::string_view sql, const Period& period) {
    return first_real(TRY(prepare_for_period(connection, sql, period)));
}

ErrorOr<std::int64_t> integer_of(Connection& connection, std::string_view sql, const Period& period) {
    return first_integer(TRY(prepare_for_period(connection, sql, period)));
}

// Reads rows until the statement ends or fails; a row that read_row cannot read
// is left out. Used where a partial list is worth more than no report.
template <typename ReadRow>
void for_each_readable_row(Statement& statement, ReadRow read_row) {
    for (auto more = statement.step(); !more.is_error() && more.value(); more = statement.step())
        (void)read_row(statement);
}

// --- calendar dates ------------------------------------------------------------

// A date written exactly as "YYYY-MM-DD" that names a real calendar day; any
// other text (one-digit parts, a sign, the 30th of February) is no date.
std::optional<std::chrono::sys_days> read_calendar_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t at = from; at < from + length; ++at) {
            if (text[at] < '0' || text[at] > '9')
                return std::nullopt;
            value = value * 10 + (text[at] - '0');
        }
        return value;
    };
    auto year = number(0, 4);
    auto month = number(5, 2);
    auto day = number(8, 2);
    if (!year || !month || !day)
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                                     std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days{date};
}

// The days a period's operating cost is charged for: both ends included when
// both texts read as dates and the last is later, else one.
std::int64_t period_day_count(const std::string& start_date, const std::string& end_date) {
    auto first = read_calendar_date(platform::trim_white_space(start_date));
    auto last = read_calendar_date(platform::trim_white_space(end_date));
    if (!first || !last)
        return 1;
    std::int64_t days = (*last - *first).count();
    return days >= 1 ? days + 1 : 1;
}

// --- the sales report ----------------------------------------------------------

constexpr const char* period_sales_sql =
    "SELECT COALESCE(SUM(" QORVANE_INVOICE_SALES "),0) FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2";
constexpr const char* period_courier_sql =
    "SELECT COALESCE(SUM(courier_cost),0) FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2";
constexpr const char* period_invoice_count_sql =
    "SELECT COUNT(*) FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2";
constexpr const char* period_tax_sql =
    "SELECT COALESCE(SUM(tax_amount),0) FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2";
constexpr const char* period_discount_sql =
    "SELECT COALESCE(SUM(discount_amount),0) FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2";
// The statements that read the period's invoice lines. Without statistics
// SQLite always goes from the period's invoices to their lines through
// idx_invoice_items_invoice: right for a day or a month, but over most of the
// history those scattered lookups cost several times one pass over all lines
// with each line's invoice found by its key, which the unary + on the line's
// invoice_id asks for. Both give the same rows.
// A sum of quantities is rounded by the stock rule, so 100 sales of 0.1 kg read
// and rank as 10 kg sold instead of the binary sum's 9.99999999999998; money is
// summed as computed.
struct LineStatements {
    const char* cost_of_goods_sql;
    const char* days_sql;
    const char* top_products_sql;
};

#define QORVANE_PERIOD_LINES(invoice_of_line)                                                                    \
    "FROM invoice_items ii JOIN invoices i ON i.id = " invoice_of_line " WHERE date(i.created_at) BETWEEN ?1 AND ?2 "
#define QORVANE_LINE_STATEMENTS(invoice_of_line)                                                                 \
    LineStatements {                                                                                             \
        "SELECT COALESCE(SUM(" QORVANE_LINE_COST_OF_GOODS "), 0) " QORVANE_PERIOD_LINES(invoice_of_line),       \
            "SELECT d, COALESCE(sales, 0) as sales, COALESCE(cogs, 0) as cogs, COALESCE(inv_count, 0) as inv_count " \
            "FROM (SELECT date(created_at) as d, SUM(" QORVANE_INVOICE_SALES ") as sales, COUNT(*) as inv_count " \
            "FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2 GROUP BY d) s "                              \
            "LEFT JOIN (SELECT date(i.created_at) as d, SUM(" QORVANE_LINE_COST_OF_GOODS ") as cogs "           \
            QORVANE_PERIOD_LINES(invoice_of_line) "GROUP BY d) c USING (d) ORDER BY d ASC",                      \
            "SELECT ii.description, round_stock(SUM(ii.qty)) as total_qty, "                                     \
            "SUM(ii.qty * ii.unit_price) as total_revenue "                                                      \
            QORVANE_PERIOD_LINES(invoice_of_line) "GROUP BY ii.description ORDER BY total_qty DESC LIMIT 10"     \
    }

constexpr LineStatements lines_through_invoices = QORVANE_LINE_STATEMENTS("ii.invoice_id");
constexpr LineStatements lines_in_table_order = QORVANE_LINE_STATEMENTS("+ii.invoice_id");

#undef QORVANE_LINE_STATEMENTS
#undef QORVANE_PERIOD_LINES

constexpr const char* last_invoice_id_sql = "SELECT COALESCE(MAX(id), 0) FROM invoices";

// One pass over all lines wins once the period holds more than about a sixth
// of the invoices (the highest id stands in for their number, read from the key
// alone); when that cannot be read, the period's invoices lead.
LineStatements line_statements_for(Connection& connection, std::int64_t period_invoice_count) {
    auto last_id = integer_of(connection, last_invoice_id_sql);
    bool most_of_history = !last_id.is_error() && period_invoice_count * 6 > last_id.value();
    return most_of_history ? lines_in_table_order : lines_through_invoices;
}

constexpr const char* period_one_time_sql =
    "SELECT COALESCE(SUM(amount), 0) FROM expenses WHERE frequency = 'one_time' AND date(created_at) BETWEEN ?1 AND ?2";
constexpr const char* period_write_off_sql =
    "SELECT COALESCE(SUM(total_loss), 0) FROM wastage WHERE status = 'write_off' AND date(created_at) BETWEEN ?1 AND ?2";
constexpr const char* write_off_by_day_sql =
    "SELECT date(created_at) as d, COALESCE(SUM(total_loss), 0) FROM wastage "
    "WHERE status = 'write_off' AND date(created_at) BETWEEN ?1 AND ?2 GROUP BY d";
constexpr const char* one_time_by_day_sql =
    "SELECT date(created_at) as d, COALESCE(SUM(amount), 0) FROM expenses "
    "WHERE frequency = 'one_time' AND date(created_at) BETWEEN ?1 AND ?2 GROUP BY d";

// One day of the period on which invoices were saved.
struct DayRow {
    std::string day;
    double sales = 0;
    double cost_of_goods = 0;
    std::int64_t invoice_count = 0;
};

using AmountByDay = std::unordered_map<std::string, double>;

std::vector<DayRow> collect_sales_report_days(Statement& statement) {
    std::vector<DayRow> days;
    for_each_readable_row(statement, [&](const Statement& row) -> ErrorOr<void> {
        DayRow day;
        day.day = TRY(row.text(0));
        day.sales = TRY(row.real(1));
        day.cost_of_goods = TRY(row.real(2));
        day.invoice_count = TRY(row.integer(3));
        days.push_back(std::move(day));
        return {};
    });
    return days;
}

ErrorOr<AmountByDay> amounts_by_day(Connection& connection, std::string_view sql, const Period& period) {
    auto statement = TRY(prepare_for_period(connection, sql, period));
    AmountByDay amounts;
    for_each_readable_row(statement, [&](const Statement& row) -> ErrorOr<void> {
        auto day = TRY(row.text(0));
        amounts[std::move(day)] = TRY(row.real(1));
        return {};
    });
    return amounts;
}

double amount_on(const AmountByDay& amounts, const std::string& day) {
    auto found = amounts.find(day);
    return found == amounts.end() ? 0.0 : found->second;
}

std::vector<SalesReportDay> sales_report_days(const std::vector<DayRow>& rows, const AmountByDay& write_offs,
                                              const AmountByDay& one_time_expenses, double daily_operating_cost) {
    std::vector<SalesReportDay> days;
    days.reserve(rows.size());
    for (const auto& row : rows) {
        SalesReportDay day;
        day.date = row.day;
        day.sales_total = row.sales;
        day.cost_of_goods = row.cost_of_goods;
        day.gross_profit = row.sales - row.cost_of_goods;
        day.daily_operating_cost = daily_operating_cost + amount_on(one_time_expenses, row.day);
        day.daily_wastage_loss = amount_on(write_offs, row.day);
        day.net_profit = (day.gross_profit - day.daily_operating_cost) - day.daily_wastage_loss;
        day.invoice_count = row.invoice_count;
        days.push_back(std::move(day));
    }
    return days;
}

ErrorOr<std::vector<TopProduct>> top_products(Connection& connection, const char* sql, const Period& period) {
    auto statement = TRY(prepare_for_period(connection, sql, period));
    std::vector<TopProduct> products;
    while (TRY(statement.step())) {
        TopProduct product;
        product.name = TRY(statement.text(0));
        product.total_qty = TRY(statement.real(1));
        product.total_revenue = TRY(statement.real(2));
        products.push_back(std::move(product));
    }
    return products;
}

double percent_of_sales(double amount, double sales) { return sales > 0 ? amount / sales * 100 : 0; }

}  // namespace

CommandResult<SalesReport> get_sales_report(DbState& db, const std::string& start_date, const std::string& end_date) {
    auto conn = TRY(db.lock());
    Connection& connection = *conn;
    Period period{start_date, end_date};
    SalesReport report;
    report.start_date = start_date;
    report.end_date = end_date;

    report.total_sales = TRY(real_of(connection, period_sales_sql, period));
    report.total_courier_collected = or_zero(real_of(connection, period_courier_sql, period));
    report.total_invoices = TRY(integer_of(connection, period_invoice_count_sql, period));
    report.total_tax_collected = TRY(real_of(connection, period_tax_sql, period));
    report.total_discount_given = TRY(real_of(connection, period_discount_sql, period));
    auto lines = line_statements_for(connection, report.total_invoices);
    report.total_cost_of_goods = TRY(real_of(connection, lines.cost_of_goods_sql, period));
    if (report.total_invoices > 0)
        report.average_invoice_value = report.total_sales / static_cast<double>(report.total_invoices);

    auto day_statement = TRY(prepare_for_period(connection, lines.days_sql, period));
    auto day_rows = collect_sales_report_days(day_statement);

    report.top_products = TRY(top_products(connection, lines.top_products_sql, period));
    report.gross_profit = report.total_sales - report.total_cost_of_goods;
    report.gross_profit_margin = percent_of_sales(report.gross_profit, report.total_sales);

    auto monthly_cost = TRY(read_monthly_cost(connection));
    double one_time_expenses = TRY(real_of(connection, period_one_time_sql, period));
    double daily_operating_cost = monthly_cost.daily_equivalent_cost;
    auto day_count = static_cast<double>(period_day_count(start_date, end_date));
    report.estimated_operating_cost = one_time_expenses + daily_operating_cost * day_count;

    report.wastage_loss_in_period = or_zero(real_of(connection, period_write_off_sql, period));
    auto write_offs = TRY(amounts_by_day(connection, write_off_by_day_sql, period));
    auto one_time_by_day = TRY(amounts_by_day(connection, one_time_by_day_sql, period));
    report.daily_breakdown = sales_report_days(day_rows, write_offs, one_time_by_day, daily_operating_cost);

    report.estimated_net_profit =
        (report.gross_profit - report.estimated_operating_cost) - report.wastage_loss_in_period;
    report.profit_margin_percent = percent_of_sales(report.estimated_net_profit, report.total_sales);
    return report;
}

}  // namespace qorvane

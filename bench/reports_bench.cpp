// The sales report and the dashboard against the same statements run straight
// on SQLite, on the benchmark shop (250,000 invoices of 5 lines over 2025) with a
// year of expenses and wastage entries and a month of sales up to today added.
//
// Commands go through the dispatch (a logged-in session, JSON in and out), as the
// page calls them; the raw side prepares, binds, steps and reads every statement
// in the command's order, with nothing around them.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "shop_db.h"

using namespace qorvane;
using namespace shop_bench;

namespace {

// Adds the costs and wastage of 2025 and 30 days of recent sales to a copy of the shop.
void add_costs_and_recent_sales(const fs::path& file) {
    // Everything runs in one transaction with syncing off and an in-memory journal for speed; the
    // COMMIT at the end puts the journal mode back to DELETE before the file is used.
    Raw raw(file);
    raw.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN");
    // Recurring costs that the report folds into monthly figures: two monthly expenses and one
    // daily expense, all created before 2025.
    raw.exec("INSERT INTO expenses (name, amount, frequency, created_at) VALUES ('Rent', 30000, 'monthly', "
             "'2024-12-01 09:00:00'), ('Power', 4000, 'monthly', '2024-12-01 09:00:00'), ('Tea', 150, 'daily', "
             "'2024-12-01 09:00:00')");
    // Twenty employees: when index % 4 is 0 (0, 4, 8, 12, 16) a daily-paid helper, otherwise
    // monthly staff, giving 5 helpers and 15 staff.
    for (int index = 0; index < 20; ++index)
        raw.exec(index % 4 ? "INSERT INTO employees (name, salary, salary_frequency) VALUES ('Staff', 15000, 'monthly')"
                           : "INSERT INTO employees (name, salary, salary_frequency) VALUES ('Helper', 500, 'daily')");
    // Each insert is prepared once, then reset and rebound for every row.
    sqlite3_stmt* expense =
        raw.prepare("INSERT INTO expenses (name, amount, frequency, created_at) VALUES ('Repair', ?1, 'one_time', ?2)");
    sqlite3_stmt* wastage = raw.prepare(
        "INSERT INTO wastage (product_id, product_name, qty, purchase_price_each, total_loss, status, created_at) "
        "VALUES (?1, 'Wasted', 1, ?2, ?2, ?3, ?4)");
    // Wastage entry n takes statuses[n], so of the five entries each day two are write_off, the
    // only status the report and dashboard sum.
    const char* statuses[] = {"write_off", "pending_return", "write_off", "credit_note", "replaced"};
    // Day -30 to 0 are the recent days, counted back from the database's today.
    auto add_day = [&](const std::string& day, int seed) {
        // Three one-time expenses per day at 10:00, 11:00 and 12:00, costing 100 + seed % 50 +
        // entry; seed 60 with entry 2 gives 112.
        for (int entry = 0; entry < 3; ++entry) {
            sqlite3_reset(expense);
            sqlite3_bind_double(expense, 1, 100 + seed % 50 + entry);
            sqlite3_bind_text(expense, 2, (day + " 1" + std::to_string(entry) + ":00:00").c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(expense), raw.handle, "expense");
        }
        // Five wastage rows per day at 00:30 to 04:30; ?2 fills both the unit price and
        // total_loss, so each loss is 10 + entry, and the product id wraps over shop_products.
        for (int entry = 0; entry < 5; ++entry) {
            sqlite3_reset(wastage);
            sqlite3_bind_int64(wastage, 1, 1 + (seed * 5 + entry) % shop_products);
            sqlite3_bind_double(wastage, 2, 10 + entry);
            sqlite3_bind_text(wastage, 3, statuses[entry], -1, SQLITE_STATIC);
            sqlite3_bind_text(wastage, 4, (day + " 0" + std::to_string(entry) + ":30:00").c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(wastage), raw.handle, "wastage");
        }
    };
    // SQLite date arithmetic yields each day of 2025: offset 31 becomes '31 days' and gives
    // 2025-02-01; offsets 0 to 364 cover the whole year.
    sqlite3_stmt* day_of = raw.prepare("SELECT date('2025-01-01', ?1 || ' days')");
    for (int day = 0; day < 365; ++day) {
        sqlite3_reset(day_of);
        sqlite3_bind_int(day_of, 1, day);
        check(sqlite3_step(day_of), raw.handle, "day");
        // The column text is copied into add_day's string argument, which outlives the next reset
        // of day_of.
        add_day(reinterpret_cast<const char*>(sqlite3_column_text(day_of, 0)), day);
    }
    sqlite3_finalize(day_of);
    // Recent days are counted from SQLite's date('now'), the same clock the dashboard's today,
    // week and month windows use.
    sqlite3_stmt* recent_day = raw.prepare("SELECT date('now', ?1 || ' days')");
    sqlite3_stmt* invoice = raw.prepare(
        "INSERT INTO invoices (invoice_number, date, grand_total, tax_amount, courier_cost, created_at) "
        "VALUES ('INV-NOW', ?1, 560, 25, 35, ?1 || ' 12:00:00')");
    sqlite3_stmt* item = raw.prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, description, unit, qty, unit_price, purchase_price_at_sale) "
        "VALUES (?1, ?2, ?3, 'pcs', ?4, 20, 12)");
    // back runs from 0 to 30, so 31 days including today, each with 50 invoices of grand total 560
    // and courier cost 35, stamped at 12:00.
    for (int back = 0; back <= 30; ++back) {
        sqlite3_reset(recent_day);
        sqlite3_bind_int(recent_day, 1, -back);
        check(sqlite3_step(recent_day), raw.handle, "recent day");
        std::string day = reinterpret_cast<const char*>(sqlite3_column_text(recent_day, 0));
        add_day(day, back);
        for (int count = 0; count < 50; ++count) {
            sqlite3_reset(invoice);
            sqlite3_bind_text(invoice, 1, day.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(invoice), raw.handle, "invoice");
            auto invoice_id = sqlite3_last_insert_rowid(raw.handle);
            for (int line = 0; line < lines_per_invoice; ++line) {
                int product_id = 1 + (back * 997 + count * 31 + line) % shop_products;
                sqlite3_reset(item);
                sqlite3_bind_int64(item, 1, invoice_id);
                sqlite3_bind_int64(item, 2, product_id);
                sqlite3_bind_text(item, 3, product_name(product_id).c_str(), -1, SQLITE_TRANSIENT);
                // Quantity is 1 + line; unit price 20 and cost 12 are fixed in the statement.
                sqlite3_bind_double(item, 4, 1 + line);
                check(sqlite3_step(item), raw.handle, "line");
            }
        }
    }
    for (auto* statement : {expense, wastage, recent_day, invoice, item})
        sqlite3_finalize(statement);
    raw.exec("COMMIT; PRAGMA journal_mode = DELETE");
}

// Built anew each run, since its recent sales follow today's date.
fs::path reports_shop_file() {
    // Any copy left by an earlier run is removed first, since copy_file by default fails when the
    // target exists.
    auto file = cache_dir() / "shop-reports.sqlite";
    fs::remove(file);
    fs::copy_file(shop_file(), file);
    add_costs_and_recent_sales(file);
    return file;
}

Program& reports_program() {
    // A function-local static, so the shop is built and the program started on first use, then
    // shared by every benchmark in the process.
    static Program program(reports_shop_file(), "reports");
    return program;
}

// --- the statements of each command, in its order --------------------------

// A statement of a command: whether it takes the period as ?1 and ?2, or the
// low-stock threshold as ?1.
enum class Binds { nothing, period, threshold };
// Pairs the SQL text with the kind of parameters run_raw binds to it.
struct RawStatement {
    const char* sql;
    Binds binds;
};

// Periods filter on the date of created_at, not on the invoice's date column; BETWEEN includes
// both ends.
#define PERIOD_INVOICES "FROM invoices WHERE date(created_at) BETWEEN ?1 AND ?2"
// INVOICE_OF_LINE is expanded only where this macro is used, so the definitions further down
// choose how lines join their invoices.
#define PERIOD_LINES "FROM invoice_items ii JOIN invoices i ON i.id = " INVOICE_OF_LINE " WHERE date(i.created_at) BETWEEN ?1 AND ?2"

// Fifteen statements: period totals, the highest invoice id, cost of goods sold, a per-day series,
// the top ten descriptions by quantity, recurring costs and salaries scaled to a month (daily ×
// 30), then one-time expenses and write-off wastage as totals and per day.
#define SALES_REPORT_STATEMENTS \
    {"SELECT COALESCE(SUM(grand_total - courier_cost),0) " PERIOD_INVOICES, Binds::period}, \
    {"SELECT COALESCE(SUM(courier_cost),0) " PERIOD_INVOICES, Binds::period}, \
    {"SELECT COUNT(*) " PERIOD_INVOICES, Binds::period}, \
    {"SELECT COALESCE(SUM(tax_amount),0) " PERIOD_INVOICES, Binds::period}, \
    {"SELECT COALESCE(SUM(discount_amount),0) " PERIOD_INVOICES, Binds::period}, \
    {"SELECT COALESCE(MAX(id), 0) FROM invoices", Binds::nothing}, \
    {"SELECT COALESCE(SUM(ii.purchase_price_at_sale * ii.qty), 0) " PERIOD_LINES, Binds::period}, \
    {"SELECT d, COALESCE(sales, 0) as sales, COALESCE(cogs, 0) as cogs, COALESCE(inv_count, 0) as inv_count " \
     "FROM (SELECT date(created_at) as d, SUM(grand_total - courier_cost) as sales, COUNT(*) as inv_count " PERIOD_INVOICES \
     " GROUP BY d) s LEFT JOIN (SELECT date(i.created_at) as d, SUM(ii.purchase_price_at_sale * ii.qty) as cogs " PERIOD_LINES \
     " GROUP BY d) c USING (d) ORDER BY d ASC", \
     Binds::period}, \
    {"SELECT ii.description, SUM(ii.qty) as total_qty, SUM(ii.qty * ii.unit_price) as total_revenue " PERIOD_LINES \
     " GROUP BY ii.description ORDER BY total_qty DESC LIMIT 10", \
     Binds::period}, \
    {"SELECT COALESCE(SUM(CASE frequency WHEN 'daily' THEN amount * 30 WHEN 'monthly' THEN amount ELSE 0 END), 0) " \
     "FROM expenses WHERE frequency IN ('daily', 'monthly')", \
     Binds::nothing}, \
    {"SELECT COALESCE(SUM(CASE salary_frequency WHEN 'daily' THEN salary * 30 WHEN 'monthly' THEN salary ELSE 0 END), " \
     "0) FROM employees WHERE active = 1", \
     Binds::nothing}, \
    {"SELECT COALESCE(SUM(amount), 0) FROM expenses WHERE frequency = 'one_time' AND date(created_at) BETWEEN ?1 AND ?2", \
     Binds::period}, \
    {"SELECT COALESCE(SUM(total_loss), 0) FROM wastage WHERE status = 'write_off' AND date(created_at) BETWEEN ?1 AND ?2", \
     Binds::period}, \
    {"SELECT date(created_at) as d, COALESCE(SUM(total_loss), 0) FROM wastage WHERE status = 'write_off' AND " \
     "date(created_at) BETWEEN ?1 AND ?2 GROUP BY d", \
     Binds::period}, \
    {"SELECT date(created_at) as d, COALESCE(SUM(amount), 0) FROM expenses WHERE frequency = 'one_time' AND " \
     "date(created_at) BETWEEN ?1 AND ?2 GROUP BY d", \
     Binds::period},

// The command reads a period's lines through its invoices, or all lines in
// table order when the period holds most invoices (the year here).
#define INVOICE_OF_LINE "ii.invoice_id"
// Plain ii.invoice_id lets SQLite join through an index on that column, reaching only the period's
// lines.
const std::vector<RawStatement> sales_report_statements = {SALES_REPORT_STATEMENTS};
#undef INVOICE_OF_LINE
// The unary plus keeps SQLite from using an index on ii.invoice_id, so lines are read by scanning
// the table.
#define INVOICE_OF_LINE "+ii.invoice_id"
const std::vector<RawStatement> year_report_statements = {SALES_REPORT_STATEMENTS};
#undef INVOICE_OF_LINE

// Window conditions for the dashboard; date('now') is taken by SQLite in UTC.
#define TODAY "date(created_at) = date('now')"
#define WEEK "date(created_at) >= date('now', '-6 days')"
#define MONTH "strftime('%Y-%m', created_at) = strftime('%Y-%m', 'now')"
#define LINES "SELECT COALESCE(SUM(ii.purchase_price_at_sale * ii.qty), 0) FROM invoice_items ii JOIN invoices i ON i.id = ii.invoice_id "
// Five statements per window; the first and fourth are the same text, run twice as listed.
#define WINDOW(condition, line_condition)                                                    \
    {"SELECT COALESCE(SUM(grand_total - courier_cost),0) FROM invoices WHERE " condition, Binds::nothing}, \
        {"SELECT COALESCE(SUM(courier_cost),0) FROM invoices WHERE " condition, Binds::nothing},           \
        {"SELECT COUNT(*) FROM invoices WHERE " condition, Binds::nothing},                                \
        {"SELECT COALESCE(SUM(grand_total - courier_cost),0) FROM invoices WHERE " condition, Binds::nothing}, \
        {LINES "WHERE " line_condition, Binds::nothing}
#define PRODUCTS \
    "SELECT id, name, unit, purchase_price, sale_price, stock_qty, low_stock_alert, category, expiry_date, created_at FROM products "

// Twenty-six statements: three windows of five, one combined monthly cost, six wastage and
// one-time expense totals, the product count, the low-stock settings, then the low-stock and
// soon-expiring product lists.
const std::vector<RawStatement> dashboard_statements = {
    WINDOW(TODAY, "date(i.created_at) = date('now')"),
    WINDOW(WEEK, "date(i.created_at) >= date('now', '-6 days')"),
    WINDOW(MONTH, "strftime('%Y-%m', i.created_at) = strftime('%Y-%m', 'now')"),
    {"SELECT COALESCE((SELECT COALESCE(SUM(CASE frequency WHEN 'daily' THEN amount*30 WHEN 'monthly' THEN amount ELSE 0 "
     "END), 0) FROM expenses WHERE frequency IN ('daily','monthly')) + (SELECT COALESCE(SUM(CASE salary_frequency WHEN "
     "'daily' THEN salary*30 WHEN 'monthly' THEN salary ELSE 0 END), 0) FROM employees WHERE active=1), 0)",
     Binds::nothing},
    {"SELECT COALESCE(SUM(total_loss),0) FROM wastage WHERE status='write_off' AND date(created_at)=date('now')", Binds::nothing},
    {"SELECT COALESCE(SUM(amount),0) FROM expenses WHERE frequency='one_time' AND date(created_at)=date('now')", Binds::nothing},
    {"SELECT COALESCE(SUM(total_loss),0) FROM wastage WHERE status='write_off' AND date(created_at)>=date('now','-6 days')",
     Binds::nothing},
    {"SELECT COALESCE(SUM(amount),0) FROM expenses WHERE frequency='one_time' AND date(created_at)>=date('now','-6 days')",
     Binds::nothing},
    {"SELECT COALESCE(SUM(total_loss),0) FROM wastage WHERE status='write_off' AND "
     "strftime('%Y-%m',created_at)=strftime('%Y-%m','now')",
     Binds::nothing},
    {"SELECT COALESCE(SUM(amount),0) FROM expenses WHERE frequency='one_time' AND "
     "strftime('%Y-%m',created_at)=strftime('%Y-%m','now')",
     Binds::nothing},
    {"SELECT COUNT(*) FROM products", Binds::nothing},
    {"SELECT low_stock_ui_enabled, low_stock_ui_threshold FROM shop_settings WHERE id = 1", Binds::nothing},
    {PRODUCTS "WHERE stock_qty <= MAX(low_stock_alert, ?1) AND (expiry_date IS NULL OR expiry_date = '' OR "
              "date(expiry_date) >= date('now')) ORDER BY stock_qty ASC",
     Binds::threshold},
    {PRODUCTS "WHERE expiry_date IS NOT NULL AND expiry_date != '' AND date(expiry_date) >= date('now') AND "
              "date(expiry_date) <= date('now', '+30 days') AND stock_qty > 0 ORDER BY expiry_date ASC",
     Binds::nothing},
};

// Runs one statement to its end, reading every column of every row by its type
// as the command's readers do; answers the rows' total size to keep it all alive.
std::size_t run_raw(Raw& raw, const RawStatement& statement, const std::string& start, const std::string& end) {
    // Preparation and finalizing happen on every call, so they count in each raw run.
    sqlite3_stmt* handle = raw.prepare(statement.sql);
    if (statement.binds == Binds::period) {
        // Lengths are passed explicitly, and SQLITE_TRANSIENT makes SQLite take its own copy of
        // each string.
        sqlite3_bind_text(handle, 1, start.c_str(), static_cast<int>(start.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(handle, 2, end.c_str(), static_cast<int>(end.size()), SQLITE_TRANSIENT);
    } else if (statement.binds == Binds::threshold) {
        // The low-stock threshold is fixed at 3; with each product's alert of 5, MAX(5, 3) makes
        // the list hold products with stock of 5 or less.
        sqlite3_bind_int64(handle, 1, 3);
    }
    std::size_t size = 0;
    int code;
    // Each value is read through its type's accessor: integers add their low bit, floats add 1
    // when positive and text adds its length, so every read feeds the result.
    while ((code = sqlite3_step(handle)) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(handle); ++column) {
            switch (sqlite3_column_type(handle, column)) {
            case SQLITE_INTEGER: size += static_cast<std::size_t>(sqlite3_column_int64(handle, column) & 1); break;
            case SQLITE_FLOAT: size += sqlite3_column_double(handle, column) > 0; break;
            case SQLITE_TEXT: size += std::string(reinterpret_cast<const char*>(sqlite3_column_text(handle, column))).size(); break;
            default: break;
            }
        }
    }
    // After the loop code is no longer SQLITE_ROW; anything but SQLITE_DONE throws, labelled with
    // the SQL text.
    check(code, raw.handle, statement.sql);
    sqlite3_finalize(handle);
    return size;
}

// Start and end are inclusive dates; the day period has start equal to end.
struct Period {
    const char* start;
    const char* end;
};
constexpr Period year{"2025-01-01", "2025-12-31"};
constexpr Period month{"2025-06-01", "2025-06-30"};
constexpr Period day{"2025-06-15", "2025-06-15"};

void sales_report_command(benchmark::State& state, Period period) {
    auto& program = reports_program();
    // When the admin account could not be created, the run is marked skipped with this message.
    if (!program.through_dispatch)
        state.SkipWithError("no logged-in session");
    // Builds the arguments, e.g. {"startDate":"2025-06-01","endDate":"2025-06-30"} for the month.
    std::string args = std::string(R"({"startDate":")") + period.start + R"(","endDate":")" + period.end + "\"}";
    for (auto _ : state) {
        auto answer = run_command(*program.app, "get_sales_report", args);
        if (!answer.ok)
            state.SkipWithError(answer.error.c_str());
        benchmark::DoNotOptimize(answer.value_json.size());
    }
}

void sales_report_raw(benchmark::State& state, Period period, const std::vector<RawStatement>& statements) {
    // A separate connection on the program's working copy, the same file the command reads.
    Raw raw(reports_program().database());
    for (auto _ : state)
        for (const auto& statement : statements)
            benchmark::DoNotOptimize(run_raw(raw, statement, period.start, period.end));
}

void BM_sales_report_year_command(benchmark::State& state) { sales_report_command(state, year); }
// Only the year runs the scan form of the statements; month and day join lines through the index.
void BM_sales_report_year_raw(benchmark::State& state) { sales_report_raw(state, year, year_report_statements); }
void BM_sales_report_month_command(benchmark::State& state) { sales_report_command(state, month); }
void BM_sales_report_month_raw(benchmark::State& state) { sales_report_raw(state, month, sales_report_statements); }
void BM_sales_report_day_command(benchmark::State& state) { sales_report_command(state, day); }
void BM_sales_report_day_raw(benchmark::State& state) { sales_report_raw(state, day, sales_report_statements); }

void BM_dashboard_command(benchmark::State& state) {
    auto& program = reports_program();
    for (auto _ : state) {
        auto answer = run_command(*program.app, "get_dashboard_stats", "{}");
        if (!answer.ok)
            state.SkipWithError(answer.error.c_str());
        benchmark::DoNotOptimize(answer.value_json.size());
    }
}

void BM_dashboard_raw(benchmark::State& state) {
    Raw raw(reports_program().database());
    for (auto _ : state)
        for (const auto& statement : dashboard_statements)
            benchmark::DoNotOptimize(run_raw(raw, statement, "", ""));
}

// Each statement of both commands alone, to find the slowest of each.
void BM_statement(benchmark::State& state, const std::vector<RawStatement>* statements, Period period) {
    Raw raw(reports_program().database());
    // The benchmark argument picks a single statement by its index in the list.
    const auto& statement = (*statements)[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state)
        benchmark::DoNotOptimize(run_raw(raw, statement, period.start, period.end));
}

}  // namespace

// Iteration counts are fixed, so each report runs a set number of times instead of however many
// the library would choose.
BENCHMARK(BM_sales_report_year_command)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sales_report_year_raw)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sales_report_month_command)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sales_report_month_raw)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sales_report_day_command)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sales_report_day_raw)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dashboard_command)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dashboard_raw)->Iterations(10)->Unit(benchmark::kMillisecond);
// Indices 0 to 14 cover the fifteen statements of the year report.
BENCHMARK_CAPTURE(BM_statement, sales_report_year, &year_report_statements, year)
    ->DenseRange(0, 14)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// Indices 0 to 25 cover the dashboard's twenty-six statements; the day period passed here is never
// bound.
BENCHMARK_CAPTURE(BM_statement, dashboard, &dashboard_statements, day)
    ->DenseRange(0, 25)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

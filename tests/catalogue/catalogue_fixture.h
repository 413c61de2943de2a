#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app.h"
#include "records/json.h"
#include "records/product.h"
#include "support/test_env.h"

namespace qorvane::testing {

// The `name` of every record, in the list's order.
template <typename Record>
std::vector<std::string> names_of(const std::vector<Record>& records) {
    std::vector<std::string> names;
    for (const auto& record : records)
        names.push_back(record.name);
    return names;
}

// A listing's JSON answer read back into its records, field by field as the
// page gets them; a failed listing or a text that does not read fails the test.
template <typename Record>
std::vector<Record> records_in(const ErrorOr<json::JsonText>& listed) {
    if (listed.is_error())
        throw std::runtime_error("listing failed: " + listed.error().text);
    auto records = json::read_text<std::vector<Record>>(listed.value().text);
    if (records.is_error())
        throw std::runtime_error("listing does not read back: " + records.error().text);
    return records.release_value();
}

// A started program in its own folders, with short ways to arrange and inspect
// rows in its real database.
class CatalogueTest : public ::testing::Test {
protected:
    TestEnv env;
    std::unique_ptr<App> app = env.start();

    const AppHandle& handle() { return app->handle; }
    DbState& db() { return app->db; }

    void sql(const std::string& script) {
        auto conn = app->db.lock().release_value();
        auto done = conn->execute_script(script);
        if (done.is_error())
            throw std::runtime_error(done.error().text + " in " + script);
    }

    // The first column of the first row, read as its stored type.
    std::int64_t integer(const std::string& query) { return read<std::int64_t>(query); }
    double real(const std::string& query) { return read<double>(query); }
    std::string text(const std::string& query) { return read<std::string>(query); }
    bool is_null(const std::string& query) {
        auto conn = app->db.lock().release_value();
        auto statement = Statement::prepare(*conn, query).release_value();
        if (statement.first_row().is_error())
            throw std::runtime_error("no row: " + query);
        return sqlite3_column_type(statement.raw(), 0) == SQLITE_NULL;
    }

    // A UTC date relative to the database's today, as the expiry rule sees it.
    std::string utc_date(int days_from_today) {
        return text("SELECT date('now', '" + std::to_string(days_from_today) + " days')");
    }

    static Product product(std::string name, double stock = 10, std::optional<std::string> expiry = std::nullopt) {
        Product product;
        product.name = std::move(name);
        product.unit = "pcs";
        product.purchase_price = 4;
        product.sale_price = 6;
        product.stock_qty = stock;
        product.low_stock_alert = 5;
        product.expiry_date = std::move(expiry);
        return product;
    }

    // Stores a product straight into the table (bypassing the command under test).
    std::int64_t insert(const Product& item) {
        auto conn = app->db.lock().release_value();
        auto statement = Statement::prepare(*conn,
                                            "INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, "
                                            "low_stock_alert, category, expiry_date, vendor_id) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                             .release_value();
        statement.bind(1, item.name).bind(2, item.unit).bind(3, item.purchase_price).bind(4, item.sale_price);
        statement.bind(5, item.stock_qty).bind(6, item.low_stock_alert).bind(7, item.category);
        statement.bind(8, item.expiry_date).bind(9, item.vendor_id);
        if (statement.run().is_error())
            throw std::runtime_error("insert failed");
        return conn->last_insert_rowid();
    }

    // Makes every later taker of the database lock get the poisoned-lock text,
    // as after a command that failed by an exception while holding it.
    void poison_database_lock() { poison(app->db); }

    // Makes the database's date() fail, to show what a failing query does.
    void break_date_function() {
        auto conn = app->db.lock().release_value();
        sqlite3_create_function_v2(
            conn->raw(), "date", -1, SQLITE_UTF8, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_error(context, "date is broken", -1); },
            nullptr, nullptr, nullptr);
    }

private:
    template <typename T>
    T read(const std::string& query) {
        auto conn = app->db.lock().release_value();
        auto statement = Statement::prepare(*conn, query).release_value();
        if (statement.first_row().is_error())
            throw std::runtime_error("no row: " + query);
        if constexpr (std::is_same_v<T, std::int64_t>)
            return statement.integer(0).value();
        else if constexpr (std::is_same_v<T, double>)
            return statement.real(0).value();
        else
            return statement.text(0).value();
    }
};

}  // namespace qorvane::testing

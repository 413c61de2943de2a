#include "core/schema.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/stock.h"
#include "records/product.h"
#include "records/shop_settings.h"

namespace qorvane {

namespace {

constexpr const char* schema_script = R"SQL(
CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    unit TEXT NOT NULL DEFAULT 'pcs',
    purchase_price REAL NOT NULL DEFAULT 0,
    sale_price REAL NOT NULL DEFAULT 0,
    stock_qty REAL NOT NULL DEFAULT 0,
    low_stock_alert REAL NOT NULL DEFAULT 5,
    category TEXT,
    expiry_date TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_number TEXT NOT NULL,
    date TEXT NOT NULL,
    from_name TEXT,
    from_address TEXT,
    from_contact TEXT,
    to_name TEXT,
    to_address TEXT,
    to_contact TEXT,
    tax_rate REAL DEFAULT 0,
    discount_raw TEXT,
    notes TEXT,
    subtotal REAL DEFAULT 0,
    tax_amount REAL DEFAULT 0,
    discount_amount REAL DEFAULT 0,
    grand_total REAL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS invoice_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    product_id INTEGER,
    description TEXT NOT NULL,
    unit TEXT,
    qty REAL NOT NULL DEFAULT 0,
    unit_price REAL NOT NULL DEFAULT 0,
    purchase_price_at_sale REAL NOT NULL DEFAULT 0,
    FOREIGN KEY (invoice_id) REFERENCES invoices(id)
);
CREATE TABLE IF NOT EXISTS shop_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    shop_name TEXT NOT NULL DEFAULT '',
    shop_address TEXT NOT NULL DEFAULT '',
    shop_phone TEXT NOT NULL DEFAULT '',
    shop_email TEXT NOT NULL DEFAULT '',
    gmail_user TEXT NOT NULL DEFAULT '',
    gmail_app_password TEXT NOT NULL DEFAULT ''
);
INSERT OR IGNORE INTO shop_settings (id, shop_name, shop_address, shop_phone, shop_email)
    VALUES (1, '', '', '', '');
CREATE TABLE IF NOT EXISTS expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'Other',
    amount REAL NOT NULL DEFAULT 0,
    frequency TEXT NOT NULL DEFAULT 'monthly',
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    designation TEXT NOT NULL DEFAULT '',
    salary REAL NOT NULL DEFAULT 0,
    salary_frequency TEXT NOT NULL DEFAULT 'monthly',
    phone TEXT,
    joining_date TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS wastage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id INTEGER NOT NULL,
    product_name TEXT NOT NULL,
    qty REAL NOT NULL DEFAULT 0,
    purchase_price_each REAL NOT NULL DEFAULT 0,
    total_loss REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'write_off',
    notes TEXT,
    supplier_name TEXT,
    credit_amount REAL NOT NULL DEFAULT 0,
    resolved_at TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (product_id) REFERENCES products(id)
);
CREATE TABLE IF NOT EXISTS vendors (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    company TEXT NOT NULL DEFAULT '',
    phone TEXT,
    email TEXT,
    address TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    password_salt TEXT NOT NULL,
    role TEXT NOT NULL DEFAULT 'cashier',
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_products_name ON products(name);
CREATE INDEX IF NOT EXISTS idx_invoices_date ON invoices(date);
CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice ON invoice_items(invoice_id);
)SQL";

// The reports select invoices by the UTC day or month they were saved; these
// indexes hold those with the amounts summed, so a day's or a month's figures
// read no other invoice. They name migrated columns, so they come after the
// migrations; an existing file gets them at its next start.
constexpr const char* report_indexes_script = R"SQL(
CREATE INDEX IF NOT EXISTS idx_invoices_created_day
    ON invoices(date(created_at), created_at, grand_total, courier_cost, tax_amount, discount_amount);
CREATE INDEX IF NOT EXISTS idx_invoices_created_month
    ON invoices(strftime('%Y-%m', created_at), created_at, grand_total, courier_cost);
)SQL";

// Negative stock becomes 0, and a stock that earlier versions left a hair off
// its decimal value (0.09999999999999998, 1.3877787807814457e-16 after selling
// out) is brought to the stock rule, so it shows and sells out as meant.
constexpr const char* stock_repair_sql =
    "UPDATE products SET stock_qty = MAX(0, round_stock(stock_qty)) "
    "WHERE stock_qty < 0 OR (typeof(stock_qty) = 'real' AND stock_qty <> round_stock(stock_qty))";

struct Migration {
    const char* table;
    const char* column;
    std::string declaration;
};

std::string integer_column(std::int64_t default_value) {
    return "INTEGER NOT NULL DEFAULT " + std::to_string(default_value);
}

// The defaults are fixed texts without quotes (records/shop_settings.h).
std::string text_column(std::string_view default_value) {
    return "TEXT NOT NULL DEFAULT '" + std::string(default_value) + "'";
}

// In the order the columns were introduced; a fresh database gets them too, so
// every database ends with the same column order.
const Migration migrations[] = {
    {"invoice_items", "purchase_price_at_sale", "REAL NOT NULL DEFAULT 0"},
    {"shop_settings", "gmail_user", "TEXT NOT NULL DEFAULT ''"},
    {"shop_settings", "gmail_app_password", "TEXT NOT NULL DEFAULT ''"},
    {"shop_settings", "currency", text_column(settings_defaults::currency)},
    {"shop_settings", "gdrive_backup_folder", "TEXT NOT NULL DEFAULT ''"},
    {"shop_settings", "daily_report_time_1", text_column(settings_defaults::daily_report_time)},
    {"shop_settings", "daily_report_time_2", "TEXT NOT NULL DEFAULT ''"},
    {"shop_settings", "drive_report_time_1", "TEXT NOT NULL DEFAULT ''"},
    {"shop_settings", "drive_report_time_2", "TEXT NOT NULL DEFAULT ''"},
    {"shop_settings", "monthly_report_day", integer_column(settings_defaults::monthly_report_day)},
    {"shop_settings", "monthly_report_time", text_column(settings_defaults::monthly_report_time)},
    {"invoices", "courier_cost", "REAL NOT NULL DEFAULT 0"},
    {"products", "last_stock_alert_threshold", integer_column(no_alert_sent_marker)},
    {"products", "vendor_id", "INTEGER"},
    {"vendors", "min_purchase_amount", "REAL NOT NULL DEFAULT 0"},
    {"shop_settings", "max_backups", integer_column(settings_defaults::max_backups)},
    {"shop_settings", "daily_email_enabled", integer_column(settings_defaults::daily_email_enabled)},
    {"shop_settings", "low_stock_email_enabled", integer_column(settings_defaults::low_stock_email_enabled)},
    {"shop_settings", "low_stock_email_thresholds", text_column(settings_defaults::low_stock_email_thresholds)},
    {"shop_settings", "low_stock_ui_enabled", integer_column(settings_defaults::low_stock_ui_enabled)},
    {"shop_settings", "low_stock_ui_threshold", integer_column(settings_defaults::low_stock_ui_threshold)},
    {"shop_settings", "vendor_auto_order_enabled", integer_column(settings_defaults::vendor_auto_order_enabled)},
    {"shop_settings", "vendor_auto_order_threshold", integer_column(settings_defaults::vendor_auto_order_threshold)},
    {"products", "last_vendor_order_threshold", integer_column(no_alert_sent_marker)},
};

ErrorOr<bool> has_column(Connection& connection, std::string_view table, std::string_view column) {
    auto statement = TRY(Statement::prepare(connection, "SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name=?2"));
    statement.bind(1, table).bind(2, column);
    TRY(statement.first_row());
    return TRY(statement.integer(0)) > 0;
}

// A step that may fail without stopping the start; its failure is still told
// to whoever started the program.
void report_step_failure(const std::string& step, const ErrorOr<void>& result) {
    if (result.is_error())
        std::cerr << "database start-up: " << step << " failed: " << result.error().text << std::endl;
}

// Every table of the current layout with its columns, in order, as a fresh
// database gets them: the layout has one home, the script and the migrations.
ErrorOr<std::vector<std::pair<std::string, std::string>>> current_layout_columns() {
    auto fresh = TRY(Connection::open(":memory:"));
    TRY(init_db(fresh));
    auto columns = TRY(Statement::prepare(
        fresh, "SELECT m.name, c.name FROM sqlite_schema m, pragma_table_info(m.name) c "
               "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, c.cid"));
    std::vector<std::pair<std::string, std::string>> layout;
    while (TRY(columns.step()))
        layout.emplace_back(TRY(columns.text(0)), TRY(columns.text(1)));
    return layout;
}

}  // namespace

ErrorOr<void> upgrade_and_check_layout(Connection& connection) {
    TRY(init_db(connection));
    auto layout = TRY(current_layout_columns());
    for (const auto& [table, column] : layout) {
        if (!TRY(has_column(connection, table, column)))
            return Error{"table " + table + " has no column named " + column};
    }
    // The program fills in only the columns it knows: one more, in a table
    // of its own, that may not be empty and has no default makes every new
    // row of that table fail.
    auto must_hold_value = TRY(Statement::prepare(
        connection, "SELECT m.name, c.name FROM sqlite_schema m, pragma_table_info(m.name) c "
                    "WHERE m.type = 'table' AND c.\"notnull\" AND (c.dflt_value IS NULL OR upper(c.dflt_value) = 'NULL') "
                    "ORDER BY m.name, c.cid"));
    auto knows_table = [&](const std::string& table) {
        return std::any_of(layout.begin(), layout.end(), [&](const auto& entry) { return entry.first == table; });
    };
    while (TRY(must_hold_value.step())) {
        auto table = TRY(must_hold_value.text(0));
        auto column = TRY(must_hold_value.text(1));
        if (knows_table(table) && std::find(layout.begin(), layout.end(), std::pair(table, column)) == layout.end())
            return Error{"table " + table + " has a column " + column +
                         " that may not be left empty and has no default, which this program never fills in"};
    }
    return {};
}

ErrorOr<void> add_column_if_missing(Connection& connection, std::string_view table, std::string_view column,
                                    std::string_view declaration) {
    if (TRY(has_column(connection, table, column)))
        return {};
    // Table and column names here come only from the fixed migration list.
    return connection.execute_script("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
                                     std::string(declaration));
}

// The script runs at every start and creates only what is missing, so a file
// made before an index existed gets it here too.
ErrorOr<void> init_db(Connection& connection) {
    TRY(define_stock_rounding(connection));
    // One transaction, so a fresh start writes the file once instead of once per statement.
    auto transaction = TRY(Transaction::begin(connection, Transaction::Immediate));
    TRY(connection.execute_script(schema_script));
    report_step_failure("setting negative stock to 0", connection.execute_script(stock_repair_sql));
    for (const auto& migration : migrations)
        report_step_failure(std::string("adding column ") + migration.table + "." + migration.column,
                            add_column_if_missing(connection, migration.table, migration.column, migration.declaration));
    // Only speed depends on them, so a file that cannot take them still opens.
    report_step_failure("creating the report indexes", connection.execute_script(report_indexes_script));
    return transaction.commit();
}

}  // namespace qorvane

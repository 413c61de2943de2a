#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "core/app.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::TestEnv;

namespace {

// Joins the column names in table order, for example "id,name" for a table of two columns.
std::string column_list(Connection& connection, const std::string& table) {
    std::string joined;
    for (const auto& name : qorvane::testing::column_names(connection, table))
        joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

}  // namespace

TEST(Layout, FreshDatabaseHasEveryColumnInOrder) {
    // Each table maps to its full column list in order, so an added, dropped or reordered column
    // fails that table's check.
    const std::map<std::string, std::string> expected = {
        {"products", "id,name,unit,purchase_price,sale_price,stock_qty,low_stock_alert,category,expiry_date,created_at,"
                     "last_stock_alert_threshold,vendor_id,last_vendor_order_threshold"},
        {"invoices", "id,invoice_number,date,from_name,from_address,from_contact,to_name,to_address,to_contact,tax_rate,"
                     "discount_raw,notes,subtotal,tax_amount,discount_amount,grand_total,created_at,courier_cost"},
        {"invoice_items", "id,invoice_id,product_id,description,unit,qty,unit_price,purchase_price_at_sale"},
        {"shop_settings", "id,shop_name,shop_address,shop_phone,shop_email,gmail_user,gmail_app_password,currency,"
                          "gdrive_backup_folder,daily_report_time_1,daily_report_time_2,drive_report_time_1,"
                          "drive_report_time_2,monthly_report_day,monthly_report_time,max_backups,daily_email_enabled,"
                          "low_stock_email_enabled,low_stock_email_thresholds,low_stock_ui_enabled,"
                          "low_stock_ui_threshold,vendor_auto_order_enabled,vendor_auto_order_threshold"},
        {"expenses", "id,name,category,amount,frequency,notes,created_at"},
        {"employees", "id,name,designation,salary,salary_frequency,phone,joining_date,active,created_at"},
        {"wastage", "id,product_id,product_name,qty,purchase_price_each,total_loss,status,notes,supplier_name,"
                    "credit_amount,resolved_at,created_at"},
        {"vendors", "id,name,company,phone,email,address,notes,created_at,min_purchase_amount"},
        {"users", "id,name,email,password_hash,password_salt,role,active,created_at"},
    };
    TestEnv env;
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    // Each mismatch reports which table failed.
    for (const auto& [table, columns] : expected)
        EXPECT_EQ(column_list(*conn, table), columns) << table;
}

namespace {

// The count is 1 only when an index of that name exists on the table and covers the column; a
// missing index gives 0, and so false.
bool has_index(Connection& connection, const std::string& name, const std::string& table, const std::string& column) {
    auto statement = Statement::prepare(connection,
                                        "SELECT COUNT(*) FROM sqlite_master m, pragma_index_info(m.name) i "
                                        "WHERE m.type = 'index' AND m.name = ?1 AND m.tbl_name = ?2 AND i.name = ?3")
                         .release_value();
    statement.bind(1, name).bind(2, table).bind(3, column);
    // A query that returns no row is also read as no index.
    return !statement.first_row().is_error() && statement.integer(0).value() == 1;
}

}  // namespace

// Reading an invoice's lines looks them up by invoice; without the index every
// look-up scans all lines ever sold.
TEST(Layout, InvoiceLinesAreIndexedByInvoiceInNewAndOlderFiles) {
    {
        TestEnv env;
        auto app = env.start();
        auto conn = app->db.lock().release_value();
        // A fresh database already has the index.
        EXPECT_TRUE(has_index(*conn, "idx_invoice_items_invoice", "invoice_items", "invoice_id"));
    }
    TestEnv env;
    std::filesystem::create_directories(env.data_dir());
    {
        // A file of an earlier version: the lines table before its later column, no index.
        auto old = Connection::open(env.data_dir() / "qorvane_billing.sqlite").release_value();
        ASSERT_FALSE(old.execute_script("CREATE TABLE invoices (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_number TEXT NOT NULL, "
                                        "date TEXT NOT NULL);"
                                        "CREATE TABLE invoice_items (id INTEGER PRIMARY KEY AUTOINCREMENT, invoice_id INTEGER NOT NULL, "
                                        "product_id INTEGER, description TEXT NOT NULL, unit TEXT, qty REAL NOT NULL DEFAULT 0, "
                                        "unit_price REAL NOT NULL DEFAULT 0);"
                                        "INSERT INTO invoices (invoice_number, date) VALUES ('INV-1', '2025-01-01');"
                                        "INSERT INTO invoice_items (invoice_id, description, qty) VALUES (1, 'Tea', 2);")
                         .is_error());
    }
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    // The start adds the index to the older file.
    EXPECT_TRUE(has_index(*conn, "idx_invoice_items_invoice", "invoice_items", "invoice_id"));
    // The start also appends purchase_price_at_sale to the older table and keeps its earlier
    // columns.
    EXPECT_EQ(column_list(*conn, "invoice_items"), "id,invoice_id,product_id,description,unit,qty,unit_price,purchase_price_at_sale");
    auto plan = Statement::prepare(*conn, "EXPLAIN QUERY PLAN SELECT description FROM invoice_items WHERE invoice_id = 1").release_value();
    ASSERT_FALSE(plan.first_row().is_error());
    // In EXPLAIN QUERY PLAN rows, column 3 holds the plan's detail text; naming the index there
    // shows that a lookup by invoice_id uses it.
    EXPECT_NE(plan.text(3).value().find("idx_invoice_items_invoice"), std::string::npos) << plan.text(3).value();
}

TEST(Layout, SettingsRowStartsWithEveryDefault) {
    TestEnv env;
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    // The columns are joined with '|' into one text. Every column must be non-NULL, because a
    // single NULL would make the whole concatenation NULL and text(0) would fail.
    auto row = Statement::prepare(*conn,
                                  "SELECT shop_name || '|' || gmail_user || '|' || currency || '|' || daily_report_time_1 || '|' || "
                                  "daily_report_time_2 || '|' || monthly_report_day || '|' || monthly_report_time || '|' || "
                                  "max_backups || '|' || daily_email_enabled || '|' || low_stock_email_enabled || '|' || "
                                  "low_stock_email_thresholds || '|' || low_stock_ui_enabled || '|' || low_stock_ui_threshold || '|' || "
                                  "vendor_auto_order_enabled || '|' || vendor_auto_order_threshold FROM shop_settings WHERE id = 1")
                   .release_value();
    ASSERT_FALSE(row.first_row().is_error());
    // The leading "||" comes from the empty shop_name and gmail_user, and the empty
    // daily_report_time_2 sits between "21:00" and "1". The thresholds value "3,1,0" carries its
    // own commas.
    EXPECT_EQ(row.text(0).value(), "||BDT|21:00||1|09:00|10|1|1|3,1,0|1|3|0|3");
}

TEST(Layout, ForeignKeysAreEnforcedFromTheStart) {
    TestEnv env;
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    // Milk becomes product 1, and a wastage row refers to it.
    ASSERT_FALSE(conn->execute_script("INSERT INTO products (name) VALUES ('Milk');"
                                      "INSERT INTO wastage (product_id, product_name) VALUES (1, 'Milk');").is_error());
    // Each of these statements breaks a reference: deleting a product that wastage still refers
    // to, wastage for the missing product 99, and an invoice line for the missing invoice 42.
    const char* refused[] = {
        "DELETE FROM products WHERE id = 1",  // a product that wastage refers to
        "INSERT INTO wastage (product_id, product_name) VALUES (99, 'Ghost')",
        "INSERT INTO invoice_items (invoice_id, description) VALUES (42, 'x')",
    };
    for (const char* sql : refused) {
        auto statement = Statement::prepare(*conn, sql).release_value();
        // SQLite checks foreign keys only when the connection enables them, so these failures show
        // that the start's connection has them on.
        EXPECT_EQ(statement.run().error().text, "FOREIGN KEY constraint failed") << sql;
    }
}

// The real start-up of a tool: the program ends, naming the path it could not open.
TEST(Layout, UnopenableDatabasePathEndsStartWithMessageOnStandardError) {
    TestEnv env;
    auto path = env.data_dir() / "qorvane_billing.sqlite";
    // A folder in place of the database file makes the open fail.
    std::filesystem::create_directories(path);
    // The program reads empty input and writes its standard error to err.txt, which is read back
    // below.
    std::string command = std::string(QORVANE_BUILD_DIR) + "/command-driver </dev/null 2>" + (env.root() / "err.txt").string();
    int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
    std::FILE* file = std::fopen((env.root() / "err.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    // At most 511 bytes are read into a zeroed buffer, so the buffer stays terminated when it is
    // printed on failure.
    char buffer[512] = {};
    std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, length).rfind("could not open database: " + path.string() + ": unable to open database file", 0), 0u)
        << buffer;
}

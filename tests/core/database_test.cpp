/*
 * Checks what starting the program does to its database file and how the database wrapper reports
 * errors, rolls back and guards its connection. Each test builds a TestEnv, starts the program
 * with env.start() or setup_app(), and reaches the connection by locking app->db. Several tests
 * first put an older layout, a write-ahead log, plain text or a view into the data folder, so the
 * start has to upgrade, fold in or refuse what it finds. The count helper reads the single integer
 * that a query such as COUNT(*) returns.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>

#include "core/app.h"
#include "core/schema.h"
#include "core/stock.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::column_names;
using qorvane::testing::TestEnv;

namespace {

// Returns the first column of the first row as an integer. A query that yields no row is reported
// as a non-fatal test failure, so the calling test keeps running.
std::int64_t count(Connection& connection, const std::string& sql) {
    auto statement = Statement::prepare(connection, sql).release_value();
    EXPECT_FALSE(statement.first_row().is_error());
    return statement.integer(0).value();
}

}  // namespace

// A fresh start must create the data folder and the database file inside it, with nine tables,
// five idx_ indexes and one settings row of 23 columns, and with no one signed in.
TEST(Startup, FirstStartCreatesFolderFileTablesIndexesAndSettingsRow) {
    TestEnv env;
    ASSERT_FALSE(std::filesystem::exists(env.data_dir()));
    auto app = env.start();
    ASSERT_TRUE(app);
    EXPECT_TRUE(std::filesystem::exists(env.data_dir() / "qorvane_billing.sqlite"));
    auto conn = app->db.lock().release_value();
    // The NOT LIKE pattern leaves out SQLite's own tables, such as sqlite_sequence, so only the
    // program's tables are counted.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 9);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%'"), 5);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM shop_settings"), 1);
    EXPECT_EQ(column_names(*conn, "shop_settings").size(), 23u);
    // The last column of products is last_vendor_order_threshold, so columns added in later
    // layouts come after the original ones.
    EXPECT_EQ(column_names(*conn, "products").back(), "last_vendor_order_threshold");
    EXPECT_FALSE(app->session.lock().release_value()->has_value());
}

// A second start must leave the settings columns and the single settings row as they were, and
// must not hand a deleted invoice's id to a new one.
TEST(Startup, SecondStartChangesNothingAndIdsAreNeverReused) {
    TestEnv env;
    std::vector<std::string> before;
    {
        // The first program exists only inside this block, so it has ended before the second start
        // below.
        auto app = env.start();
        auto conn = app->db.lock().release_value();
        before = column_names(*conn, "shop_settings");
        ASSERT_FALSE(conn->execute_script("INSERT INTO invoices (invoice_number, date) VALUES ('A','2026-01-01');"
                                          "INSERT INTO invoices (invoice_number, date) VALUES ('B','2026-01-01');"
                                          "DELETE FROM invoices WHERE invoice_number='B';").is_error());
    }
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    EXPECT_EQ(column_names(*conn, "shop_settings"), before);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM shop_settings"), 1);
    ASSERT_FALSE(conn->execute_script("INSERT INTO invoices (invoice_number, date) VALUES ('C','2026-01-01')").is_error());
    // 'A' took id 1 and the deleted 'B' took id 2; since ids are never reused, 'C' gets 3 and not
    // 2.
    EXPECT_EQ(conn->last_insert_rowid(), 3);
}

// An older file has products without its three later columns and settings with five columns; the
// start must add the missing columns and keep the existing rows.
TEST(Startup, OldLayoutGainsColumnsWithDefaultsAndKeepsRows) {
    TestEnv env;
    std::filesystem::create_directories(env.data_dir());
    {
        // The file is opened directly, without starting the program, so the first start finds this
        // older layout already in place.
        auto old = Connection::open(env.data_dir() / "qorvane_billing.sqlite").release_value();
        ASSERT_FALSE(old.execute_script(R"(
            CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, unit TEXT NOT NULL DEFAULT 'pcs',
              purchase_price REAL NOT NULL DEFAULT 0, sale_price REAL NOT NULL DEFAULT 0, stock_qty REAL NOT NULL DEFAULT 0,
              low_stock_alert REAL NOT NULL DEFAULT 5, category TEXT, expiry_date TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')));
            CREATE TABLE shop_settings (id INTEGER PRIMARY KEY CHECK (id = 1), shop_name TEXT NOT NULL DEFAULT '',
              shop_address TEXT NOT NULL DEFAULT '', shop_phone TEXT NOT NULL DEFAULT '', shop_email TEXT NOT NULL DEFAULT '');
            INSERT INTO shop_settings (id, shop_name) VALUES (1, 'Corner Shop');
            INSERT INTO products (name, stock_qty) VALUES ('Tea', -2), ('Rice', 4);
        )").is_error());
    }
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM products"), 2);
    // Both existing rows take the defaults of the added columns: 9999 for the two thresholds and
    // NULL for vendor_id.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM products WHERE last_stock_alert_threshold = 9999 AND last_vendor_order_threshold = 9999 AND vendor_id IS NULL"), 2);
    // The negative stock of -2 on 'Tea' becomes 0 during the start.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM products WHERE name = 'Tea' AND stock_qty = 0"), 1);
    auto settings = Statement::prepare(*conn, "SELECT shop_name, currency, daily_report_time_1, gmail_app_password FROM shop_settings").release_value();
    ASSERT_FALSE(settings.first_row().is_error());
    EXPECT_EQ(settings.text(0).value(), "Corner Shop");
    // The added settings columns take their defaults, "BDT", "21:00" and an empty password, while
    // the existing shop name is kept.
    EXPECT_EQ(settings.text(1).value(), "BDT");
    EXPECT_EQ(settings.text(2).value(), "21:00");
    EXPECT_EQ(settings.text(3).value(), "");
}

// A database that another tool left in write-ahead-log mode, killed with its
// last change still in the log: the start folds the change in and makes the
// database one file with a rollback journal again, so every commit moves the
// file's last-write time, by which the instant backups tell a change.
TEST(Startup, DatabaseLeftInWriteAheadLogModeBecomesOneFileWithItsLoggedChange) {
    namespace fs = std::filesystem;
    TestEnv env;
    // This first start creates the live database that the tool then copies.
    ASSERT_TRUE(env.start());
    auto live = env.data_dir() / "qorvane_billing.sqlite";
    auto tool_copy = env.root() / "tool.sqlite";
    fs::copy_file(live, tool_copy);
    {
        auto tool = Connection::open(tool_copy).release_value();
        // Setting wal_autocheckpoint to 0 keeps the insert in the -wal file, so the main file
        // copied next does not contain 'Tea'.
        ASSERT_FALSE(tool.execute_script("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                                         "INSERT INTO products (name) VALUES ('Tea')").is_error());
        // The tool's files as it leaves them when killed now.
        fs::copy_file(tool_copy, live, fs::copy_options::overwrite_existing);
        // The log is copied next to the live file, so only this log holds the 'Tea' row.
        fs::copy_file(tool_copy.string() + "-wal", live.string() + "-wal");
    }
    auto app = env.start();
    ASSERT_TRUE(app);
    auto conn = app->db.lock().release_value();
    // "delete" is SQLite's rollback-journal mode, which is the one-file layout that the opening
    // comment describes.
    EXPECT_EQ(conn->journal_mode().value(), "delete");
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM products WHERE name = 'Tea'"), 1);
    // After the start only the database file remains in the folder, so the log has been folded in
    // and removed.
    EXPECT_EQ(qorvane::testing::names_in(env.data_dir()), std::set<std::string>{"qorvane_billing.sqlite"});
}

// Stock is rounded to six decimal places. Examples: 0.3 - 0.1 - 0.1 lands just below 0.1 and
// rounds to 0.1, 0.1234564 rounds to 0.123456, 0.1234566 rounds to 0.123457, and -0.0000004 rounds
// to zero. Very large values must come back exactly as given.
TEST(StockRule, RoundsToSixDecimalPlacesAndNeverGivesNegativeZero) {
    struct Case {
        double quantity;
        double rounded;
    };
    const Case cases[] = {
        {0.3 - 0.1 - 0.1, 0.1},          {1.3877787807814457e-16, 0}, {0.1 + 0.2, 0.3},
        {2.5 + 0.1 + 0.1 + 0.1, 2.8},    {0.1234564, 0.123456},       {0.1234566, 0.123457},
        {-0.0000004, 0},                 {-0.0000006, -0.000001},     {123456789.25, 123456789.25},
        {9007199254740993.0, 9007199254740993.0},
    };
    for (const auto& one : cases) {
        double rounded = round_stock(one.quantity);
        EXPECT_EQ(rounded, one.rounded) << one.quantity;
        // EXPECT_EQ counts -0.0 as equal to 0, so the sign bit is checked on its own to keep
        // negative zero out.
        EXPECT_FALSE(std::signbit(rounded) && rounded == 0) << one.quantity;
    }
}

// Earlier versions stored stock a hair off its decimal value; the start brings
// it back, so a product sold out by 0.1 steps shows as out of stock.
TEST(Startup, StockIsClampedAtZeroAndBroughtToItsDecimalValue) {
    TestEnv env;
    {
        auto app = env.start();
        auto conn = app->db.lock().release_value();
        // These raw values are written without rounding, so only the next start can correct them.
        ASSERT_FALSE(conn->execute_script("INSERT INTO products (name, stock_qty) VALUES ('sold out', 1.3877787807814457e-16), "
                                          "('tenth', 0.09999999999999998), ('minus', -2), ('tiny minus', -1e-12), "
                                          "('half', 2.5), ('whole', 7), ('fine', 0.1234567)")
                         .is_error());
    }
    // The second start rounds each stored quantity and raises negative ones to zero. For example,
    // 'tenth' becomes 0.1, 'tiny minus' becomes 0 and 'fine' becomes 0.123457.
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    auto stock = Statement::prepare(*conn, "SELECT name, stock_qty FROM products ORDER BY id").release_value();
    std::vector<std::pair<std::string, double>> stored;
    // step() gives true while a row is ready, so the loop collects every product in id order.
    while (stock.step().value())
        stored.emplace_back(stock.text(0).value(), stock.real(1).value());
    EXPECT_EQ(stored, (std::vector<std::pair<std::string, double>>{
                          {"sold out", 0}, {"tenth", 0.1}, {"minus", 0}, {"tiny minus", 0},
                          {"half", 2.5}, {"whole", 7}, {"fine", 0.123457}}));
}

// A text file sitting at the database path makes the start fail. The error text is SQLite's own
// reason after the "DB init failed: " prefix.
TEST(Startup, FileThatIsNoDatabaseFailsInit) {
    TestEnv env;
    std::filesystem::create_directories(env.data_dir());
    {
        std::FILE* file = std::fopen((env.data_dir() / "qorvane_billing.sqlite").c_str(), "w");
        std::fputs("this is not a database file, just some text that is long enough to matter......", file);
        std::fclose(file);
    }
    auto app = setup_app();
    ASSERT_TRUE(app.is_error());
    EXPECT_EQ(app.error().text, "DB init failed: file is not a database");
}

TEST(Startup, NoHomeAndNoXdgCannotResolveDataDir) {
    TestEnv env;
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    auto app = setup_app();
    // HOME is restored before the assertions, because a failing ASSERT returns at once and would
    // otherwise leave HOME unset for the tests that follow.
    setenv("HOME", (env.root() / "home").c_str(), 1);
    ASSERT_TRUE(app.is_error());
    // rfind with position 0 matches only at the start, so this checks a prefix; the reason that
    // follows it may vary.
    EXPECT_EQ(app.error().text.rfind("could not resolve app data dir: ", 0), 0u);
}

// The foreign-key failure's text is checked with the layout's foreign keys.
TEST(Database, ErrorTextsHaveTheirFourForms) {
    TestEnv env;
    auto app = env.start();
    auto conn = app->db.lock().release_value();

    auto missing = Statement::prepare(*conn, "SELECT nope FROM products");
    ASSERT_TRUE(missing.is_error());
    // A prepare error names the SQL and the offset of the fault. "SELECT " is 7 characters long,
    // so 'nope' begins at offset 7.
    EXPECT_EQ(missing.error().text, "no such column: nope in SELECT nope FROM products at offset 7");

    auto second_row = Statement::prepare(*conn, "INSERT INTO shop_settings (id) VALUES (2)").release_value();
    // The settings table accepts only id 1, so a second row fails its CHECK constraint.
    EXPECT_EQ(second_row.run().error().text, "CHECK constraint failed: id = 1");

    auto none = Statement::prepare(*conn, "SELECT name FROM products WHERE id = 1").release_value();
    // A fresh database has no products, so asking for one row returns the no-rows text.
    EXPECT_EQ(none.first_row().error().text, "Query returned no rows");

    auto typed = Statement::prepare(*conn, "SELECT NULL AS category, 1.5 AS price, 'x' AS name").release_value();
    ASSERT_FALSE(typed.first_row().is_error());
    // A typed read of a value of another type fails, and the error names the stored type, the
    // column index and the column's alias.
    EXPECT_EQ(typed.text(0).error().text, "Invalid column type Null at index: 0, name: category");
    EXPECT_EQ(typed.integer(1).error().text, "Invalid column type Real at index: 1, name: price");
    EXPECT_EQ(typed.real(2).error().text, "Invalid column type Text at index: 2, name: name");
    // optional_text turns NULL into an empty optional where text() fails.
    EXPECT_FALSE(typed.optional_text(0).value().has_value());

    // text() checks the bytes as UTF-8: the first and third casts are refused and the second is
    // returned unchanged.
    auto broken = Statement::prepare(*conn, "SELECT CAST(X'41FF42' AS TEXT) AS name, CAST(X'C3A9' AS TEXT) AS fine, "
                                             "CAST(X'EDA080' AS TEXT) AS surrogate").release_value();
    ASSERT_FALSE(broken.first_row().is_error());
    EXPECT_EQ(broken.text(0).error().text, "Invalid UTF-8 text at index: 0, name: name");
    EXPECT_EQ(broken.text(1).value(), "\xC3\xA9");
    EXPECT_TRUE(broken.text(2).is_error());
}

TEST(Database, StatementsTakeAtMost32766Parameters) {
    TestEnv env;
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    // Builds an IN list of numbered parameters; for example, list(3) gives "SELECT 1 WHERE 1 IN
    // (?1,?2,?3)".
    auto list = [](int count) {
        std::string sql = "SELECT 1 WHERE 1 IN (?1";
        for (int i = 2; i <= count; ++i)
            sql += ",?" + std::to_string(i);
        return sql + ")";
    };
    EXPECT_FALSE(Statement::prepare(*conn, list(32766)).is_error());
    // One parameter over the limit fails at prepare, with SQLite's range message as the prefix.
    EXPECT_EQ(Statement::prepare(*conn, list(32767)).error().text.rfind("variable number must be between ?1 and ?32766", 0), 0u);
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
    TestEnv env;
    auto app = env.start();
    auto conn = app->db.lock().release_value();
    {
        // This transaction goes out of scope without commit, so its insert is rolled back.
        auto tx = Transaction::begin(*conn).release_value();
        ASSERT_FALSE(conn->execute_script("INSERT INTO products (name) VALUES ('Tea')").is_error());
    }
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM products"), 0);
    {
        auto tx = Transaction::begin(*conn).release_value();
        ASSERT_FALSE(conn->execute_script("INSERT INTO products (name) VALUES ('Tea')").is_error());
        // Only a committed transaction keeps its insert once the guard ends.
        ASSERT_FALSE(tx.commit().is_error());
    }
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM products"), 1);
}

// Returning an error while the lock is held leaves the lock usable, but an exception thrown
// through a held lock poisons it.
TEST(Locks, ExceptionWhileHoldingPoisonsButErrorResultsDoNot) {
    TestEnv env;
    auto app = env.start();
    auto failing_body = [&]() -> ErrorOr<int> {
        // TRY takes the guard out of the result, or returns the lock's error at once; the guard is
        // released when the lambda returns its Error.
        auto conn = TRY(app->db.lock());
        return Error{"an ordinary failure"};
    };
    EXPECT_TRUE(failing_body().is_error());
    EXPECT_FALSE(app->db.is_poisoned());
    try {
        auto conn = app->db.lock().release_value();
        // The guard is still alive when the exception leaves the block, and that is what poisons
        // the database lock.
        throw std::runtime_error("body failed abnormally");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(app->db.is_poisoned());
    // Every later attempt to lock answers this text instead of giving the connection.
    EXPECT_EQ(app->db.lock().error().text, "poisoned lock: another task failed inside");
    // The session has its own lock, which the database's poisoning does not touch.
    EXPECT_FALSE(app->session.lock().is_error());
}

TEST(Startup, FailedColumnAdditionIsToldOnStandardErrorAndStartGoesOn) {
    TestEnv env;
    std::filesystem::create_directories(env.data_dir());
    {
        auto old = Connection::open(env.data_dir() / "qorvane_billing.sqlite").release_value();
        // A view called vendors takes the name of the vendors table, so the start's attempt to add
        // min_purchase_amount to it must fail.
        ASSERT_FALSE(old.execute_script("CREATE VIEW vendors AS SELECT 1 AS id, 'x' AS name").is_error());
    }
    ::testing::internal::CaptureStderr();
    auto app = setup_app();
    std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(app.is_error()) << app.error().text;
    // The failed column addition is written to standard error, and the start still succeeds.
    EXPECT_NE(told.find("adding column vendors.min_purchase_amount failed: Cannot add a column to a view"), std::string::npos)
        << told;
    auto conn = app.value()->db.lock().release_value();
    // The settings table still gets all 23 columns, so the failure on vendors did not stop the
    // other upgrades.
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM pragma_table_info('shop_settings')"), 23);
}

// The generated shop database the benchmarks share, and the two ways they
// reach it: a started program and a raw SQLite connection.

#include "shop_db.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "app/dispatch.h"
#include "backup/instant_backup.h"
#include "core/schema.h"

namespace shop_bench {

using namespace qorvane;
using Clock = std::chrono::steady_clock;

// The cache folder is fixed at build time by QORVANE_BENCH_CACHE_DIR.
fs::path cache_dir() { return fs::path(QORVANE_BENCH_CACHE_DIR); }

// OK, DONE and ROW count as success; any other code throws with the label and the connection's
// last error message.
void check(int code, sqlite3* handle, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(handle));
}

// False for multiples of 7 or 10, the products build_shop gives a 2020 expiry or a stock of 2; 13
// is sellable, 14 and 20 are not.
bool sellable(int index) { return index % 7 != 0 && index % 10 != 0; }

// Every third index ends in " Loose", the rest in " pack": 3 gives "Product 3 Loose", 4 gives
// "Product 4 pack".
std::string product_name(int index) { return "Product " + std::to_string(index) + (index % 3 ? " pack" : " Loose"); }

void build_shop(const fs::path& file, int products, int invoices) {
    fs::remove(file);
    {
        // The scope closes this connection once the schema is made, before the raw connection
        // opens the file.
        auto connection = Connection::open(file).release_value();
        if (init_db(connection).is_error())
            throw std::runtime_error("init_db failed");
    }
    Raw raw(file);
    raw.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN");
    raw.exec("INSERT INTO vendors (name, company) VALUES ('Ann', 'Acme'), ('Bob', 'Bolt'), ('Cy', '')");
    sqlite3_stmt* product = raw.prepare(
        "INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, low_stock_alert, category, "
        "expiry_date, vendor_id) VALUES (?1, 'pcs', ?2, ?3, ?4, 5, ?5, ?6, ?7)");
    for (int index = 1; index <= products; ++index) {
        sqlite3_reset(product);
        auto name = product_name(index);
        sqlite3_bind_text(product, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(product, 2, 10 + index % 90);
        sqlite3_bind_double(product, 3, 15 + index % 120);
        // A stock of 1e9 means sales never run a product out; multiples of 10 get 2, below the
        // low-stock alert of 5.
        sqlite3_bind_double(product, 4, index % 10 == 0 ? 2 : 1e9);
        sqlite3_bind_text(product, 5, index % 2 ? "grocery" : "household", -1, SQLITE_STATIC);
        // Expiry: past for index % 7 == 0, far future for index % 7 == 1, none for the rest.
        if (index % 7 == 0)
            sqlite3_bind_text(product, 6, "2020-01-01", -1, SQLITE_STATIC);
        else if (index % 7 == 1)
            sqlite3_bind_text(product, 6, "2099-12-31", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(product, 6);
        // Every fourth product has no vendor; the rest take vendor id 1 to 3.
        if (index % 4 == 0)
            sqlite3_bind_null(product, 7);
        else
            sqlite3_bind_int64(product, 7, 1 + index % 3);
        check(sqlite3_step(product), raw.handle, "product");
    }
    sqlite3_finalize(product);

    sqlite3_stmt* invoice = raw.prepare(
        "INSERT INTO invoices (invoice_number, date, from_name, from_address, from_contact, to_name, to_address, "
        "to_contact, tax_rate, discount_raw, notes, subtotal, tax_amount, discount_amount, courier_cost, grand_total, "
        "created_at) VALUES (?1, ?2, 'Corner Shop', 'Main Road 1', '555 / shop@example.com', ?3, '', '', 5, '0', '', "
        "?4, ?5, 0, 0, ?6, ?7)");
    sqlite3_stmt* item = raw.prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, description, unit, qty, unit_price, "
        "purchase_price_at_sale) VALUES (?1, ?2, ?3, 'pcs', ?4, ?5, ?6)");
    // A fixed seed of 7 makes each build pick the same products for its lines.
    std::mt19937 random(7);
    for (int index = 1; index <= invoices; ++index) {
        char number[32], date[32];
        // Days 1 to 28 of each month keep every date valid: index 400 gives day 35, so 2025-12-08
        // and number INV-20250035-000400.
        int day = index % 365;
        std::snprintf(number, sizeof number, "INV-2025%04d-%06d", day, index);
        std::snprintf(date, sizeof date, "2025-%02d-%02d", 1 + day % 12, 1 + day % 28);
        // Every fourth invoice has an empty customer; the others cycle through 5000 names.
        std::string customer = index % 4 ? "Customer " + std::to_string(index % 5000) : "";
        sqlite3_reset(invoice);
        sqlite3_bind_text(invoice, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(invoice, 2, date, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(invoice, 3, customer.c_str(), -1, SQLITE_TRANSIENT);
        // Fixed amounts: subtotal 500, tax 25, grand total 525 and no courier cost.
        sqlite3_bind_double(invoice, 4, 500);
        sqlite3_bind_double(invoice, 5, 25);
        sqlite3_bind_double(invoice, 6, 525);
        sqlite3_bind_text(invoice, 7, (std::string(date) + " 10:00:00").c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(invoice), raw.handle, "invoice");
        auto invoice_id = sqlite3_last_insert_rowid(raw.handle);
        for (int line = 0; line < lines_per_invoice; ++line) {
            int product_id = 1 + static_cast<int>(random() % products);
            auto description = product_name(product_id);
            sqlite3_reset(item);
            sqlite3_bind_int64(item, 1, invoice_id);
            sqlite3_bind_int64(item, 2, product_id);
            sqlite3_bind_text(item, 3, description.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(item, 4, 1 + line);
            sqlite3_bind_double(item, 5, 20);
            sqlite3_bind_double(item, 6, 12);
            check(sqlite3_step(item), raw.handle, "line");
        }
    }
    sqlite3_finalize(invoice);
    sqlite3_finalize(item);
    raw.exec("COMMIT; PRAGMA journal_mode = DELETE");
}

fs::path shop_file() {
    auto file = cache_dir() / "shop-100k-250k.sqlite";
    if (!fs::exists(file)) {
        fs::create_directories(cache_dir());
        auto started = Clock::now();
        // Building under a temporary name and renaming afterwards means a build that stops partway
        // never leaves a file under the final name, which later runs would take as complete.
        build_shop(cache_dir() / "building.sqlite", shop_products, shop_invoices);
        fs::rename(cache_dir() / "building.sqlite", file);
        std::fprintf(stderr, "built %s in %.1f s\n", file.c_str(),
                     std::chrono::duration<double>(Clock::now() - started).count());
    }
    return file;
}

Program::Program(const fs::path& database, const std::string& label) {
    // QORVANE_BENCH_WORK_DIR puts the program's folders elsewhere (a memory-backed
    // file system, say, to tell the program's own time from the disk's).
    const char* work_dir = std::getenv("QORVANE_BENCH_WORK_DIR");
    // The label gives each program its own work folder; remove_all clears the one left by an
    // earlier run.
    root = (work_dir && *work_dir ? fs::path(work_dir) : cache_dir()) / ("work-" + label);
    fs::remove_all(root);
    fs::create_directories(root / "data" / "com.qorvane.tallwick");
    fs::create_directories(root / "home");
    fs::copy_file(database, root / "data" / "com.qorvane.tallwick" / database_file_name);
    // These environment changes apply to the whole process and point home, data and config under
    // root, where the database copy was placed.
    setenv("HOME", (root / "home").c_str(), 1);
    unsetenv("USERPROFILE");  // the backup folder stays under this HOME
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    auto started = setup_app();
    if (started.is_error())
        throw std::runtime_error(started.error().text);
    app = started.release_value();
    auto admin = run_command(*app, "create_admin_account",
                             R"({"name":"Bench","email":"bench@example.com","password":"bench-password-1"})");
    // Commands through the dispatch need a session, so this records whether the admin account was
    // created; the report benchmarks skip when it was not.
    through_dispatch = admin.ok;
}

Program::~Program() {
    // Pending backups are awaited before the app is released and its folder deleted.
    wait_for_instant_backups();
    app.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed delete from throwing out of the destructor.
    fs::remove_all(root, ignored);
}

// The same path the constructor copied the database to.
fs::path Program::database() const { return root / "data" / "com.qorvane.tallwick" / database_file_name; }

}  // namespace shop_bench

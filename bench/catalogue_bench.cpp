// The catalogue and sales commands against the same SQL run straight on SQLite,
// on a shop of realistic size: 100,000 products and 250,000 invoices of 5 lines.
// The shop file is built once and kept in the build folder; each run works on a
// fresh copy of it.
//
// Commands go through the dispatch (a logged-in session, JSON in and out), as the
// page calls them. QORVANE_BENCH_SAVES sets the number of invoices saved per side.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "backup/instant_backup.h"
#include "catalogue/invoices.h"
#include "catalogue/products.h"
#include "core/app.h"
#include "app/dispatch.h"
#include "core/schema.h"
#include "records/json.h"
#include "records/json_writer.h"
#include "shop_db.h"

namespace fs = std::filesystem;
using namespace qorvane;
using Clock = std::chrono::steady_clock;
using namespace shop_bench;

namespace {

// Both the size of the import shop and the number of entries in one import. With 20,000 entries,
// the 10,000 odd indexes name stored products and the 10,000 even ones are new.
constexpr int import_rows = 20'000;

// One invoice line in the form the JSON builder, the record builder and the raw save all read, so
// the three sides save the same values.
struct Line {
    std::int64_t product_id;
    std::string description;
    double qty;
    double unit_price;
};

// Draws count invoices of lines_per_invoice lines each. Every product index is uniform in
// 1..shop_products and is redrawn until sellable accepts it. The fixed seed gives each side the
// same invoices on every run.
std::vector<std::vector<Line>> random_invoices(int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<Line>> invoices(count);
    for (auto& lines : invoices) {
        for (int line = 0; line < lines_per_invoice; ++line) {
            int index = 0;
            do
                index = 1 + static_cast<int>(random() % shop_products);
            while (!sellable(index));
            // The quantity grows with the line's position: the first line asks 1, the second 2,
            // and so on, each at a unit price of 20.
            lines.push_back({index, product_name(index), 1.0 + line, 20});
        }
    }
    return invoices;
}

// Shortest text that reads back as the same double, e.g. 20.0 gives "20" and 1.5 gives "1.5"; 64
// bytes hold any double.
std::string number_text(double value) {
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// The save_invoice argument text, built by hand with the same fields as invoice_record. The
// number's suffix is 100000 + sequence, so sequence 7 ends in 100007. The totals are fixed values
// and are not derived from the lines.
std::string invoice_json(const std::vector<Line>& lines, int sequence) {
    std::string json = R"({"invoice":{"invoice_number":"INV-20260101-)" + std::to_string(100000 + sequence) +
                       R"(","date":"2026-01-01","from_name":"Corner Shop","from_address":"Main Road 1",)"
                       R"("from_contact":"555 / shop@example.com","to_name":"Walk-in","to_address":"","to_contact":"",)"
                       R"("items":[)";
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto& line = lines[index];
        // A comma goes before every item object but the first.
        json += index ? "," : "";
        json += R"({"product_id":)" + std::to_string(line.product_id) + R"(,"description":)" +
                json::string_text(line.description) + R"(,"unit":"pcs","qty":)" + number_text(line.qty) +
                R"(,"unit_price":)" + number_text(line.unit_price) + R"(,"purchase_price_at_sale":0})";
    }
    json += R"(],"tax_rate":5,"discount_raw":"0","notes":"","subtotal":300,"tax_amount":15,"discount_amount":0,)"
            R"("courier_cost":0,"grand_total":315}})";
    return json;
}

// The same invoice as invoice_json, as a struct for calling save_invoice directly; the same lines
// and sequence give the same number on both sides.
InvoiceInput invoice_record(const std::vector<Line>& lines, int sequence) {
    InvoiceInput input;
    input.invoice_number = "INV-20260101-" + std::to_string(100000 + sequence);
    input.date = "2026-01-01";
    input.from_name = "Corner Shop";
    input.from_address = "Main Road 1";
    input.from_contact = "555 / shop@example.com";
    input.to_name = "Walk-in";
    input.tax_rate = 5;
    input.discount_raw = "0";
    input.subtotal = 300;
    input.tax_amount = 15;
    input.grand_total = 315;
    for (const auto& line : lines)
        input.items.push_back({line.product_id, line.description, "pcs", line.qty, line.unit_price, 0});
    return input;
}

// save_invoice's statements exactly, each prepared once per invoice as the
// command does, with nothing around them.
void raw_save_invoice(Raw& raw, const std::vector<Line>& lines, int sequence) {
    sqlite3_stmt* expired = raw.prepare(
        "SELECT COUNT(*) FROM products p WHERE p.id = ?1 AND (p.expiry_date IS NOT NULL AND p.expiry_date != '' "
        "AND date(p.expiry_date) < date('now'))");
    // The first pass rejects the whole invoice if any line's product carries a non-empty expiry
    // date before today. It runs before the transaction, so throwing here leaves nothing written.
    for (const auto& line : lines) {
        // Resetting before rebinding lets one prepared statement serve each line in turn.
        sqlite3_reset(expired);
        sqlite3_bind_int64(expired, 1, line.product_id);
        check(sqlite3_step(expired), raw.handle, "expiry");
        if (sqlite3_column_int64(expired, 0) > 0)
            throw std::runtime_error("expired");
    }
    sqlite3_finalize(expired);
    // The second pass needs each product to exist with stock_qty at least the line's qty, still
    // before any write.
    sqlite3_stmt* stock = raw.prepare("SELECT stock_qty FROM products WHERE id = ?1");
    for (const auto& line : lines) {
        sqlite3_reset(stock);
        sqlite3_bind_int64(stock, 1, line.product_id);
        if (sqlite3_step(stock) != SQLITE_ROW || line.qty > sqlite3_column_double(stock, 0))
            throw std::runtime_error("stock");
    }
    sqlite3_finalize(stock);
    // Writes begin only once both checks have passed.
    raw.exec("BEGIN DEFERRED");
    sqlite3_stmt* invoice = raw.prepare(
        "INSERT INTO invoices (invoice_number, date, from_name, from_address, from_contact, to_name, to_address, "
        "to_contact, tax_rate, discount_raw, notes, subtotal, tax_amount, discount_amount, courier_cost, grand_total) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    // BM_save_invoice_raw passes 500000 + sequence, so its suffixes start at 600000, apart from
    // the dispatch sides' 100000 upward.
    std::string number = "INV-20260101-" + std::to_string(100000 + sequence);
    const char* texts[] = {number.c_str(), "2026-01-01", "Corner Shop", "Main Road 1", "555 / shop@example.com",
                           "Walk-in", "", ""};
    // The first eight columns are text; SQLITE_TRANSIENT has SQLite copy each value at bind time.
    for (int index = 0; index < 8; ++index)
        sqlite3_bind_text(invoice, index + 1, texts[index], -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(invoice, 9, 5);
    sqlite3_bind_text(invoice, 10, "0", -1, SQLITE_STATIC);
    sqlite3_bind_text(invoice, 11, "", -1, SQLITE_STATIC);
    sqlite3_bind_double(invoice, 12, 300);
    sqlite3_bind_double(invoice, 13, 15);
    sqlite3_bind_double(invoice, 14, 0);
    sqlite3_bind_double(invoice, 15, 0);
    sqlite3_bind_double(invoice, 16, 315);
    check(sqlite3_step(invoice), raw.handle, "invoice");
    sqlite3_finalize(invoice);
    // Read straight after the invoice insert, before any line insert on this connection replaces
    // it.
    auto invoice_id = sqlite3_last_insert_rowid(raw.handle);
    sqlite3_stmt* price = raw.prepare("SELECT purchase_price FROM products WHERE id = ?1");
    sqlite3_stmt* item = raw.prepare(
        "INSERT INTO invoice_items (invoice_id, product_id, description, unit, qty, unit_price, "
        "purchase_price_at_sale) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // The stock_qty >= ?1 guard makes the update match no row if stock fell below the line's qty
    // since the check, and the changes test below then throws.
    sqlite3_stmt* take = raw.prepare("UPDATE products SET stock_qty = stock_qty - ?1 WHERE id = ?2 AND stock_qty >= ?1");
    for (const auto& line : lines) {
        sqlite3_reset(price);
        sqlite3_bind_int64(price, 1, line.product_id);
        // The purchase price at the moment of sale is stored with the line; a missing product row
        // gives 0.
        double purchase_price = sqlite3_step(price) == SQLITE_ROW ? sqlite3_column_double(price, 0) : 0;
        sqlite3_reset(item);
        sqlite3_bind_int64(item, 1, invoice_id);
        sqlite3_bind_int64(item, 2, line.product_id);
        sqlite3_bind_text(item, 3, line.description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(item, 4, "pcs", -1, SQLITE_STATIC);
        sqlite3_bind_double(item, 5, line.qty);
        sqlite3_bind_double(item, 6, line.unit_price);
        sqlite3_bind_double(item, 7, purchase_price);
        check(sqlite3_step(item), raw.handle, "line");
        sqlite3_reset(take);
        sqlite3_bind_double(take, 1, line.qty);
        sqlite3_bind_int64(take, 2, line.product_id);
        check(sqlite3_step(take), raw.handle, "take");
        if (sqlite3_changes(raw.handle) == 0)
            throw std::runtime_error("stock changed");
    }
    sqlite3_finalize(price);
    sqlite3_finalize(item);
    sqlite3_finalize(take);
    raw.exec("COMMIT");
}

// Default 1000. A configured value is raised to at least 10, so "3" and any non-number (atoi gives
// 0) both become 10. It is also read by the registrations below, which run before main.
int saves_per_side() {
    const char* configured = std::getenv("QORVANE_BENCH_SAVES");
    return configured ? std::max(10, std::atoi(configured)) : 1000;
}

// Sorts in place and indexes at fraction × (n − 1), truncated: with 1000 samples p50 is element
// 499 (from 499.5) and p99 is element 989 (from 989.01). It needs at least one sample.
void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double fraction) { return micros[static_cast<std::size_t>(fraction * (micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// The shop copy both sides of the save pair share, so they meet the same data.
Program& shop_program() {
    // Built on first use and shared by every row that calls shop_program, so saves from all three
    // save sides land in one copy, and the listings that run after them see those invoices too.
    static Program program(shop_file(), "shop");
    return program;
}

// Each save through the dispatch asks for an instant backup, which would copy
// the whole shop. While the saves are measured the program's data folder is
// pointed where no database lies, so those runs find nothing and end at once:
// a save is measured alone, request included, and never waits for a whole
// backup before the next (how a backup beside a save slows it is the backup
// benchmark's measure). The connection itself stays open on the real file.
class BackupsFindNoDatabase {
public:
    // Waits for any backup already requested before redirecting, so one under way still ends
    // against the real folder. The real path is kept to restore later.
    explicit BackupsFindNoDatabase(Program& program)
        : handle_(program.app->handle), real_data_dir_(handle_.data_dir) {
        wait_for_instant_backups();
        handle_.data_dir = program.root / "no-database-here";
    }
    // Waits again so every request made under the redirect has ended before the real folder is
    // back, and none of them copies the shop.
    ~BackupsFindNoDatabase() {
        wait_for_instant_backups();
        handle_.data_dir = real_data_dir_;
    }
    BackupsFindNoDatabase(const BackupsFindNoDatabase&) = delete;
    BackupsFindNoDatabase& operator=(const BackupsFindNoDatabase&) = delete;

private:
    // A reference into the program's handle; the guard must not outlive the program it was built
    // from.
    AppHandle& handle_;
    fs::path real_data_dir_;
};

// through_dispatch false: the body alone, to tell its share from the dispatch's.
void save_invoices(benchmark::State& state, bool through_dispatch, std::uint32_t seed) {
    auto& program = shop_program();
    BackupsFindNoDatabase quiet_backups(program);
    auto invoices = random_invoices(saves_per_side(), seed);
    // Falls back to the body when the program reports that the dispatch does not answer; the label
    // below marks the row.
    through_dispatch = through_dispatch && program.through_dispatch;
    if (!through_dispatch)
        state.SetLabel("body called directly");
    std::vector<double> micros;
    int sequence = 0;
    for (auto _ : state) {
        // Wraps at the number of drawn invoices. Since the row's iterations equal saves_per_side,
        // each invoice is used once.
        const auto& lines = invoices[sequence % invoices.size()];
        // Both the argument text and the record are built before the clock starts, so only the
        // call itself is timed.
        auto json = invoice_json(lines, sequence);
        auto record = invoice_record(lines, sequence);
        auto started = Clock::now();
        bool ok = through_dispatch ? run_command(*program.app, "save_invoice", json).ok
                                           : !save_invoice(program.app->db, record).is_error();
        auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        // The row stops at its first failed save; the percentiles then cover only the saves before
        // it.
        if (!ok) {
            state.SkipWithError("save_invoice failed");
            break;
        }
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
        wait_for_instant_backups();  // its request, which ends at once, must not overlap the next save
        ++sequence;
    }
    if (!micros.empty())
        report_percentiles(state, micros);
}

// Different seeds for the two sides, so they draw different products.
void BM_save_invoice_command(benchmark::State& state) { save_invoices(state, true, 11); }
void BM_save_invoice_body(benchmark::State& state) { save_invoices(state, false, 13); }

// Opens its own connection on the shared shop file through Raw, beside the program's connection.
void BM_save_invoice_raw(benchmark::State& state) {
    auto& program = shop_program();
    Raw raw(program.database());
    auto invoices = random_invoices(saves_per_side(), 12);
    std::vector<double> micros;
    int sequence = 0;
    for (auto _ : state) {
        const auto& lines = invoices[sequence % invoices.size()];
        auto started = Clock::now();
        raw_save_invoice(raw, lines, 500000 + sequence);
        auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
        ++sequence;
    }
    report_percentiles(state, micros);
}

// --- get_products on the whole shop ------------------------------------------

void append_optional_text(std::string& out, sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        out += "null";
    else
        json::append_string(out, reinterpret_cast<const char*>(sqlite3_column_text(row, column)));
}

void append_number(std::string& out, double value) {
    char buffer[64];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Only the size of the returned text is kept, enough that the call's result is used.
void BM_get_products_body(benchmark::State& state) {
    auto& program = shop_program();
    for (auto _ : state)
        benchmark::DoNotOptimize(get_products(program.app->db).release_value().text.size());
}

// One listing command through the dispatch, as the page calls it.
void listing_command(benchmark::State& state, const char* name, const char* arguments) {
    auto& program = shop_program();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = run_command(*program.app, name, arguments);
        if (!answer.ok) {
            state.SkipWithError(answer.error.c_str());
            break;
        }
        bytes = answer.value_json.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["answer_MB"] = static_cast<double>(bytes) / 1e6;
}

// "{}" passes no arguments.
void BM_get_products_command(benchmark::State& state) { listing_command(state, "get_products", "{}"); }
void BM_get_all_products_command(benchmark::State& state) { listing_command(state, "get_all_products", "{}"); }
void BM_get_invoices_command(benchmark::State& state) { listing_command(state, "get_invoices", "{}"); }

// The products SELECT run straight on SQLite, every row written as the JSON
// object the page receives.
std::string raw_products_json(Raw& raw, const char* sql) {
    // Prepared on every call, so the raw rows count preparation as the command sides do. Columns
    // are read by position in the order of BENCH_PRODUCT_SELECT.
    sqlite3_stmt* row = raw.prepare(sql);
    std::string out = "[";
    bool first = true;
    while (sqlite3_step(row) == SQLITE_ROW) {
        // The first flag keeps the comma off the first object.
        out += first ? "{\"id\":" : ",{\"id\":";
        first = false;
        out += std::to_string(sqlite3_column_int64(row, 0));
        out += ",\"name\":";
        json::append_string(out, reinterpret_cast<const char*>(sqlite3_column_text(row, 1)));
        out += ",\"unit\":";
        json::append_string(out, reinterpret_cast<const char*>(sqlite3_column_text(row, 2)));
        // Columns 3 to 6 in the order of these keys.
        const char* reals[] = {",\"purchase_price\":", ",\"sale_price\":", ",\"stock_qty\":", ",\"low_stock_alert\":"};
        for (int index = 0; index < 4; ++index) {
            out += reals[index];
            append_number(out, sqlite3_column_double(row, 3 + index));
        }
        out += ",\"category\":";
        append_optional_text(out, row, 7);
        out += ",\"expiry_date\":";
        append_optional_text(out, row, 8);
        out += ",\"created_at\":";
        append_optional_text(out, row, 9);
        out += ",\"vendor_id\":";
        // vendor_id is null when the product has no vendor, and integer text otherwise.
        out += sqlite3_column_type(row, 10) == SQLITE_NULL ? "null" : std::to_string(sqlite3_column_int64(row, 10));
        out += ",\"vendor_company\":";
        append_optional_text(out, row, 11);
        out += "}";
    }
    out += "]";
    sqlite3_finalize(row);
    return out;
}

// The shared column list ends in WHERE, so each caller appends its own condition. Its column order
// is what raw_products_json reads by position.
#define BENCH_PRODUCT_SELECT                                                                                        \
    "SELECT p.id, p.name, p.unit, p.purchase_price, p.sale_price, p.stock_qty, p.low_stock_alert, p.category, "   \
    "p.expiry_date, p.created_at, p.vendor_id, v.company FROM products p LEFT JOIN vendors v ON v.id = p.vendor_id " \
    "WHERE "
// Not expired means no date, an empty date, or a date today or later: the opposite of the expiry
// test in raw_save_invoice.
#define BENCH_NOT_EXPIRED "(p.expiry_date IS NULL OR p.expiry_date = '' OR date(p.expiry_date) >= date('now')) "

void raw_listing(benchmark::State& state, const char* sql) {
    auto& program = shop_program();
    Raw raw(program.database());
    for (auto _ : state)
        benchmark::DoNotOptimize(raw_products_json(raw, sql).size());
}

void BM_get_products_raw(benchmark::State& state) {
    // In stock and not expired, by name.
    raw_listing(state, BENCH_PRODUCT_SELECT "p.stock_qty > 0 AND " BENCH_NOT_EXPIRED "ORDER BY p.name ASC");
}

// Not expired, whatever the stock, by name.
void BM_get_all_products_raw(benchmark::State& state) {
    raw_listing(state, BENCH_PRODUCT_SELECT BENCH_NOT_EXPIRED "ORDER BY p.name ASC");
}

void BM_get_invoices_raw(benchmark::State& state) {
    auto& program = shop_program();
    Raw raw(program.database());
    for (auto _ : state) {
        // Prepared anew in each iteration, inside the timed loop.
        sqlite3_stmt* row = raw.prepare(
            "SELECT id, invoice_number, date, to_name, grand_total, created_at FROM invoices "
            "WHERE invoice_number LIKE ?1 OR to_name LIKE ?1 ORDER BY id DESC");
        // LIKE "%%" matches any non-NULL text, so every invoice whose number or customer name is
        // not NULL is listed.
        sqlite3_bind_text(row, 1, "%%", -1, SQLITE_STATIC);
        std::string out = "[";
        const char* keys[] = {"{\"id\":", ",\"invoice_number\":", ",\"date\":", ",\"to_name\":", ",\"grand_total\":",
                              ",\"created_at\":"};
        while (sqlite3_step(row) == SQLITE_ROW) {
            // More than the opening bracket written means an object is already out, so a comma
            // goes before every object but the first.
            if (out.size() > 1)
                out += ',';
            out += keys[0];
            out += std::to_string(sqlite3_column_int64(row, 0));
            for (int column = 1; column <= 3; ++column) {
                out += keys[column];
                json::append_string(out, reinterpret_cast<const char*>(sqlite3_column_text(row, column)));
            }
            out += keys[4];
            append_number(out, sqlite3_column_double(row, 4));
            out += keys[5];
            json::append_string(out, reinterpret_cast<const char*>(sqlite3_column_text(row, 5)));
            out += '}';
        }
        out += ']';
        sqlite3_finalize(row);
        benchmark::DoNotOptimize(out.size());
    }
}

// One invoice with its lines, by a random id among the shop's 250,000.
void BM_get_invoice_by_id_command(benchmark::State& state) {
    auto& program = shop_program();
    std::mt19937 random(5);
    std::vector<double> micros;
    for (auto _ : state) {
        // An id uniform in 1..shop_invoices; seed 5 gives the same lookups on every run.
        auto arguments = "{\"id\":" + std::to_string(1 + random() % shop_invoices) + "}";
        auto started = Clock::now();
        auto answer = run_command(*program.app, "get_invoice_by_id", arguments);
        auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        if (!answer.ok) {
            state.SkipWithError(answer.error.c_str());
            break;
        }
        state.SetIterationTime(elapsed);
        micros.push_back(elapsed * 1e6);
    }
    if (!micros.empty())
        report_percentiles(state, micros);
}

// --- bulk import: 20,000 entries into 20,000 products, half of them known -----

fs::path import_shop_file() {
    // Built once with import_rows products and no invoices, under a temporary name and then
    // renamed, so only a finished build carries the name the exists check looks for.
    auto file = cache_dir() / "shop-20k.sqlite";
    if (!fs::exists(file)) {
        fs::create_directories(cache_dir());
        build_shop(cache_dir() / "building-20k.sqlite", import_rows, 0);
        fs::rename(cache_dir() / "building-20k.sqlite", file);
    }
    return file;
}

// Every other entry names a stored product in other letter case; the rest are new.
struct ImportEntry {
    std::string name;
    double price;
};

// An odd index takes the stored product's name in capitals; an even index gets "New item" and its
// number, e.g. "New item 2". The price is 10 + index % 50, so index 1 gives 11, 49 gives 59 and 50
// gives 10.
std::vector<ImportEntry> import_entries() {
    std::vector<ImportEntry> entries;
    for (int index = 1; index <= import_rows; ++index) {
        std::string name = index % 2 ? product_name(index) : "New item " + std::to_string(index);
        if (index % 2)
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        entries.push_back({name, 10.0 + index % 50});
    }
    return entries;
}

// Sale price is price + 5, stock 10 and alert 5: the same values the Product records and the raw
// side use.
std::string import_json(const std::vector<ImportEntry>& entries) {
    std::string json = R"({"products":[)";
    for (std::size_t index = 0; index < entries.size(); ++index) {
        json += index ? ",{\"name\":" : "{\"name\":";
        json += json::string_text(entries[index].name);
        json += R"(,"unit":"pcs","purchase_price":)" + number_text(entries[index].price) + R"(,"sale_price":)" +
                number_text(entries[index].price + 5) + R"(,"stock_qty":10,"low_stock_alert":5})";
    }
    return json + "]}";
}

// How a run reaches the import: the command driver's text entry (the argument
// text parsed in the dispatch), the dispatch with the arguments already parsed
// (as the window's bridge hands over a call it parsed), or the body alone.
enum class ImportPath { text, parsed, body };

// Entries, argument text, parsed tree and records are built once before the loop. Each iteration
// opens a fresh Program on a copy of the import shop with timing paused, so only the import call
// is measured.
void bulk_import(benchmark::State& state, ImportPath path) {
    bool through_dispatch = path != ImportPath::body;
    auto entries = import_entries();
    auto json = import_json(entries);
    // Parsed once here, so the parsed path times the dispatch without the parse.
    auto parsed = json::parse_checked(json).release_value();
    std::vector<Product> records;
    for (const auto& entry : entries) {
        Product product;
        product.name = entry.name;
        product.unit = "pcs";
        product.purchase_price = entry.price;
        product.sale_price = entry.price + 5;
        product.stock_qty = 10;
        product.low_stock_alert = 5;
        records.push_back(product);
    }
    for (auto _ : state) {
        state.PauseTiming();
        {
            Program program(import_shop_file(), "import");
            if (through_dispatch && !program.through_dispatch)
                state.SetLabel("body called directly: the dispatch does not answer yet");
            state.ResumeTiming();
            // The body is called when it is asked for or when the dispatch does not answer;
            // otherwise the text or the parsed tree goes through run_command.
            bool ok = !through_dispatch || !program.through_dispatch
                          ? !bulk_import_products(program.app->db, records).is_error()
                      : path == ImportPath::text ? run_command(*program.app, "bulk_import_products", json).ok
                                                 : run_command(*program.app, "bulk_import_products", &parsed).ok;
            // Paused before the block ends, so the program's teardown is not timed.
            state.PauseTiming();
            if (!ok)
                state.SkipWithError("bulk_import_products failed");
        }
        state.ResumeTiming();
    }
    // kIsRate divides by the measured time: 5 iterations × 20,000 rows in 2 s shows as 50,000
    // rows/s.
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(import_rows) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

void BM_bulk_import_command(benchmark::State& state) { bulk_import(state, ImportPath::text); }
void BM_bulk_import_parsed_command(benchmark::State& state) { bulk_import(state, ImportPath::parsed); }
void BM_bulk_import_body(benchmark::State& state) { bulk_import(state, ImportPath::body); }

// The import's statements on a raw connection: one scan for the names, then one
// update or insert per entry in one transaction.
void BM_bulk_import_raw(benchmark::State& state) {
    auto entries = import_entries();
    for (auto _ : state) {
        // A fresh copy of the import shop for each iteration, made while timing is paused.
        state.PauseTiming();
        auto file = cache_dir() / "raw-import.sqlite";
        fs::remove(file);
        fs::copy_file(import_shop_file(), file);
        {
            Raw raw(file);
            state.ResumeTiming();
            // One transaction covers the scan and every write.
            raw.exec("BEGIN DEFERRED");
            std::unordered_map<std::string, std::int64_t> ids;
            // Maps each stored name, folded to lower case, to its id. Only ASCII A–Z are folded,
            // so "APPLE" and "apple" share a key while other letters stay as they are. Emplace
            // keeps the first id, which is the lowest given ORDER BY id.
            sqlite3_stmt* scan = raw.prepare("SELECT id, name FROM products ORDER BY id");
            while (sqlite3_step(scan) == SQLITE_ROW) {
                std::string key = reinterpret_cast<const char*>(sqlite3_column_text(scan, 1));
                for (char& c : key)
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
                ids.emplace(std::move(key), sqlite3_column_int64(scan, 0));
            }
            sqlite3_finalize(scan);
            // A known name changes only unit and sale price; purchase price and stock stay.
            sqlite3_stmt* update = raw.prepare("UPDATE products SET unit=?1, sale_price=?2 WHERE id=?3");
            sqlite3_stmt* insert = raw.prepare(
                "INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, low_stock_alert) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
            for (const auto& entry : entries) {
                std::string key = entry.name;
                for (char& c : key)
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c - 'A' + 'a');
                auto found = ids.find(key);
                if (found != ids.end()) {
                    sqlite3_reset(update);
                    sqlite3_bind_text(update, 1, "pcs", -1, SQLITE_STATIC);
                    sqlite3_bind_double(update, 2, entry.price + 5);
                    sqlite3_bind_int64(update, 3, found->second);
                    check(sqlite3_step(update), raw.handle, "update");
                } else {
                    sqlite3_reset(insert);
                    sqlite3_bind_text(insert, 1, entry.name.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(insert, 2, "pcs", -1, SQLITE_STATIC);
                    sqlite3_bind_double(insert, 3, entry.price);
                    sqlite3_bind_double(insert, 4, entry.price + 5);
                    sqlite3_bind_double(insert, 5, 10);
                    sqlite3_bind_double(insert, 6, 5);
                    check(sqlite3_step(insert), raw.handle, "insert");
                    // The new name joins the map, so a later entry with the same name in another
                    // case updates this row instead of inserting a second one.
                    ids.emplace(std::move(key), sqlite3_last_insert_rowid(raw.handle));
                }
            }
            sqlite3_finalize(update);
            sqlite3_finalize(insert);
            raw.exec("COMMIT");
            // Paused before Raw closes and the copy is removed.
            state.PauseTiming();
        }
        fs::remove(file);
        state.ResumeTiming();
    }
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(import_rows) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

}  // namespace

// Manual time, because only the call inside each iteration is timed. saves_per_side is read when
// these registrations run, before main, so QORVANE_BENCH_SAVES must be set at launch.
BENCHMARK(BM_save_invoice_command)->Iterations(saves_per_side())->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_invoice_body)->Iterations(saves_per_side())->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_invoice_raw)->Iterations(saves_per_side())->UseManualTime()->Unit(benchmark::kMicrosecond);
// No manual time: the whole loop body is timed on the benchmark's clock.
BENCHMARK(BM_get_products_command)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_products_body)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_products_raw)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_products_command)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_all_products_raw)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_invoices_command)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_get_invoices_raw)->Iterations(10)->Unit(benchmark::kMillisecond);
// 2000 lookups, each timed around the command alone.
BENCHMARK(BM_get_invoice_by_id_command)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bulk_import_command)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bulk_import_parsed_command)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bulk_import_body)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bulk_import_raw)->Iterations(5)->Unit(benchmark::kMillisecond);

// Supplies main, which runs every row registered above in this order.
BENCHMARK_MAIN();

// Instant backups on a shop with several years of sales: one snapshot and one
// whole instant-backup run against `cp` of the same file, and how long a sale
// waits at the counter while instant backups run back to back.
//
// The shop file of the catalogue benchmark is used when it is in the cache;
// otherwise a medium shop (20,000 products, 3 years of invoices of 5 lines) is
// built once and kept there. QORVANE_BENCH_SAVES sets the number of sales saved.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.h"
#include "backup/instant_backup.h"
#include "backup/snapshot.h"
#include "core/app.h"
#include "core/schema.h"
#include "shop_db.h"

namespace fs = std::filesystem;
using namespace qorvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int medium_products = 20'000;
constexpr int medium_invoices = 150'000;  // about 140 a day for three years
constexpr int lines_per_invoice = 5;

using shop_bench::cache_dir;
using shop_bench::check;

void build_medium_shop(const fs::path& file) {
    fs::remove(file);
    {
        auto connection = Connection::open(file).release_value();
        if (init_db(connection).is_error())
            throw std::runtime_error("init_db failed");
    }
    sqlite3* raw = nullptr;
    check(sqlite3_open(file.c_str(), &raw), raw, "open");
    check(sqlite3_exec(raw, "PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN", nullptr, nullptr, nullptr),
          raw, "begin");
    sqlite3_stmt* product = nullptr;
    check(sqlite3_prepare_v2(raw,
                             "INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, category) "
                             "VALUES (?1, 'pcs', ?2, ?3, 1e9, 'grocery')",
                             -1, &product, nullptr),
          raw, "product");
    for (int index = 1; index <= medium_products; ++index) {
        auto name = "Product " + std::to_string(index);
        sqlite3_reset(product);
        sqlite3_bind_text(product, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(product, 2, 10 + index % 90);
        sqlite3_bind_double(product, 3, 15 + index % 120);
        check(sqlite3_step(product), raw, "product");
    }
    sqlite3_finalize(product);
    sqlite3_stmt* invoice = nullptr;
    check(sqlite3_prepare_v2(raw,
                             "INSERT INTO invoices (invoice_number, date, from_name, to_name, subtotal, tax_amount, "
                             "grand_total, created_at) VALUES (?1, date(?2), 'Corner Shop', ?3, 500, 25, 525, ?2)",
                             -1, &invoice, nullptr),
          raw, "invoice");
    sqlite3_stmt* item = nullptr;
    check(sqlite3_prepare_v2(raw,
                             "INSERT INTO invoice_items (invoice_id, product_id, description, unit, qty, unit_price, "
                             "purchase_price_at_sale) VALUES (?1, ?2, ?3, 'pcs', ?4, 20, 12)",
                             -1, &item, nullptr),
          raw, "item");
    std::mt19937 random(7);
    for (int index = 1; index <= medium_invoices; ++index) {
        // Spread over three years, a few minutes apart.
        auto minutes = static_cast<long>(index) * 3 * 365 * 24 * 60 / medium_invoices;
        char created[32], number[32];
        std::time_t moment = 1672531200 + minutes * 60;  // 2023-01-01
        std::tm calendar{};
        gmtime_r(&moment, &calendar);
        std::strftime(created, sizeof created, "%Y-%m-%d %H:%M:%S", &calendar);
        std::snprintf(number, sizeof number, "INV-%06d", index);
        auto customer = "Customer " + std::to_string(index % 5000);
        sqlite3_reset(invoice);
        sqlite3_bind_text(invoice, 1, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(invoice, 2, created, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(invoice, 3, customer.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(invoice), raw, "invoice");
        auto invoice_id = sqlite3_last_insert_rowid(raw);
        for (int line = 0; line < lines_per_invoice; ++line) {
            int product_id = 1 + static_cast<int>(random() % medium_products);
            auto description = "Product " + std::to_string(product_id);
            sqlite3_reset(item);
            sqlite3_bind_int64(item, 1, invoice_id);
            sqlite3_bind_int64(item, 2, product_id);
            sqlite3_bind_text(item, 3, description.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(item, 4, 1 + line);
            check(sqlite3_step(item), raw, "line");
        }
    }
    sqlite3_finalize(invoice);
    sqlite3_finalize(item);
    check(sqlite3_exec(raw, "COMMIT; PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), raw, "commit");
    sqlite3_close(raw);
}

fs::path shop_file() {
    auto catalogue_shop = cache_dir() / "shop-100k-250k.sqlite";
    if (fs::exists(catalogue_shop))
        return catalogue_shop;
    auto file = cache_dir() / "backup-shop-20k-150k.sqlite";
    if (!fs::exists(file)) {
        fs::create_directories(cache_dir());
        auto started = Clock::now();
        build_medium_shop(cache_dir() / "building-backup-shop.sqlite");
        fs::rename(cache_dir() / "building-backup-shop.sqlite", file);
        std::fprintf(stderr, "built %s in %.1f s\n", file.c_str(),
                     std::chrono::duration<double>(Clock::now() - started).count());
    }
    return file;
}

// A started program, logged in, whose data folder holds a copy of the shop and
// whose backup folder lies in its own HOME.
struct Program : shop_bench::Program {
    Program() : shop_bench::Program(shop_file(), "backup") {
        if (!through_dispatch)
            throw std::runtime_error("the benchmark's administrator could not be made");
    }
    fs::path database_path() const { return database(); }
};

Program& program() {
    static Program instance;
    return instance;
}

double seconds_since(Clock::time_point started) { return std::chrono::duration<double>(Clock::now() - started).count(); }

void drop_copies(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder, ignored);
}

// `cp` of the live file, as a person would copy it by hand (its data may still
// sit in the page cache afterwards), and `cp` followed by fsync: what the
// snapshot's flush to disk adds over a plain copy.
void copy_with_cp(benchmark::State& state, bool then_fsync) {
    auto& shop = program();
    auto target = shop.root / "cp-copy.sqlite";
    auto command = "cp '" + shop.database_path().string() + "' '" + target.string() + "'";
    for (auto _ : state) {
        fs::remove(target);
        auto started = Clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
        if (then_fsync) {
            int descriptor = ::open(target.c_str(), O_RDONLY);
            ::fsync(descriptor);
            ::close(descriptor);
        }
        state.SetIterationTime(seconds_since(started));
    }
    state.counters["MB"] = static_cast<double>(fs::file_size(shop.database_path())) / 1e6;
}

void BM_cp(benchmark::State& state) { copy_with_cp(state, false); }
void BM_cp_then_fsync(benchmark::State& state) { copy_with_cp(state, true); }

// One copy through the online backup: temporary file, fsync, time, rename.
void BM_snapshot(benchmark::State& state) {
    auto& shop = program();
    auto folder = shop.root / "snapshots";
    drop_copies(folder);
    for (auto _ : state) {
        auto started = Clock::now();
        if (snapshot_database(shop.database_path(), folder / "copy.sqlite").is_error())
            state.SkipWithError("snapshot failed");
        state.SetIterationTime(seconds_since(started));
    }
}

// A whole instant-backup run: the dated copy, pruning, and the latest and oldest copies.
void BM_instant_backup_run(benchmark::State& state) {
    auto& shop = program();
    drop_copies(shop.root / "home" / "Documents" / "QorvaneBackup" / "InstantBackups");
    for (auto _ : state) {
        auto started = Clock::now();
        run_instant_backup(shop.database_path());
        state.SetIterationTime(seconds_since(started));
    }
}

int saves() {
    const char* configured = std::getenv("QORVANE_BENCH_SAVES");
    return configured ? std::max(10, std::atoi(configured)) : 60;
}

std::string invoice_json(int sequence) {
    std::string items;
    for (int line = 0; line < lines_per_invoice; ++line) {
        int product_id = 1 + (sequence * 7919 + line * 104729) % medium_products;
        items += (line ? "," : "") + std::string(R"({"product_id":)") + std::to_string(product_id) +
                 R"(,"description":"Product )" + std::to_string(product_id) +
                 R"(","unit":"pcs","qty":1,"unit_price":20,"purchase_price_at_sale":0})";
    }
    return R"({"invoice":{"invoice_number":"INV-B-)" + std::to_string(sequence) +
           R"(","date":"2026-01-01","from_name":"Corner Shop","from_address":"","from_contact":"","to_name":"Walk-in",)"
           R"("to_address":"","to_contact":"","items":[)" +
           items +
           R"(],"tax_rate":0,"discount_raw":"","notes":"","subtotal":100,"tax_amount":0,"discount_amount":0,)"
           R"("courier_cost":0,"grand_total":100}})";
}

// save_invoice through the dispatch, with or without instant backups running
// back to back beside it; reports the longest wait and any failed sale.
void save_invoices(benchmark::State& state, bool backups_running) {
    auto& shop = program();
    drop_copies(shop.root / "home" / "Documents" / "QorvaneBackup" / "InstantBackups");
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::thread backups([&] {
        while (backups_running && !stop) {
            run_instant_backup(shop.database_path());
            ++runs;
        }
    });
    std::vector<double> millis;
    int failures = 0;
    static int sequence = 0;
    for (auto _ : state) {
        auto json = invoice_json(sequence++);
        auto started = Clock::now();
        bool ok = run_command(*shop.app, "save_invoice", json).ok;
        auto elapsed = seconds_since(started);
        failures += !ok;
        state.SetIterationTime(elapsed);
        millis.push_back(elapsed * 1e3);
        // Give the backups room to start again, as between two sales at a counter.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    backups.join();
    wait_for_instant_backups();
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["max_ms"] = millis.back();
    state.counters["failed_sales"] = failures;
    state.counters["backup_runs"] = runs.load();
}

void BM_save_invoice_alone(benchmark::State& state) { save_invoices(state, false); }
void BM_save_invoice_during_backups(benchmark::State& state) { save_invoices(state, true); }

}  // namespace

BENCHMARK(BM_cp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cp_then_fsync)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_snapshot)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_instant_backup_run)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_invoice_alone)->Iterations(saves())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_invoice_during_backups)->Iterations(saves())->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

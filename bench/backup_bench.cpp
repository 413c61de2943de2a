// Backups of a shop with a year of sales: one snapshot and one whole
// instant-backup run against `cp` of the same file, and how long a sale waits
// at the counter while instant backups run back to back beside it.
//
// Each row runs on the benchmark's shop (100,000 products, 250,000 invoices of
// 5 lines, the file the other benchmarks share); with QORVANE_BENCH_LARGE_SHOP=1
// the same rows also run on a shop ten times its size (2,500,000 invoices, about
// 1.5 GB), built once into the bench cache. QORVANE_BENCH_SAVES sets the number
// of sales saved per row; QORVANE_BENCH_WORK_DIR where the programs' folders
// (their live file and backups) lie.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backup/instant_backup.h"
#include "backup/snapshot.h"
#include "catalogue/invoices.h"
#include "core/app.h"
#include "shop_db.h"

namespace fs = std::filesystem;
using namespace qorvane;
using Clock = std::chrono::steady_clock;

namespace {

enum Shop { benchmark_shop = 0, large_shop = 1 };

constexpr int large_shop_invoices = 10 * shop_bench::shop_invoices;

bool large_shop_wanted() {
    const char* wanted = std::getenv("QORVANE_BENCH_LARGE_SHOP");
    return wanted && std::string(wanted) == "1";
}

fs::path large_shop_file() {
    auto file = shop_bench::cache_dir() / "shop-100k-2500k.sqlite";
    if (!fs::exists(file)) {
        fs::create_directories(shop_bench::cache_dir());
        auto started = Clock::now();
        auto building = shop_bench::cache_dir() / "building-large.sqlite";
        shop_bench::build_shop(building, shop_bench::shop_products, large_shop_invoices);
        fs::rename(building, file);
        std::fprintf(stderr, "built %s in %.1f s\n", file.c_str(),
                     std::chrono::duration<double>(Clock::now() - started).count());
    }
    return file;
}

// A started program on a copy of the shop, its backup folder in its own HOME.
// One instant backup is kept, so a run leaves three copies of the file at most.
struct Program : shop_bench::Program {
    explicit Program(Shop shop)
        : shop_bench::Program(shop == large_shop ? large_shop_file() : shop_bench::shop_file(),
                              shop == large_shop ? "backup-large" : "backup") {
        auto conn = app->db.lock().release_value();
        if (conn->execute_script("UPDATE shop_settings SET max_backups = 1").is_error())
            throw std::runtime_error("the keep count could not be set");
    }
};

// One program at a time, so two copies of the large shop never share the disk.
std::unique_ptr<Program> current;
Shop current_shop = benchmark_shop;

Program& program(Shop shop) {
    if (!current || current_shop != shop) {
        current.reset();
        current = std::make_unique<Program>(shop);
        current_shop = shop;
    }
    return *current;
}

Shop shop_of(const benchmark::State& state) { return static_cast<Shop>(state.range(0)); }

double seconds_since(Clock::time_point started) { return std::chrono::duration<double>(Clock::now() - started).count(); }

void count_size(benchmark::State& state, const fs::path& file) {
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

// `cp` of the live file, as a person would copy it by hand (its data may still
// sit in the page cache afterwards), and `cp` followed by fsync: what the
// snapshot's flush to disk adds over a plain copy.
void copy_with_cp(benchmark::State& state, bool then_fsync) {
    auto& shop = program(shop_of(state));
    auto target = shop.root / "cp-copy.sqlite";
    auto command = "cp '" + shop.database().string() + "' '" + target.string() + "'";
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
    fs::remove(target);
    count_size(state, shop.database());
}

void BM_cp(benchmark::State& state) { copy_with_cp(state, false); }
void BM_cp_then_fsync(benchmark::State& state) { copy_with_cp(state, true); }

// One snapshot of the live database through the program's connection: the
// stepped online backup into a temporary file, its check, fsync, time, rename.
void BM_snapshot(benchmark::State& state) {
    auto& shop = program(shop_of(state));
    auto target = shop.root / "snapshot.sqlite";
    for (auto _ : state) {
        fs::remove(target);  // as for `cp`: freeing the last copy is not part of making this one
        auto started = Clock::now();
        auto made = snapshot_live_database(shop.app->db, target);
        state.SetIterationTime(seconds_since(started));
        if (made.is_error())
            state.SkipWithError(made.error().text.c_str());
    }
    fs::remove(target);
    count_size(state, shop.database());
}

// A whole instant-backup run: the dated copy, pruning, and the latest and oldest copies.
void BM_instant_backup_run(benchmark::State& state) {
    auto& shop = program(shop_of(state));
    for (auto _ : state) {
        auto started = Clock::now();
        run_instant_backup(*shop.app);
        state.SetIterationTime(seconds_since(started));
    }
    count_size(state, shop.database());
}

int saves() {
    const char* configured = std::getenv("QORVANE_BENCH_SAVES");
    return configured ? std::max(10, std::atoi(configured)) : 200;
}

// A sale of five lines, each a product the shop sells with stock to spare.
InvoiceInput sale(std::mt19937& random, int sequence) {
    InvoiceInput invoice;
    invoice.invoice_number = "INV-B-" + std::to_string(sequence);
    invoice.date = "2026-01-01";
    invoice.from_name = "Corner Shop";
    invoice.to_name = "Walk-in";
    invoice.subtotal = invoice.grand_total = 100;
    for (int line = 0; line < shop_bench::lines_per_invoice; ++line) {
        int index = 0;
        do
            index = 1 + static_cast<int>(random() % shop_bench::shop_products);
        while (!shop_bench::sellable(index));
        invoice.items.push_back({index, shop_bench::product_name(index), "pcs", 1, 20, 0});
    }
    return invoice;
}

// Sales saved 20 ms apart through save_invoice, with or without instant backups
// running back to back beside them; a sale's time is how long it waits at the
// counter. Reports the median, the 99th percentile and the longest, and any
// sale that failed.
void save_invoices(benchmark::State& state, bool backups_running) {
    auto& shop = program(shop_of(state));
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::thread backups([&] {
        while (backups_running && !stop) {
            run_instant_backup(*shop.app);
            ++runs;
        }
    });
    std::mt19937 random(backups_running ? 17 : 19);
    static int sequence = 0;
    std::vector<double> millis;
    int failures = 0;
    std::string first_failure;
    for (auto _ : state) {
        auto invoice = sale(random, sequence++);
        auto started = Clock::now();
        auto saved = save_invoice(shop.app->db, invoice);
        auto elapsed = seconds_since(started);
        if (saved.is_error() && failures++ == 0)
            first_failure = saved.error().text;
        state.SetIterationTime(elapsed);
        millis.push_back(elapsed * 1e3);
        // The next customer: the backups go on meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    backups.join();
    std::sort(millis.begin(), millis.end());
    auto at = [&](double fraction) { return millis[static_cast<std::size_t>(fraction * (millis.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = millis.back();
    state.counters["failed_sales"] = failures;
    state.counters["backup_runs"] = runs.load();
    if (failures)
        state.SetLabel("first failure: " + first_failure);
}

void BM_save_invoice_alone(benchmark::State& state) { save_invoices(state, false); }
void BM_save_invoice_during_backups(benchmark::State& state) { save_invoices(state, true); }

}  // namespace

// The rows of one shop together, so each shop's program is set up once.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<Shop> shops = {benchmark_shop};
    if (large_shop_wanted())
        shops.push_back(large_shop);
    const std::pair<const char*, void (*)(benchmark::State&)> rows[] = {
        {"BM_cp", BM_cp},
        {"BM_cp_then_fsync", BM_cp_then_fsync},
        {"BM_snapshot", BM_snapshot},
        {"BM_instant_backup_run", BM_instant_backup_run},
        {"BM_save_invoice_alone", BM_save_invoice_alone},
        {"BM_save_invoice_during_backups", BM_save_invoice_during_backups},
    };
    for (auto shop : shops) {
        for (const auto& [name, row] : rows) {
            auto* bench = benchmark::RegisterBenchmark((std::string(name) + (shop == large_shop ? "/large_shop" : "/shop")).c_str(), row);
            bench->Arg(shop)->UseManualTime()->Unit(benchmark::kMillisecond);
            bool sales = std::string(name).starts_with("BM_save");
            bench->Iterations(sales ? saves() : std::string(name) == "BM_instant_backup_run" ? 3 : 5);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    current.reset();
    benchmark::Shutdown();
    return 0;
}

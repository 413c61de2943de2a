// Throughput of the JSON forms: writing a list of products as the product
// listings answer it, and reading a list back as bulk_import_products takes it.
#include <benchmark/benchmark.h>

#include <random>

#include "records/json.h"

namespace {

// Builds the list with a fixed seed of 42, so every run times the same prices; each name holds a
// double quote, which JSON text must escape, and a non-ASCII dash.
std::vector<qorvane::Product> make_products(std::size_t count) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> price(0.5, 5000.0);
    std::vector<qorvane::Product> products;
    products.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        qorvane::Product product;
        product.id = static_cast<std::int64_t>(i + 1);
        product.name = "Product \"" + std::to_string(i) + "\" — 1 kg";
        product.unit = "pcs";
        product.purchase_price = price(random);
        product.sale_price = product.purchase_price * 1.2;
        product.stock_qty = static_cast<double>(i % 250);
        product.low_stock_alert = 5;
        // Optional fields are mixed present and absent: category is missing when i % 3 is 0,
        // expiry date is present only for odd i, and vendor is missing when i % 5 is 0 (e.g. i =
        // 10 has no category, expiry or vendor).
        product.category = i % 3 ? std::optional<std::string>("Grocery") : std::nullopt;
        product.expiry_date = i % 2 ? std::optional<std::string>("2027-03-01") : std::nullopt;
        product.created_at = "2026-12-01 10:00:00";
        product.vendor_id = i % 5 ? std::optional<std::int64_t>(static_cast<std::int64_t>(i % 40)) : std::nullopt;
        products.push_back(std::move(product));
    }
    return products;
}

void WriteProductList(benchmark::State& state) {
    auto products = make_products(static_cast<std::size_t>(state.range(0)));
    // Only the last iteration's size is kept; the list does not change between iterations, so that
    // size serves for the byte count of every iteration.
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = qorvane::json::to_json(products);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    // Items are products, so the reported item rate is products written per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(WriteProductList)->Arg(100000)->Unit(benchmark::kMillisecond);

void ReadProductList(benchmark::State& state) {
    // The text is written once, before the timed loop, so only parsing is measured.
    std::string text = qorvane::json::to_json(make_products(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto products = qorvane::json::read_text<std::vector<qorvane::Product>>(text);
        // A parse error ends the run with the reader's own message instead of reporting a time.
        if (products.is_error())
            state.SkipWithError(products.error().text.c_str());
        benchmark::DoNotOptimize(products);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadProductList)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

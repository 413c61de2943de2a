#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/app.h"

namespace shop_bench {

namespace fs = std::filesystem;

// A shop of realistic size: 100,000 products and 250,000 invoices of 5 lines,
// saved on 336 days of 2025 (the 1st to the 28th of every month).
constexpr int shop_products = 100'000;
constexpr int shop_invoices = 250'000;
constexpr int lines_per_invoice = 5;

// Large generated databases are built once and kept here between runs.
fs::path cache_dir();

void check(int code, sqlite3* handle, const char* what);

// A thin raw connection: what the "raw" side of every pair uses.
struct Raw {
    sqlite3* handle = nullptr;
    explicit Raw(const fs::path& file) {
        check(sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr), handle, "open");
        sqlite3_busy_timeout(handle, 5000);
        sqlite3_exec(handle, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    }
    ~Raw() { sqlite3_close_v2(handle); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    void exec(const char* sql) { check(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), handle, sql); }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr), handle, sql);
        return statement;
    }
};

// Products: most sellable with plenty of stock; every seventh expired, every
// seventh (another) expiring far ahead, every tenth with little stock.
bool sellable(int index);
std::string product_name(int index);

// Builds a database of the program's own layout (through init_db) and fills it
// in one transaction with prepared statements.
void build_shop(const fs::path& file, int products, int invoices);
// The cached shop file of the full size, built on the first run.
fs::path shop_file();

// A started program whose data folder holds a copy of the given database, with
// an administrator logged in when the dispatch allows it.
struct Program {
    fs::path root;
    std::unique_ptr<qorvane::App> app;
    bool through_dispatch = false;

    Program(const fs::path& database, const std::string& label);
    ~Program();
    fs::path database() const;
};

}  // namespace shop_bench

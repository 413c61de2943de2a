/*
 * Checks that killing a process in the middle of invoice saving never leaves a damaged file or a
 * partial invoice. The test seeds three products, then runs 60 rounds. In each round it forks a
 * child that saves the same three-line invoice in a loop. The parent waits until the child reports
 * through a pipe that it has started, sleeps a random time under 30 ms, and kills the child with
 * SIGKILL. It then reopens the file and checks SQLite integrity, the line counts and each
 * product's stock drop.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "catalogue/invoices.h"
#include "core/app.h"
#include "core/schema.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::TestEnv;

namespace {

// Each invoice takes n units of product n, so k saved invoices lower product n by exactly k*n.
// That keeps the drop a whole number for the CAST AS INTEGER check below.
constexpr double initial_stock = 1e6;
// Shared by the child's invoice and the parent's checks: every whole invoice has exactly this many
// lines.
constexpr int products = 3;

// Sells one unit of product 1, two of product 2 and three of product 3 per
// invoice until it is killed; tells the parent through the pipe when it starts
// saving, so a slow start-up does not eat the time before the kill.
[[noreturn]] void save_invoices_forever(int ready_pipe) {
    // The exit codes 2, 3 and 4 tell setup, pipe and save failures apart. The parent accepts only
    // death by signal, so any of them fails the round with its status printed.
    auto app = setup_app();
    if (app.is_error())
        _exit(2);
    // The byte is written only after setup, so the random delay that follows is spent saving
    // rather than starting up.
    if (write(ready_pipe, "r", 1) != 1)
        _exit(4);
    InvoiceInput invoice;
    invoice.invoice_number = "INV-CRASH";
    invoice.date = "2026-01-01";
    for (int product = 1; product <= products; ++product)
        invoice.items.push_back({product, "item " + std::to_string(product), "pcs", double(product), 5, 0});
    while (true)
        if (save_invoice(app.value()->db, invoice).is_error())
            _exit(3);
}

// Reads column 0 of the first row of a one-value query. A failed step is recorded as a test
// failure with the SQL attached.
std::int64_t integer(Connection& connection, const std::string& sql) {
    auto statement = Statement::prepare(connection, sql).release_value();
    EXPECT_FALSE(statement.first_row().is_error()) << sql;
    return statement.integer(0).value();
}

}  // namespace

// A save killed at any moment leaves the file sound and each invoice whole
// (header, every line, every stock decrement) or absent.
TEST(InvoiceCrash, KilledWhileSavingLeavesOnlyWholeInvoices) {
    // The braces release the seeding app and its connection before the first fork, so each child
    // starts from committed product rows.
    TestEnv env;
    {
        auto app = env.start();
        ASSERT_TRUE(app);
        auto conn = app->db.lock().release_value();
        for (int product = 1; product <= products; ++product)
            ASSERT_FALSE(conn->execute_script("INSERT INTO products (id, name, stock_qty) VALUES (" +
                                              std::to_string(product) + ", 'p', " + std::to_string(initial_stock) + ")")
                             .is_error());
    }
    // The fixed seed makes the sequence of kill delays the same on every run.
    std::mt19937 random(20260101);
    const int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // save_invoices_forever is noreturn, so the child never reaches the parent code below.
        if (child == 0)
            save_invoices_forever(ready[1]);
        // Closing the parent's copy of the write end lets read return 0 if the child exits before
        // writing, instead of blocking forever.
        close(ready[1]);
        char signal_byte = 0;
        bool started = read(ready[0], &signal_byte, 1) == 1;
        close(ready[0]);
        if (started)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        // SIGKILL cannot be caught, so the child's open transaction is cut off mid-way and must be
        // undone when the file is next opened.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(started && WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;

        auto connection = Connection::open(env.data_dir() / database_file_name).release_value();
        auto check = Statement::prepare(connection, "PRAGMA integrity_check").release_value();
        ASSERT_FALSE(check.first_row().is_error());
        ASSERT_EQ(check.text(0).value(), "ok") << "round " << round;
        auto invoices = integer(connection, "SELECT COUNT(*) FROM invoices");
        ASSERT_EQ(integer(connection, "SELECT COUNT(*) FROM invoice_items"), invoices * products) << "round " << round;
        // The total line count alone could hide one invoice with extra lines and another with too
        // few, so each invoice's own line count is checked as well.
        ASSERT_EQ(integer(connection, "SELECT COUNT(*) FROM invoices i WHERE (SELECT COUNT(*) FROM invoice_items l "
                                      "WHERE l.invoice_id = i.id) != " + std::to_string(products)),
                  0);
        // Example: after 10 whole invoices, product 3 must have dropped by 30, leaving 999970.
        for (int product = 1; product <= products; ++product)
            ASSERT_EQ(integer(connection, "SELECT CAST(" + std::to_string(initial_stock) +
                                              " - stock_qty AS INTEGER) FROM products WHERE id = " +
                                              std::to_string(product)),
                      invoices * product)
                << "round " << round << ", product " << product;
    }
    auto connection = Connection::open(env.data_dir() / database_file_name).release_value();
    // All children write to the same file, so this count is the total across all rounds.
    EXPECT_GT(integer(connection, "SELECT COUNT(*) FROM invoices"), 0);  // the children did get to save
}

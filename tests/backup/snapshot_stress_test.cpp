#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <random>
#include <thread>

#include "backup/backup_folder.h"
#include "backup/instant_backup.h"
#include "backup/private_files.h"
#include "backup/snapshot.h"
#include "support/test_env.h"
#include "backup_fixture.h"

using namespace qorvane;
using qorvane::testing::BackupTest;
using qorvane::testing::call;
namespace fs = std::filesystem;

namespace {

// Commits one invoice with its line after another through the program's own
// connection, as the counter does while a backup runs, until stopped.
class InvoiceWriter {
public:
    explicit InvoiceWriter(DbState& db)
        : thread_([this, &db] {
              while (!stop_) {
                  commit_one(db);
                  // A counter commits a sale now and then, not in one unbroken stream.
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~InvoiceWriter() {
        stop_ = true;
        thread_.join();
    }
    int commits() const { return commits_; }
    int failures() const { return failures_; }

private:
    void commit_one(DbState& db) {
        auto conn = db.lock();
        auto script = "BEGIN; INSERT INTO invoices (invoice_number, date, grand_total) VALUES ('N', '2026-01-01', 10); "
                      "INSERT INTO invoice_items (invoice_id, description, qty, unit_price) "
                      "VALUES (last_insert_rowid(), 'Tea', 1, 10); COMMIT;";
        if (conn.is_error() || conn.value()->execute_script(script).is_error()) {
            if (!conn.is_error())
                (void)conn.value()->execute_script("ROLLBACK");
            ++failures_;
            return;
        }
        ++commits_;
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> commits_{0};
    std::atomic<int> failures_{0};
    std::thread thread_;
};

// One count of a database file; -1 when it cannot be read.
std::int64_t count_in(const fs::path& file, const char* sql) {
    auto connection = Connection::open_read_only(file);
    if (connection.is_error())
        return -1;
    auto count = Statement::prepare(connection.value(), sql);
    if (count.is_error() || count.value().first_row().is_error())
        return -1;
    return count.value().integer(0).value();
}

std::vector<fs::path> entries_where(const fs::path& folder, bool (*wanted)(std::string_view)) {
    std::vector<fs::path> found;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (wanted(entry.path().filename().native()))
                found.push_back(entry.path());
    return found;
}

}  // namespace

TEST_F(BackupTest, SnapshotsTakenInStepsWhileInvoicesAreCommittedAreEachOneWholeState) {
    // About 8 MB, so each copy takes several steps with commits between them.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO expenses (name, notes) SELECT 'Rent', printf('%.300c', 'x') FROM n");
    auto target = env.root() / "copy.sqlite";
    std::int64_t previous = 0;
    InvoiceWriter writer(app->db);
    for (int round = 0; round < 30; ++round) {
        auto made = snapshot_live_database(app->db, target);
        ASSERT_FALSE(made.is_error()) << made.error().text;
        ASSERT_EQ(integrity_of(target), "ok") << "snapshot " << round;
        // Every commit adds an invoice and its line: a copy that mixed two
        // states would hold more of one than of the other.
        auto invoices = invoices_in(target);
        ASSERT_EQ(count_in(target, "SELECT count(*) FROM invoice_items"), invoices) << "snapshot " << round;
        ASSERT_GE(invoices, previous);  // never older than the last
        previous = invoices;
    }
    EXPECT_GT(writer.commits(), 0);
    EXPECT_EQ(writer.failures(), 0);  // no change fails because a copy is being taken
}

TEST_F(BackupTest, InstantBackupsOfALargeShopRunBackToBackWhileEveryChangeSucceeds) {
    // About 200 MB of expenses, written in one transaction.
    constexpr int rows = 400'000;
    sql("BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
        ") INSERT INTO expenses (name, notes) SELECT 'Stock ' || i, printf('%.480c', 'n') FROM n; COMMIT;");
    sql("UPDATE shop_settings SET max_backups = 1000");  // every copy stays, to be checked
    ASSERT_TRUE(call(*app, "create_admin_account", R"({"name":"O","email":"o@example.com","password":"owner-password-1"})")
                    .starts_with("ok "));

    // Each change asks for an instant backup; one runs after the other as long
    // as changes come. The changes go on until two copies have been made while
    // they were made.
    int changes = 0;
    while (count_instant_backups(instant_folder()) < 2) {
        auto answer = call(*app, "add_expense", R"({"expense":{"name":"Tea","category":"Other","amount":2,"frequency":"monthly","notes":""}})");
        ASSERT_TRUE(answer.starts_with("ok ")) << "change " << changes << ": " << answer;
        ASSERT_LT(++changes, 1'000'000) << "no backup was ever made";
    }
    wait_for_instant_backups();

    auto made = entries_where(instant_folder(), is_instant_backup_file);
    ASSERT_GE(made.size(), 2u);
    for (const auto& file : made)
        EXPECT_EQ(integrity_of(file), "ok") << file;
    // The last run started after the last change: its copy holds every one.
    EXPECT_EQ(count_in(instant_folder() / "latest.sqlite", "SELECT count(*) FROM expenses"), rows + changes);
    std::cout << changes << " changes while " << made.size() << " backups were made\n";
}

TEST_F(BackupTest, BackupsKilledAtRandomMomentsLeaveOnlySoundFilesAndTheNextRunClearsTheRest) {
    sql("INSERT INTO products (name) VALUES ('Tea')");
    wait_for_instant_backups();  // the child below must not inherit a running worker
    constexpr int kills = 200;
    std::mt19937 random(20240305);
    std::set<fs::path> abandoned;
    for (int round = 0; round < kills; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                run_instant_backup(*app);
                (void)create_backup(app->db);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        for (const auto& folder : {backup_folder(), instant_folder()})
            for (const auto& file : entries_where(folder, is_partial_file_name))
                abandoned.insert(file.filename());
    }

    for (const auto& folder : {backup_folder(), instant_folder()}) {
        for (const auto& file : entries_where(folder, is_backup_file))
            EXPECT_EQ(integrity_of(file), "ok") << file;
        for (const auto& file : entries_where(folder, is_instant_backup_file))
            EXPECT_EQ(integrity_of(file), "ok") << file;
        for (auto fixed : {"latest.sqlite", "oldest.sqlite"}) {
            if (fs::exists(folder / fixed)) {
                EXPECT_EQ(integrity_of(folder / fixed), "ok") << fixed;
            }
        }
    }
    std::cout << "killed " << kills << " backup runs; " << abandoned.size()
              << " of them left a temporary file behind\n";

    run_instant_backup(*app);
    ASSERT_FALSE(create_backup(app->db).is_error());
    EXPECT_TRUE(entries_where(backup_folder(), is_partial_file_name).empty());
    EXPECT_TRUE(entries_where(instant_folder(), is_partial_file_name).empty());
}

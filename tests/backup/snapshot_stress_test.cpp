#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "backup/backup_folder.h"
#include "backup/instant_backup.h"
#include "backup/private_files.h"
#include "backup/snapshot.h"
#include "backup_fixture.h"

using namespace qorvane;
using qorvane::testing::BackupTest;
namespace fs = std::filesystem;

namespace {

// Another connection that commits one invoice with its lines after another,
// as the counter does while a backup runs.
class InvoiceWriter {
public:
    explicit InvoiceWriter(const fs::path& database)
        : thread_([this, database] {
              auto connection = Connection::open(database).release_value();
              while (!stop_) {
                  auto script = "BEGIN; INSERT INTO invoices (invoice_number, date, grand_total) VALUES ('N', "
                                "'2026-01-01', 10); INSERT INTO invoice_items (invoice_id, description, qty, unit_price) "
                                "VALUES (last_insert_rowid(), 'Tea', 1, 10); COMMIT;";
                  if (connection.execute_script(script).is_error()) {
                      (void)connection.execute_script("ROLLBACK");
                      ++failures_;
                  } else {
                      ++commits_;
                  }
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
    std::atomic<bool> stop_{false};
    std::atomic<int> commits_{0};
    std::atomic<int> failures_{0};
    std::thread thread_;
};

std::vector<fs::path> entries_where(const fs::path& folder, bool (*wanted)(std::string_view)) {
    std::vector<fs::path> found;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (wanted(entry.path().filename().native()))
                found.push_back(entry.path());
    return found;
}

}  // namespace

TEST_F(BackupTest, SnapshotsTakenWhileInvoicesAreCommittedAreAlwaysSound) {
    // Kept in memory-backed storage where there is one: the point is the locking
    // between the two connections, not the disk's flush time.
    auto folder = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / env.root().filename() : env.root() / "work";
    fs::create_directories(folder);
    struct RemovedAtEnd {
        fs::path folder;
        ~RemovedAtEnd() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{folder};
    auto source = folder / "live.sqlite";
    {
        auto connection = Connection::open(source).release_value();
        ASSERT_FALSE(init_db(connection).is_error());
    }
    auto target = folder / "copy.sqlite";
    std::int64_t previous = 0;
    InvoiceWriter writer(source);
    for (int round = 0; round < 500; ++round) {
        auto made = snapshot_database(source, target);
        ASSERT_FALSE(made.is_error()) << made.error().text;
        ASSERT_EQ(integrity_of(target), "ok") << "snapshot " << round;
        auto invoices = invoices_in(target);
        ASSERT_GE(invoices, previous);  // each copy is one state, never older than the last
        previous = invoices;
    }
    EXPECT_GT(writer.commits(), 0);
    EXPECT_EQ(writer.failures(), 0);  // no change fails because a copy is being taken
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

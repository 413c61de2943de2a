#include "backup/backup.h"
#include "backup/backup_folder.h"
#include "backup/instant_backup.h"
#include "backup_fixture.h"
#include "catalogue/invoices.h"
#include "support/first_layout.h"
#include "platform/local_clock.h"

#include <sys/stat.h>

using namespace qorvane;
using qorvane::testing::BackupTest;
using qorvane::testing::names_in;
using qorvane::testing::error_of;
namespace fs = std::filesystem;

namespace {

std::string local_date_text(std::chrono::hours shift = {}) {
    auto moment = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + shift);
    std::tm calendar{};
    localtime_r(&moment, &calendar);
    return platform::format_local_time(calendar, "%Y-%m-%d");
}

std::size_t backup_count(const fs::path& folder) {
    std::size_t count = 0;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            count += is_backup_file(entry.path().filename().string());
    return count;
}

}  // namespace

TEST_F(BackupTest, ManualBackupMakesACopyAndLeavesTheDailyMarkerAlone) {
    auto result = manual_backup(handle(), app->db);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Backup completed successfully.");
    ASSERT_TRUE(result.backup_path);
    EXPECT_EQ(integrity_of(*result.backup_path), "ok");
    EXPECT_FALSE(fs::exists(backup_folder() / ".last_auto_backup_date"));
    EXPECT_EQ(get_backup_folder(), backup_folder().string());
}

TEST_F(BackupTest, DailyBackupRunsOncePerLocalDate) {
    auto first = run_auto_backup_if_needed(handle(), app->db);
    EXPECT_EQ(first, (BackupResult{true, "Automatic daily backup completed.", first.backup_path}));
    EXPECT_TRUE(first.backup_path);
    EXPECT_EQ(read_file(backup_folder() / ".last_auto_backup_date"), local_date_text());
    EXPECT_EQ(run_auto_backup_if_needed(handle(), app->db), (BackupResult{true, "Already backed up today.", std::nullopt}));
    EXPECT_EQ(backup_count(backup_folder()), 1u);

    put_file(backup_folder() / ".last_auto_backup_date", local_date_text() + "\r\n");  // white space is ignored
    EXPECT_EQ(run_auto_backup_if_needed(handle(), app->db).message, "Already backed up today.");
    put_file(backup_folder() / ".last_auto_backup_date", local_date_text(std::chrono::hours(-24)));
    EXPECT_EQ(run_auto_backup_if_needed(handle(), app->db).message, "Automatic daily backup completed.");
    EXPECT_EQ(read_file(backup_folder() / ".last_auto_backup_date"), local_date_text());
}

TEST_F(BackupTest, WithoutADatabaseNoBackupCommandCopiesOrMarksAnything) {
    fs::remove(database());
    BackupResult none{false, "No database found yet — nothing to back up.", std::nullopt};
    EXPECT_EQ(manual_backup(handle(), app->db), none);
    EXPECT_EQ(run_auto_backup_if_needed(handle(), app->db), none);
    EXPECT_EQ(run_scheduled_backup(handle(), app->db, "1pm"), none);
    EXPECT_FALSE(fs::exists(backup_folder()));
}

TEST_F(BackupTest, ScheduledSlotIsDueInItsHourUntilItsBackupSucceeds) {
    auto at = [](int hour, int minute) {
        auto calendar = platform::local_now().calendar;
        calendar.tm_hour = hour, calendar.tm_min = minute;
        return calendar;
    };
    auto folder = backup_folder();
    const std::pair<std::tm, std::optional<std::string>> before[] = {
        {at(12, 59), std::nullopt}, {at(13, 0), "1pm"}, {at(13, 59), "1pm"}, {at(14, 0), std::nullopt}, {at(21, 30), "9pm"}};
    for (const auto& [time, due] : before)
        EXPECT_EQ(scheduled_slot_due(folder, time), due) << time.tm_hour << ":" << time.tm_min;

    auto result = run_scheduled_backup(handle(), app->db, "1pm");
    EXPECT_EQ(result.message, "Scheduled backup (1pm) completed.");
    EXPECT_TRUE(result.success && result.backup_path);
    EXPECT_EQ(scheduled_slot_due(folder, at(13, 20)), std::nullopt);
    EXPECT_EQ(scheduled_slot_due(folder, at(21, 0)), "9pm");
}

TEST_F(BackupTest, ScheduledBackupRefusesASlotThatCouldLeaveTheFolderBeforeCopying) {
    for (const std::string& slot : {std::string("../x"), std::string("a\\b"), std::string("1pm:"), std::string("1pm\0x", 5)}) {
        auto result = run_scheduled_backup(handle(), app->db, slot);
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.message.starts_with("Scheduled backup failed: the slot name may not hold")) << result.message;
        EXPECT_EQ(result.backup_path, std::nullopt);
    }
    EXPECT_FALSE(fs::exists(backup_folder()));
}

TEST_F(BackupTest, ListShowsBackupFilesNewestFirstByTimeWithTheirSizes) {
    put_file(backup_folder() / "qorvane_backup_20990101_000000.sqlite", std::string(1023, 'x'), std::chrono::hours(5));
    put_file(backup_folder() / "qorvane_backup_20000101_000000.sqlite", std::string(1024, 'x'), std::chrono::hours(1));
    put_file(backup_folder() / "qorvane_backup_notes.txt", std::string(1536, 'x'), std::chrono::hours(3));
    put_file(backup_folder() / ".last_auto_backup_date", "2024-01-01");
    put_file(backup_folder() / "InstantBackups" / "instant_1.sqlite", "x");
    put_file(backup_folder() / "qorvane_backup.sqlite", "x");

    auto listed = list_backups();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].file_name, "qorvane_backup_20000101_000000.sqlite");  // newest by time, oldest by name
    EXPECT_EQ(listed[0].size_kb, 1u);
    EXPECT_EQ(listed[0].full_path, (backup_folder() / listed[0].file_name).string());
    EXPECT_EQ(listed[0].created_at, platform::format_file_time(fs::last_write_time(backup_folder() / listed[0].file_name)));
    EXPECT_EQ(listed[1].file_name, "qorvane_backup_notes.txt");
    EXPECT_EQ(listed[1].size_kb, 1u);
    EXPECT_EQ(listed[2].size_kb, 0u);
}

// An early backup: the first layout, with a shop and one product.
const std::string first_layout = std::string(qorvane::testing::first_layout_tables) +
                                 "INSERT INTO shop_settings (id, shop_name) VALUES (1, 'Old Shop');\n"
                                 "INSERT INTO products (name) VALUES ('Old Tea');\n";

// A SQLite file made by the script.
void put_database(const fs::path& file, const std::string& script) {
    auto connection = Connection::open(file).release_value();
    auto made = connection.execute_script(script);
    if (made.is_error())
        throw std::runtime_error(made.error().text);
}

class RestoreTest : public BackupTest {
protected:
    // A sound backup holding one product, while the live database gets another.
    fs::path backup_with_tea() {
        sql("INSERT INTO products (name) VALUES ('Tea')");
        auto made = create_backup(app->db);
        sql("INSERT INTO products (name) VALUES ('Coffee')");
        return made.value();
    }
    std::string live_bytes() { return read_file(database()); }
    std::string product_names() {
        auto conn = app->db.lock().release_value();
        auto rows = Statement::prepare(*conn, "SELECT group_concat(name, ',') FROM (SELECT name FROM products ORDER BY id)").release_value();
        (void)rows.first_row();
        return rows.optional_text(0).value().value_or("");
    }
};

TEST_F(RestoreTest, ValidBackupReplacesTheLiveContentThroughTheOpenConnection) {
    auto chosen = backup_with_tea();
    EXPECT_EQ(product_names(), "Tea,Coffee");
    // Several megabytes more, so an instant backup takes several steps; the
    // restore lands before, between or after them and shrinks the file.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO expenses (name, notes) SELECT 'Rent', printf('%.300c', 'x') FROM n");
    spawn_instant_backup(*app);
    auto restored = restore_backup(handle(), app->db, chosen.string());
    ASSERT_FALSE(restored.is_error()) << restored.error().text;
    EXPECT_EQ(restored.value(), "Backup restored successfully. Please restart the application.");
    EXPECT_EQ(product_names(), "Tea");
    EXPECT_EQ(integrity_of(database()), "ok");
    wait_for_instant_backups();
    EXPECT_EQ(integrity_of(instant_folder() / "latest.sqlite"), "ok");
    EXPECT_TRUE(fs::exists(chosen));
    EXPECT_EQ(list_backups().size(), 1u);
}

TEST_F(RestoreTest, RefusedFilesLeaveTheLiveDatabaseByteIdentical) {
    auto sound = backup_with_tea();
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO products (name) SELECT printf('%.200c%d', 'p', i) FROM n");
    auto large = create_backup(app->db).value();
    auto damaged = read_file(large);
    ASSERT_GT(damaged.size(), 16u * 4096);
    for (std::size_t at = 3 * 4096; at < 12 * 4096; ++at)
        damaged[at] = static_cast<char>(at * 7);  // header intact, pages torn
    put_file(env.root() / "damaged.sqlite", damaged);
    put_file(env.root() / "notes.txt", "just some text that is longer than a database header, surely, yes indeed");
    put_file(env.root() / "empty.sqlite", "");
    fs::create_directories(env.root() / "a folder");
    // Right table names, other columns: start-up fails on its settings row.
    put_database(env.root() / "other layout.sqlite",
                 "CREATE TABLE shop_settings (name TEXT); CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT); "
                 "CREATE TABLE invoices (id INTEGER PRIMARY KEY, date TEXT); CREATE TABLE invoice_items (invoice_id);");
    // The current layout but for one column: start-up passes, the invoice list would not.
    fs::copy_file(large, env.root() / "one column short.sqlite");
    put_database(env.root() / "one column short.sqlite", "ALTER TABLE invoices DROP COLUMN to_contact");
    // A named pipe among the backups, which the list shows; opening it would wait for a writer forever.
    ASSERT_EQ(::mkfifo((backup_folder() / "qorvane_backup_pipe.sqlite").c_str(), 0600), 0);

    auto before = live_bytes();
    const std::string not_valid = "Selected file is not a valid backup: ";
    const std::pair<fs::path, std::string> cases[] = {
        {env.root() / "missing.sqlite", "Selected backup file does not exist."},
        {"", "Selected backup file does not exist."},
        {env.root() / "notes.txt", not_valid},
        {env.root() / "empty.sqlite", not_valid},
        {env.root() / "damaged.sqlite", not_valid},
        {env.root() / "a folder", not_valid + "it is a folder, not a regular file"},
        {backup_folder() / "qorvane_backup_pipe.sqlite", not_valid + "it is a named pipe, not a regular file"},
        {env.root() / "other layout.sqlite", not_valid + "table shop_settings has no column named id"},
        {env.root() / "one column short.sqlite", not_valid + "table invoices has no column named to_contact"},
        {database(), not_valid},
    };
    for (const auto& [path, expected] : cases) {
        auto text = error_of(restore_backup(handle(), app->db, path.string()));
        EXPECT_TRUE(text.starts_with(expected)) << path << ": " << text;
        EXPECT_TRUE(live_bytes() == before) << path;
    }
    EXPECT_FALSE(fs::exists(env.root() / "missing.sqlite"));
    auto listed = list_backups();  // the pipe among them: the list shows every entry of such a name
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [](const BackupInfo& row) { return row.file_name == "qorvane_backup_pipe.sqlite"; }));
    EXPECT_TRUE(env.start());  // the program still starts on the live file
    EXPECT_EQ(names_in(env.data_dir()), std::set<std::string>{"qorvane_billing.sqlite"});  // no scratch copy left

    qorvane::testing::poison(app->db);
    EXPECT_EQ(error_of(restore_backup(handle(), app->db, sound.string())), "poisoned lock: another task failed inside");
    EXPECT_TRUE(live_bytes() == before);
}

TEST_F(RestoreTest, BackupOfTheFirstLayoutRestoresAndTheNextStartUpgradesIt) {
    auto chosen = backup_folder() / "qorvane_backup_20200101_000000.sqlite";
    fs::create_directories(backup_folder());
    put_database(chosen, first_layout);
    auto restored = restore_backup(handle(), app->db, chosen.string());
    ASSERT_FALSE(restored.is_error()) << restored.error().text;
    EXPECT_EQ(product_names(), "Old Tea");

    auto restarted = env.start();
    ASSERT_TRUE(restarted);
    auto conn = restarted->db.lock().release_value();
    auto columns = qorvane::testing::column_names(*conn, "shop_settings");
    EXPECT_NE(std::find(columns.begin(), columns.end(), "max_backups"), columns.end());
    EXPECT_EQ(qorvane::testing::column_names(*conn, "invoice_items").back(), "purchase_price_at_sale");
}

namespace {

// "wal" when the file's header asks for a write-ahead log, else "rollback";
// read from the bytes, since opening a file in that mode makes its log files.
std::string journal_kind_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    in.read(header, sizeof header);
    return header[18] == 2 || header[19] == 2 ? "wal" : "rollback";
}

std::string journal_mode_of(DbState& db) { return db.lock().release_value()->journal_mode().value(); }

// A sale of one line without a product: it writes an invoice and its line.
ErrorOr<std::int64_t> sell_one_bag(DbState& db) {
    InvoiceInput invoice;
    invoice.invoice_number = "INV-9";
    invoice.date = "2024-03-05";
    invoice.items.push_back(InvoiceItemInput{std::nullopt, "Bag", "pcs", 1, 2, 0});
    invoice.subtotal = invoice.grand_total = 2;
    return save_invoice(db, invoice);
}

}  // namespace

// Files that another tool changed after a good backup was made. A restore
// takes a file only when the shop can go on selling on it, and whatever it
// takes becomes the program's own kind of file again: one file with a
// rollback journal, since the instant backups tell a changed database by its
// last-write time, which a write-ahead log stops moving.
TEST_F(RestoreTest, FilesChangedByAnotherToolAreTakenOnlyWhenTheShopCanSellOnThem) {
    const std::string not_valid = "Selected file is not a valid backup: ";
    struct Case {
        std::string name;
        std::string change;    // run on a copy of a good backup
        std::string refusal;   // the answer's beginning; empty when the file is restored
        std::string products;  // the live products afterwards
    };
    const Case cases[] = {
        {"write-ahead log", "PRAGMA journal_mode = WAL; INSERT INTO products (name) VALUES ('Milk');", "", "Tea,Milk"},
        {"extra columns that may stay empty, an extra table",
         "ALTER TABLE invoice_items ADD COLUMN batch_note TEXT; "
         "ALTER TABLE invoice_items ADD COLUMN shelf TEXT NOT NULL DEFAULT 'A'; CREATE TABLE notes (line TEXT);",
         "", "Tea"},
        {"extra column that may not be empty",
         "ALTER TABLE invoice_items ADD COLUMN batch_no TEXT NOT NULL",
         not_valid + "table invoice_items has a column batch_no that may not be left empty", "Tea"},
        // Its body stands for one that never ends: should the check ever let it
        // run, the answer tells so after a bounded loop instead of never coming.
        {"trigger on what the start-up writes",
         "CREATE TRIGGER forever BEFORE INSERT ON shop_settings BEGIN "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
         "SELECT RAISE(ABORT, 'a trigger of the chosen file ran') FROM n WHERE i = 3000000; END;",
         not_valid + "it holds the trigger forever on the table shop_settings", "Tea"},
        {"trigger on every sale",
         "CREATE TRIGGER dearer AFTER INSERT ON invoice_items BEGIN UPDATE products SET sale_price = sale_price + 1; END;",
         not_valid + "it holds the trigger dearer on the table invoice_items", "Tea"},
    };
    auto good = backup_with_tea();
    auto chosen_folder = env.root() / "chosen";
    fs::create_directories(chosen_folder);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto chosen = chosen_folder / (test.name + ".sqlite");
        fs::copy_file(good, chosen);
        put_database(chosen, test.change);
        auto before = live_bytes();

        auto text = error_of(restore_backup(handle(), app->db, chosen.string()));
        if (test.refusal.empty()) {
            EXPECT_EQ(text, "<no error>");
            EXPECT_EQ(journal_mode_of(app->db), "delete");
        } else {
            EXPECT_TRUE(text.starts_with(test.refusal)) << text;
            EXPECT_TRUE(live_bytes() == before);
        }
        EXPECT_EQ(journal_kind_of(database()), "rollback");
        // Nothing beside the chosen file or the database: no log, no scratch copy.
        EXPECT_EQ(names_in(env.data_dir()), std::set<std::string>{"qorvane_billing.sqlite"});
        EXPECT_EQ(names_in(chosen_folder).count(chosen.filename().string() + "-wal"), 0u);
        EXPECT_EQ(names_in(chosen_folder).count(chosen.filename().string() + "-shm"), 0u);

        app.reset();
        app = env.start();
        ASSERT_TRUE(app);
        EXPECT_EQ(journal_mode_of(app->db), "delete");
        EXPECT_EQ(error_of(sell_one_bag(app->db)), "<no error>");
        EXPECT_EQ(product_names(), test.products);
    }
}

// An instant backup that an earlier version copied from a database in
// write-ahead-log mode: its copies are single rollback-journal files, and
// reading it leaves no log files beside it.
TEST_F(BackupTest, CopiesOfAFileInWriteAheadLogModeAreSingleRollbackJournalFiles) {
    auto earlier = instant_folder() / "instant_20240101_000000000.sqlite";
    fs::create_directories(instant_folder());
    put_database(earlier, "PRAGMA journal_mode = WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    ASSERT_EQ(journal_kind_of(earlier), "wal");
    update_latest_oldest(instant_folder());
    EXPECT_EQ(names_in(instant_folder()),
              (std::set<std::string>{earlier.filename().string(), "latest.sqlite", "oldest.sqlite"}));
    for (auto copy : {"latest.sqlite", "oldest.sqlite"}) {
        EXPECT_EQ(journal_kind_of(instant_folder() / copy), "rollback") << copy;
        EXPECT_EQ(integrity_of(instant_folder() / copy), "ok") << copy;
    }
}

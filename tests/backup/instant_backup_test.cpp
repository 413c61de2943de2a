/*
 * Tests the instant backups taken after changes: a dated copy plus latest.sqlite and oldest.sqlite
 * in the instant folder, pruning by the max_backups setting, an extra copy into a synchronised
 * folder named by the gdrive_backup_folder setting, the status report, and report files saved into
 * that folder. Helpers build small databases marked by their user_version so a test can read which
 * state a file holds. SetUp marks the live database with live_version, so any copy of it reads
 * back 99, while older copies carry their own version numbers.
 */
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "backup/backup.h"
#include "backup/backup_folder.h"
#include "backup/instant_backup.h"
#include "backup_fixture.h"
#include "platform/paths.h"

using namespace qorvane;
using qorvane::testing::BackupTest;
using qorvane::testing::names_in;
using qorvane::testing::call;
using qorvane::testing::error_of;
namespace fs = std::filesystem;

namespace {

// A small database that says which one it is through its user_version.
void put_database(const fs::path& file, int version, std::chrono::seconds age) {
    // The connection is closed at the end of the inner block, before the file's time is set, so
    // the chosen age is the last thing applied to the file.
    fs::create_directories(file.parent_path());
    {
        auto connection = Connection::open(file).release_value();
        (void)connection.execute_script("PRAGMA user_version = " + std::to_string(version) + "; CREATE TABLE t (x);");
    }
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// Read-only, so checking a copy does not change it; -1 when the file cannot be opened or gives no
// row, a value no test database carries.
int version_of(const fs::path& file) {
    auto connection = Connection::open_read_only(file);
    if (connection.is_error())
        return -1;
    auto row = Statement::prepare(connection.value(), "PRAGMA user_version").release_value();
    return row.first_row().is_error() ? -1 : static_cast<int>(row.integer(0).value());
}

// Zero when the folder is absent, so count_instant_backups is only called on a folder that exists.
std::size_t instant_files_in(const fs::path& folder) {
    return fs::exists(folder) ? count_instant_backups(folder) : 0;
}

// Set as the live database's user_version in SetUp; it lies above the 0 to 11 used for old copies,
// so a copy of the live state cannot be mistaken for one of them.
constexpr int live_version = 99;

}  // namespace

class InstantBackupTest : public BackupTest {
protected:
    void SetUp() override { sql("PRAGMA user_version = " + std::to_string(live_version)); }
    // The setting is bound as a parameter, so leading and trailing spaces, tabs and other
    // characters are stored exactly as given; the ASSERT returns only from this helper on failure.
    void set_cloud_folder(const std::string& setting) {
        auto conn = app->db.lock().release_value();
        auto update = Statement::prepare(*conn, "UPDATE shop_settings SET gdrive_backup_folder = ?1").release_value();
        update.bind(1, setting);
        ASSERT_FALSE(update.run().is_error());
    }
};

TEST_F(InstantBackupTest, FirstRunLeavesOneDatedPrivateCopyAndBothFixedCopies) {
    // One run on an empty folder gives exactly three entries: the dated copy and the two fixed
    // names.
    run_instant_backup(*app);
    auto names = names_in(instant_folder());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names.contains("latest.sqlite") && names.contains("oldest.sqlite"));
    names.erase("latest.sqlite"), names.erase("oldest.sqlite");
    // The dated name holds eight digits, an underscore and nine digits between instant_ and
    // .sqlite.
    EXPECT_TRUE(std::regex_match(*names.begin(), std::regex(R"(instant_\d{8}_\d{9}\.sqlite)"))) << *names.begin();
    for (auto name : {*names.begin(), std::string("latest.sqlite"), std::string("oldest.sqlite")}) {
        EXPECT_EQ(version_of(instant_folder() / name), live_version) << name;
        EXPECT_EQ(mode_of(instant_folder() / name), 0600u) << name;
    }
    EXPECT_EQ(mode_of(instant_folder()), 0700u);
}

TEST_F(InstantBackupTest, KeepCountComesFromTheSettingOrTenWhenBelowOne) {
    const std::pair<int, int> cases[] = {{3, 3}, {0, 10}, {-5, 10}, {1, 1}};
    // Each case pairs a setting with the number of counted copies kept: 0 and -5 fall back to 10.
    // Twelve old copies of versions 0 to 11 plus the new one make 13; keeping 3 leaves versions
    // 10, 11 and the new copy, so oldest.sqlite holds 13 - 3 = 10, and keeping 1 leaves only the
    // new copy.
    for (auto [setting, kept] : cases) {
        // Each case starts from the same twelve copies, with no survivors of the case before it.
        fs::remove_all(instant_folder());
        for (int index = 0; index < 12; ++index)  // oldest first: version 0 is the oldest
            put_database(instant_folder() / ("instant_old_" + std::to_string(index) + ".sqlite"), index,
                         std::chrono::seconds(1000 - 10 * index));
        sql("UPDATE shop_settings SET max_backups = " + std::to_string(setting));
        run_instant_backup(*app);
        EXPECT_EQ(instant_files_in(instant_folder()), static_cast<std::size_t>(kept)) << setting;
        EXPECT_EQ(version_of(instant_folder() / "latest.sqlite"), live_version) << setting;
        // The oldest survivor of the 13, the copy just made being the newest.
        EXPECT_EQ(version_of(instant_folder() / "oldest.sqlite"), kept == 1 ? live_version : 13 - kept) << setting;
    }
}

TEST_F(InstantBackupTest, EntriesCountByTheirNameAloneAndAHeldOneIsNotReplacedByANewer) {
    // Counted by name: this text file at three hours, the held folder at two and the earlier copy
    // at one, plus the new copy, make four; keeping one means the three oldest are tried and only
    // the folder survives the attempt.
    put_file(instant_folder() / "instant_notes.txt", "a text file", std::chrono::hours(3));
    fs::create_directories(instant_folder() / "instant_held" / "inside");  // a folder cannot be deleted
    fs::last_write_time(instant_folder() / "instant_held", fs::file_time_type::clock::now() - std::chrono::hours(2));
    put_database(instant_folder() / "instant_previous.sqlite", 1, std::chrono::hours(1));
    // These differ from the counted prefix by case or lack it entirely, so despite their nine-hour
    // age they are never counted or removed.
    for (auto name : {"Instant_other.sqlite", "other.sqlite", "INSTANT_x"})
        put_file(instant_folder() / name, "not counted", std::chrono::hours(9));
    sql("UPDATE shop_settings SET max_backups = 1");

    // The new copy is kept even though the held folder stays, leaving two counted entries rather
    // than one.
    run_instant_backup(*app);
    auto names = names_in(instant_folder());
    EXPECT_FALSE(names.contains("instant_notes.txt"));
    EXPECT_FALSE(names.contains("instant_previous.sqlite"));
    EXPECT_TRUE(names.contains("instant_held"));
    for (auto name : {"Instant_other.sqlite", "other.sqlite", "INSTANT_x"})
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_EQ(count_instant_backups(instant_folder()), 2u);  // the held folder and the new copy
}

TEST_F(InstantBackupTest, CloudFolderIsUsedOnlyWhenTheTrimmedSettingNamesSomethingThatExists) {
    fs::create_directories(env.root() / "cloud");
    put_file(env.root() / "a file", "x");
    struct Case {
        std::string setting;
        bool configured;
    };
    // Empty, blank, missing and a file all leave the cloud folder unset; the last case pads an
    // existing folder with spaces and an ideographic space, which trimming must remove for it to
    // count.
    const Case cases[] = {{"", false},
                          {" \t ", false},
                          {(env.root() / "missing").string(), false},
                          {(env.root() / "a file").string(), false},
                          {"  " + (env.root() / "cloud").string() + "\u3000 ", true}};
    for (const auto& [setting, configured] : cases) {
        set_cloud_folder(setting);
        auto status = get_instant_backup_status(handle());
        EXPECT_EQ(status.gdrive_configured, configured) << setting;
        EXPECT_EQ(status.gdrive_folder.has_value(), configured) << setting;
        // Saving a report needs the same configured folder, and the refusal text names it when
        // none is set.
        EXPECT_EQ(error_of(save_file_to_gdrive_reports(handle(), "r.xlsx", "!!")).starts_with("Google Drive folder"),
                  !configured)
            << setting;
    }
    // Checking the setting never creates the folder it names.
    EXPECT_FALSE(fs::exists(env.root() / "missing"));

    // The last case left the cloud folder configured, which this half relies on; a file blocking
    // the instant folder makes the local copy fail while the synchronised copy is still made.
    auto synchronised = env.root() / "cloud" / "sales inventory backup";
    fs::remove_all(instant_folder());
    put_file(instant_folder(), "a file where the instant folder belongs");  // the local copy fails
    run_instant_backup(*app);
    EXPECT_EQ(instant_files_in(synchronised), 1u);
    EXPECT_EQ(version_of(synchronised / "latest.sqlite"), live_version);
    EXPECT_EQ(version_of(synchronised / "oldest.sqlite"), live_version);
    auto status = get_instant_backup_status(handle());
    auto texts = platform::folder_texts();
    // The status shows no local copy, a configured folder, one synchronised copy and the path of
    // the synchronised subfolder.
    EXPECT_EQ(status, (InstantBackupStatus{0, instant_folder().string(), true, 1, synchronised.string(),
                                           texts.backup_location, texts.synchronised_folder_example}));
}

TEST_F(InstantBackupTest, StatusCountsOnlyInstantFilesAndMakesTheFolder) {
    auto texts = platform::folder_texts();
    // With no cloud setting, the status reports no copies and no folder, and asking for it creates
    // the instant folder.
    EXPECT_EQ(get_instant_backup_status(handle()), (InstantBackupStatus{0, instant_folder().string(), false, 0, {},
                                                                        texts.backup_location,
                                                                        texts.synchronised_folder_example}));
    EXPECT_TRUE(fs::is_directory(instant_folder()));
    // Ten dated instant files are counted; the two fixed names added next are not.
    for (int index = 0; index < 10; ++index)
        put_file(instant_folder() / ("instant_" + std::to_string(index) + ".sqlite"), "x");
    put_file(instant_folder() / "latest.sqlite", "x");
    put_file(instant_folder() / "oldest.sqlite", "x");
    EXPECT_EQ(get_instant_backup_status(handle()).local_count, 10u);
}

TEST_F(InstantBackupTest, ReportFilesAreDecodedCheckedAndReplacedWhole) {
    fs::create_directories(env.root() / "cloud");
    set_cloud_folder((env.root() / "cloud").string());
    auto reports = env.root() / "cloud" / "sales inventory report";

    const std::pair<std::string, std::string> refused[] = {
        {"Zm9v!A==", "Failed to decode file data: Invalid symbol 33, offset 4."},
        {"Zm9v Zg==", "Failed to decode file data: Invalid symbol 32, offset 4."},
        {"Zg=a", "Failed to decode file data: Invalid symbol 61, offset 2."},
        {"Zm9vZ", "Failed to decode file data: Invalid input length: 5"},
        {"Zg", "Failed to decode file data: Invalid padding"},
        {"Zg===", "Failed to decode file data: Invalid symbol 61, offset 2."},
        {"Zh==", "Failed to decode file data: Invalid last symbol 104, offset 1."},
    };
    // Each malformed text is refused with the decoder's own message before anything is written.
    for (const auto& [data, text] : refused)
        EXPECT_EQ(error_of(save_file_to_gdrive_reports(handle(), "r.xlsx", data)), text) << data;
    // Empty, dot, dot-dot, a slash, a backslash path, a colon and an embedded NUL byte are all
    // refused as names.
    const std::string bad_names[] = {"", ".", "..", "a/b.xlsx", "..\\b.xlsx", "c:d.xlsx", std::string("a\0b", 3)};
    for (const auto& name : bad_names)
        EXPECT_TRUE(error_of(save_file_to_gdrive_reports(handle(), name, "Zm9v")).starts_with("Invalid file name: "))
            << name;
    // The report folder exists but holds nothing, so no refused call left a file behind.
    EXPECT_TRUE(fs::is_empty(reports));

    // The second, shorter content replaces the first entirely rather than overwriting its start,
    // and both calls return the same path.
    auto first = save_file_to_gdrive_reports(handle(), "sales.xlsx", "Zm9vYmFy");
    auto second = save_file_to_gdrive_reports(handle(), "sales.xlsx", "Zm8=");
    ASSERT_FALSE(second.is_error());
    EXPECT_EQ(first.value(), (reports / "sales.xlsx").string());
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(read_file(reports / "sales.xlsx"), "fo");
    EXPECT_EQ(mode_of(reports / "sales.xlsx"), 0600u);
    // Only the report remains, with no temporary file beside it.
    EXPECT_EQ(names_in(reports), std::set<std::string>{"sales.xlsx"});
}

TEST_F(InstantBackupTest, RequestsInABurstMergeAndTheLastStateIsCopiedLast) {
    sql("UPDATE shop_settings SET max_backups = 1000");
    // Fifty requests in quick succession merge into between one and three runs; with max_backups
    // at 1000 nothing is pruned, so the file count equals the number of runs.
    for (int index = 0; index < 50; ++index)
        spawn_instant_backup(*app);
    wait_for_instant_backups();
    auto runs = instant_files_in(instant_folder());
    EXPECT_GE(runs, 1u);
    EXPECT_LE(runs, 3u);

    ASSERT_EQ(call(*app, "create_admin_account", R"({"name":"O","email":"o@example.com","password":"owner-password-1"})")
                  .substr(0, 3),
              "ok ");
    // With the folder gone, any backup would recreate it, so an empty count shows the failed
    // command asked for none.
    fs::remove_all(instant_folder());
    EXPECT_TRUE(call(*app, "delete_product", "{}").starts_with("err "));  // a failed change asks for nothing
    wait_for_instant_backups();
    EXPECT_EQ(instant_files_in(instant_folder()), 0u);

    // Twenty successful changes in a row must end with a copy taken after the last of them.
    for (int index = 0; index < 20; ++index)
        ASSERT_EQ(call(*app, "add_vendor", R"({"vendor":{"name":"V)" + std::to_string(index) + R"(","company":"","min_purchase_amount":0}})")
                      .substr(0, 3),
                  "ok ");
    wait_for_instant_backups();
    // latest.sqlite holds all twenty vendors, so the final run saw the last state.
    auto latest = Connection::open_read_only(instant_folder() / "latest.sqlite").release_value();
    auto vendors = Statement::prepare(latest, "SELECT count(*) FROM vendors").release_value();
    ASSERT_FALSE(vendors.first_row().is_error());
    EXPECT_EQ(vendors.integer(0).value(), 20);
}

TEST_F(InstantBackupTest, SynchronisedSubfoldersAreMadePrivateOrUsedAsTheyAre) {
    fs::create_directories(env.root() / "new cloud");
    set_cloud_folder((env.root() / "new cloud").string());
    // A subfolder the program creates itself gets mode 0700.
    run_instant_backup(*app);
    EXPECT_EQ(mode_of(env.root() / "new cloud" / "sales inventory backup"), 0700u);

    // Folders the desktop client of the storage service made, with its own modes.
    auto cloud = env.root() / "cloud";
    // Existing subfolders keep whatever mode they already had; the program writes into them
    // without changing it.
    for (auto [name, mode] : {std::pair{"sales inventory backup", fs::perms(0755)}, {"sales inventory report", fs::perms(0775)}}) {
        fs::create_directories(cloud / name);
        fs::permissions(cloud / name, mode);
    }
    set_cloud_folder(cloud.string());
    run_instant_backup(*app);
    // The copy file itself is still 0600 inside the 0755 folder, and the report is saved into the
    // 0775 one.
    ASSERT_FALSE(save_file_to_gdrive_reports(handle(), "sales.xlsx", "Zm9v").is_error());
    EXPECT_EQ(mode_of(cloud / "sales inventory backup"), 0755u);
    EXPECT_EQ(mode_of(cloud / "sales inventory report"), 0775u);
    EXPECT_EQ(instant_files_in(cloud / "sales inventory backup"), 1u);
    EXPECT_EQ(version_of(cloud / "sales inventory backup" / "latest.sqlite"), live_version);
    EXPECT_EQ(mode_of(cloud / "sales inventory backup" / "latest.sqlite"), 0600u);
    EXPECT_EQ(read_file(cloud / "sales inventory report" / "sales.xlsx"), "foo");
    EXPECT_TRUE(get_instant_backup_status(handle()).gdrive_configured);
}

// The program run by another user than the owner of the synchronised folders,
// who may write into them but not change their mode.
TEST_F(InstantBackupTest, SubfolderWhoseModeCannotBeSetStillGetsTheCopies) {
    // Only root can switch to another user, so the test is skipped otherwise.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to make folders that belong to another user than the program's";
    const passwd* other = ::getpwnam("nobody");
    ASSERT_NE(other, nullptr);
    // The other user's program: a copy of the shop where that user can read it.
    auto shared = env.root() / "shared";
    auto cloud = env.root() / "cloud";
    fs::create_directories(cloud / "sales inventory backup");
    fs::create_directories(shared);
    set_cloud_folder(cloud.string());
    // The shop copy is taken after SetUp set version 99, so the other user's backups must read
    // back live_version.
    auto shop = create_backup(app->db);
    ASSERT_FALSE(shop.is_error()) << shop.error().text;
    fs::copy_file(shop.value(), shared / database_file_name);
    // 0755 on the folders and 0644 on the file let the other user reach and read the shop copy.
    for (const auto& folder : {env.root(), shared})
        fs::permissions(folder, fs::perms(0755));
    fs::permissions(shared / database_file_name, fs::perms(0644));
    // Owned by root but writable by anyone, so the other user can write into these folders but
    // cannot change their mode.
    for (const auto& folder : {cloud, cloud / "sales inventory backup"})
        fs::permissions(folder, fs::perms(0777));
    wait_for_instant_backups();  // the child below must not inherit a running worker

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since after setuid the process could no longer change its
        // group; _exit skips the parent's test machinery in the child.
        if (::setgid(other->pw_gid) != 0 || ::setuid(other->pw_uid) != 0)
            ::_exit(2);
        auto connection = Connection::open(shared / database_file_name);
        if (connection.is_error())
            ::_exit(3);
        App other_program(AppHandle{shared}, connection.release_value());
        // gdrive_subfolder must accept the existing subfolder even though its mode cannot be set;
        // exit code 4 marks a refusal.
        if (!gdrive_subfolder(db_path(other_program.handle), gdrive_backup_subfolder))
            ::_exit(4);
        run_instant_backup(other_program);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no other user, 3: the shop unreadable, 4: the subfolder refused";
    // The mode stays 0777 while one copy with the live version still arrives.
    EXPECT_EQ(mode_of(cloud / "sales inventory backup"), 0777u);
    EXPECT_EQ(instant_files_in(cloud / "sales inventory backup"), 1u);
    EXPECT_EQ(version_of(cloud / "sales inventory backup" / "latest.sqlite"), live_version);
}

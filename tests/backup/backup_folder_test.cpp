/*
 * Tests where dated backups are made, what each copy looks like and how old ones are pruned, all
 * against the BackupTest fixture's live database and backup folder. The first test walks the
 * candidate roots, then the USERPROFILE variable, then the working folder once HOME is gone. The
 * copy tests check the integrity, mode and modification time of the copy, and the error when the
 * folder cannot be used. The pruning tests show that thirty counted entries are kept, that the
 * oldest counted entries go first, that an entry that cannot be deleted is not made up for, and
 * that equal times fall back to listing order.
 */
#include <stdlib.h>
#include <unistd.h>

#include "backup/backup_folder.h"
#include "backup_fixture.h"

using namespace qorvane;
using qorvane::testing::BackupTest;
using qorvane::testing::names_in;
using qorvane::testing::error_of;
namespace fs = std::filesystem;

namespace {

// The date part is fixed, so names differ only by the index in six zero-padded digits: 7 gives
// qorvane_backup_20240101_000007.sqlite.
std::string dated_name(int index) {
    char name[64];
    std::snprintf(name, sizeof name, "qorvane_backup_20240101_%06d.sqlite", index);
    return name;
}

// Keeps the order list_folder returns, which the set from names_in loses, so a test can tell which
// of several equal-time entries was listed first; value() expects the listing to succeed.
std::vector<std::string> backup_names_in_listing_order(const fs::path& folder) {
    std::vector<std::string> names;
    auto listing = list_folder(folder).value();
    for (const auto& entry : listing)
        if (is_backup_file(entry.name))
            names.push_back(entry.name);
    return names;
}

}  // namespace

TEST_F(BackupTest, BackupFolderIsTheFirstUsableRootThenTheProfileThenTheWorkingFolder) {
    auto roots = env.root() / "roots";
    fs::create_directories(roots / "blocked");
    put_file(roots / "blocked" / "QorvaneBackup", "a file where the folder should be");
    fs::create_directories(roots / "first");
    fs::create_directories(roots / "second");
    // Missing is skipped, blocked is skipped because QorvaneBackup there is a file, and first wins
    // over second, which is also usable; the chosen folder is created with mode 0700.
    auto chosen = resolve_backup_folder_among({roots / "missing", roots / "blocked", roots / "first", roots / "second"});
    EXPECT_EQ(chosen, roots / "first" / "QorvaneBackup");
    EXPECT_EQ(mode_of(chosen), 0700u);

    // With no USERPROFILE set, resolution gives the fixture's own backup folder; once the variable
    // is set, the Documents folder under it is chosen instead.
    EXPECT_EQ(resolve_backup_folder(), backup_folder());
    setenv("USERPROFILE", (env.root() / "profile").c_str(), 1);
    EXPECT_EQ(resolve_backup_folder(), env.root() / "profile" / "Documents" / "QorvaneBackup");
    unsetenv("USERPROFILE");

    // HOME and the working folder are process-wide, so both are saved here and put back at the
    // end; EXPECT failures do not stop the test before that.
    auto home = std::string(getenv("HOME"));
    auto working = fs::current_path();
    fs::current_path(env.root());
    unsetenv("HOME");
    EXPECT_EQ(resolve_backup_folder(), fs::path("QorvaneBackup"));
    EXPECT_TRUE(fs::is_directory(env.root() / "QorvaneBackup"));
    setenv("HOME", home.c_str(), 1);
    fs::current_path(working);
}

TEST_F(BackupTest, BackupIsASoundPrivateCopyCarryingTheDatabaseTime) {
    sql("INSERT INTO products (name) VALUES ('Tea')");
    auto made = create_backup(app->db);
    ASSERT_FALSE(made.is_error()) << made.error().text;
    fs::path file = made.value();
    EXPECT_EQ(file.parent_path(), backup_folder());
    EXPECT_TRUE(file.filename().string().starts_with("qorvane_backup_"));
    EXPECT_EQ(integrity_of(file), "ok");
    EXPECT_EQ(mode_of(file), 0600u);
    // The copy carries the database file's modification time rather than the time it was made.
    EXPECT_EQ(fs::last_write_time(file), fs::last_write_time(database()));
    EXPECT_EQ(names_in(backup_folder()), std::set<std::string>{file.filename().string()});  // no temporary left

    fs::remove_all(backup_folder());
    put_file(backup_folder(), "a file where the backup folder belongs");
    // rfind with position 0 returns 0 only when the text starts with the given prefix.
    EXPECT_EQ(error_of(create_backup(app->db)).rfind("Failed to copy database file: ", 0), 0u);
}

TEST_F(BackupTest, PruningKeepsThirtyNewestBackupsAndNeverTouchesOtherEntries) {
    // Ages run from 1000 seconds for index 0 down to 971 for index 29, so index 0 is the oldest
    // dated file.
    for (int index = 0; index < 30; ++index)
        put_file(backup_folder() / dated_name(index), "old", std::chrono::seconds(1000 - index));
    // This name is counted as a backup although it is not a database, and at 5000 seconds it is
    // the oldest counted entry; 30 dated, this one and the new copy make 32, so the two oldest go.
    put_file(backup_folder() / "qorvane_backup_notes.txt", "counts by its name", std::chrono::seconds(5000));
    const std::set<std::string> foreign = {"qorvane_backup.sqlite", "Qorvane_backup_x.sqlite", ".last_auto_backup_date",
                                           "notes.txt"};
    for (const auto& name : foreign)
        put_file(backup_folder() / name, "not a backup", std::chrono::seconds(9000));
    fs::create_directories(backup_folder() / "InstantBackups");
    sql("UPDATE shop_settings SET max_backups = 3");  // governs instant backups only

    auto made = create_backup(app->db);
    ASSERT_FALSE(made.is_error());
    auto names = names_in(backup_folder());
    EXPECT_FALSE(names.contains("qorvane_backup_notes.txt"));  // oldest of the 32
    EXPECT_FALSE(names.contains(dated_name(0)));
    EXPECT_TRUE(names.contains(dated_name(1)));
    EXPECT_TRUE(names.contains(fs::path(made.value()).filename().string()));
    for (const auto& name : foreign)
        EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_TRUE(names.contains("InstantBackups"));
    EXPECT_EQ(backup_names_in_listing_order(backup_folder()).size(), 30u);
}

TEST_F(BackupTest, AnEntryThatCannotBeDeletedStaysAndFreesNoRoomForAnother) {
    fs::create_directories(backup_folder() / "qorvane_backup_held" / "inside");  // a folder: never deleted
    fs::last_write_time(backup_folder() / "qorvane_backup_held", fs::file_time_type::clock::now() - std::chrono::hours(9));
    // The held folder, at nine hours, is the oldest; 34 dated files, the folder and the new copy
    // make 36, six over the limit of thirty.
    for (int index = 0; index < 34; ++index)
        put_file(backup_folder() / dated_name(index), "old", std::chrono::seconds(1000 - index));

    ASSERT_FALSE(create_backup(app->db).is_error());  // 36 counted: the six oldest are tried
    auto names = names_in(backup_folder());
    EXPECT_TRUE(names.contains("qorvane_backup_held"));
    for (int index = 0; index < 5; ++index)
        EXPECT_FALSE(names.contains(dated_name(index))) << index;
    EXPECT_TRUE(names.contains(dated_name(5)));
    // 36 counted minus the five that could be deleted leaves 31, one above the limit, since the
    // failed deletion is not replaced by another.
    EXPECT_EQ(backup_names_in_listing_order(backup_folder()).size(), 31u);
}

TEST_F(BackupTest, EqualTimesArePrunedInListingOrderNotByName) {
    // All thirty files get the same time, so age alone cannot pick one; adding the new copy makes
    // 31 counted, and exactly one entry goes.
    auto same_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int index = 0; index < 30; ++index) {
        put_file(backup_folder() / dated_name(index), "old");
        fs::last_write_time(backup_folder() / dated_name(index), same_time);
    }
    auto first_listed = backup_names_in_listing_order(backup_folder()).front();
    ASSERT_FALSE(create_backup(app->db).is_error());
    auto names = names_in(backup_folder());
    EXPECT_FALSE(names.contains(first_listed));
    EXPECT_EQ(backup_names_in_listing_order(backup_folder()).size(), 30u);
}

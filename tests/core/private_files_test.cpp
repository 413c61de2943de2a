#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "core/app.h"
#include "platform/private_files.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::TestEnv;

namespace {

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The umask a desktop session usually has: without care, new files would be 0644.
class UsualUmask {
public:
    UsualUmask() : before_(::umask(022)) {}
    ~UsualUmask() { ::umask(before_); }

private:
    mode_t before_;
};

}  // namespace

TEST(PrivateFiles, FreshStartMakesTheDataFolder0700AndTheDatabase0600) {
    UsualUmask umask;
    TestEnv env;
    auto app = env.start();
    ASSERT_TRUE(app);
    EXPECT_EQ(mode_of(env.data_dir()), 0700u);
    EXPECT_EQ(mode_of(env.data_dir() / "qorvane_billing.sqlite"), 0600u);
}

TEST(PrivateFiles, OpenDataFolderIsTightenedAndItsDatabaseKeepsWorking) {
    UsualUmask umask;
    TestEnv env;
    {
        auto app = env.start();
        auto conn = app->db.lock().release_value();
        ASSERT_FALSE(conn->execute_script("INSERT INTO products (name) VALUES ('Tea')").is_error());
    }
    std::filesystem::permissions(env.data_dir(), std::filesystem::perms(0755));
    std::filesystem::permissions(env.data_dir() / "qorvane_billing.sqlite", std::filesystem::perms(0644));
    auto app = env.start();
    ASSERT_TRUE(app);
    EXPECT_EQ(mode_of(env.data_dir()), 0700u);
    auto conn = app->db.lock().release_value();
    auto count = Statement::prepare(*conn, "SELECT COUNT(*) FROM products").release_value();
    ASSERT_FALSE(count.first_row().is_error());
    EXPECT_EQ(count.integer(0).value(), 1);
}

TEST(PrivateFiles, DataFolderThatCannotBeMadeIsNamedWithItsReason) {
    TestEnv env;
    std::FILE* file = std::fopen((env.root() / "data").c_str(), "w");  // a file where a folder should be
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    auto app = setup_app();
    ASSERT_TRUE(app.is_error());
    EXPECT_EQ(app.error().text, "could not open database: could not create the folder " + (env.root() / "data").string() +
                                    ": Not a directory");
}

TEST(PrivateFiles, ReadOnlyDatabaseFileIsNamedAsSuch) {
    TestEnv env;
    ASSERT_TRUE(env.start());
    auto path = env.data_dir() / "qorvane_billing.sqlite";
    std::filesystem::permissions(path, std::filesystem::perms(0400));
    // The owner of every file may write it regardless of its mode when it is root, so the start runs
    // in a child as an ordinary user that owns the files.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                for (const auto& entry : std::filesystem::recursive_directory_iterator(env.root()))
                    (void)!::lchown(entry.path().c_str(), 65534, 65534);
                (void)!::chown(env.root().c_str(), 65534, 65534);
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    std::_Exit(2);
            }
            auto app = setup_app();
            std::fprintf(stderr, "%s\n", app.is_error() ? app.error().text.c_str() : "started");
            std::_Exit(app.is_error() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "could not open database: .*qorvane_billing.sqlite: the file cannot be written \\(read-only\\)");
}

// A program killed while it checked a file for restoring leaves its scratch
// copy, as large as that file, in the data folder. The next start removes
// such copies (with a log the copy's connection had open), and nothing else:
// not a copy that a running program is writing, nor a file of another name.
TEST(PrivateFiles, StartRemovesAbandonedScratchCopiesAndNothingElse) {
    TestEnv env;
    ASSERT_TRUE(env.start());
    auto folder = env.data_dir();
    auto put = [&](const std::string& name) { std::ofstream(folder / name) << "a page of a copy"; };
    const std::string abandoned = ".partial_copy_4242_0_123456789.tmp";
    put(abandoned);
    put(abandoned + "-wal");
    auto in_use = platform::PartialFile::create(folder).release_value();
    auto in_use_log = in_use.path().filename().string() + "-wal";
    put(in_use_log);
    std::set<std::string> kept = {"qorvane_billing.sqlite", in_use.path().filename().string(), in_use_log,
                                  ".partial_copy_notes.txt", ".partial_copy_1_2_3.tmp.bak", "partial_copy_1_2_3.tmp",
                                  ".partial_copy_1_2_3.tmp-old"};
    for (const auto& name : kept)
        if (!std::filesystem::exists(folder / name))
            put(name);

    ASSERT_TRUE(env.start());
    EXPECT_EQ(qorvane::testing::names_in(folder), kept);
}

// Files written whole under a temporary name: the one way the program
// replaces a file (backups, report files, markers) or makes one that must
// never be replaced (the secret key).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/private_files.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::names_in;
using qorvane::testing::TestEnv;
namespace fs = std::filesystem;

namespace {

// Keeps only the permission and special bits of the mode.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Writes the text in binary so the exact bytes reach the file.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sets the umask to 022 for each case and restores the caller's value afterwards. Under 022 a new
// file would get 0644, so a 0600 result can only come from the writer.
class PartialFiles : public ::testing::Test {
protected:
    TestEnv env;
    fs::path folder = env.root() / "files";
    // Members initialise in declaration order, so env exists before folder reads env.root(). umask
    // returns the old mask, which is kept for TearDown.
    mode_t umask_before = ::umask(022);  // a desktop session's usual umask: new files would be 0644
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { ::umask(umask_before); }
};

}  // namespace

TEST_F(PartialFiles, WritingReplacesTheFileWholeAsAPrivateFileAndLeavesNoTemporary) {
    // The old content is longer than the new text and the file is 0644, so a partial overwrite or
    // an inherited mode would both show.
    put(folder / "report.xlsx", "an older, longer report");
    fs::permissions(folder / "report.xlsx", fs::perms(0644));
    ASSERT_FALSE(platform::write_private_file(folder / "report.xlsx", "new").is_error());
    EXPECT_EQ(contents(folder / "report.xlsx"), "new");
    EXPECT_EQ(mode_of(folder / "report.xlsx"), 0600u);
    // Exactly one name in the folder shows the temporary was renamed or removed, not left beside
    // the report.
    EXPECT_EQ(names_in(folder), std::set<std::string>{"report.xlsx"});
}

TEST_F(PartialFiles, CommitAsNewNeverReplacesWhatHasTheName) {
    // The existing file stands in for a key that commit_as_new must never overwrite.
    put(folder / "secret.key", "kept");
    {
        // The braces end the PartialFile's lifetime, so its destructor has run before the folder
        // is listed.
        auto partial = platform::PartialFile::create(folder).release_value();
        ASSERT_FALSE(partial.write_all("other").is_error());
        // commit_as_new gives false, not an error, when the name is taken; the existing file stays
        // as it was.
        EXPECT_FALSE(partial.commit_as_new(folder / "secret.key").value());
    }
    EXPECT_EQ(contents(folder / "secret.key"), "kept");
    EXPECT_EQ(names_in(folder), std::set<std::string>{"secret.key"});  // the refused temporary went with its writer

    {
        auto partial = platform::PartialFile::create(folder).release_value();
        ASSERT_FALSE(partial.write_all("made").is_error());
        // With a free name the commit succeeds and the file gets mode 0600 despite the 022 umask.
        EXPECT_TRUE(partial.commit_as_new(folder / "new.key").value());
    }
    EXPECT_EQ(contents(folder / "new.key"), "made");
    EXPECT_EQ(mode_of(folder / "new.key"), 0600u);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"secret.key", "new.key"}));
}

TEST_F(PartialFiles, AFailureNamesThePathAndTheReason) {
    auto missing = folder / "missing";
    // The folder does not exist, so creating the temporary fails; the error names that folder and
    // the system's reason.
    auto written = platform::write_private_file(missing / "report.xlsx", "x");
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().text, "could not create a file in the folder " + missing.string() +
                                        ": No such file or directory");
}

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/paths.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::TestEnv;

// The page shows these texts as they are: they must speak of this system's
// folders, never of a drive letter of another system.
TEST(FolderTexts, SpeakOfTheHomeFolderAndNoDrive) {
    TestEnv env;
    auto texts = platform::folder_texts();
    EXPECT_EQ(texts.synchronised_folder_example, (env.root() / "home" / "Google Drive" / "Backup").string());
    EXPECT_NE(texts.backup_location.find("Documents folder"), std::string::npos) << texts.backup_location;
    for (const auto& text : {texts.backup_location, texts.synchronised_folder_example}) {
        EXPECT_EQ(text.find(":\\"), std::string::npos) << text;
        EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    }

    unsetenv("HOME");
    EXPECT_EQ(platform::folder_texts().synchronised_folder_example, "~/Google Drive/Backup");
}

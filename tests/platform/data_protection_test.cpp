/*
 * Checks the per-user secret key that protect_for_user creates on first use. The key is 32 bytes
 * in a folder of mode 0700 and a file of mode 0600. A later call reuses the same key and leaves no
 * temporary file behind. An empty key file is replaced with a new key. A non-empty key of the
 * wrong size is refused and left untouched. Each case gets its own TestEnv, so every case starts
 * with its own config root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/data_protection.h"
#include "support/test_env.h"

using namespace qorvane;
using qorvane::testing::TestEnv;

namespace {

// The key folder sits under the test root's config folder, so each TestEnv has its own key.
std::filesystem::path config_dir(const TestEnv& env) { return env.root() / "config" / "com.qorvane.tallwick"; }

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission and special bits are kept, so results compare directly with values such
    // as 0600.
    return info.st_mode & 07777;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(SecretKeyFile, IsMadeOnceWholeAndPrivate) {
    TestEnv env;
    auto sealed = platform::protect_for_user("app password").release_value();
    auto key_file = config_dir(env) / "secret.key";
    EXPECT_EQ(mode_of(config_dir(env)), 0700u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    auto key = contents(key_file);
    EXPECT_EQ(key.size(), 32u);
    ASSERT_FALSE(platform::protect_for_user("again").is_error());
    // Sealing a second secret must reuse the key file, or the first sealed value could no longer
    // be opened.
    EXPECT_EQ(contents(key_file), key);  // never made twice
    EXPECT_EQ(names_in(config_dir(env)), std::vector<std::string>{"secret.key"});  // no temporary file left
    EXPECT_EQ(platform::unprotect_for_user(sealed).release_value(), "app password");
}

TEST(SecretKeyFile, EmptyKeyFileIsReplacedAndProtectionWorks) {
    TestEnv env;
    std::filesystem::create_directories(config_dir(env));
    auto key_file = config_dir(env) / "secret.key";
    std::fclose(std::fopen(key_file.c_str(), "w"));
    // With an empty key file there is no key to open anything, so unprotecting 40 bytes fails
    // instead of creating a key.
    EXPECT_TRUE(platform::unprotect_for_user(std::string(40, 'x')).is_error());
    auto sealed = platform::protect_for_user("app password");
    ASSERT_FALSE(sealed.is_error()) << sealed.error().text;
    EXPECT_EQ(std::filesystem::file_size(key_file), 32u);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(platform::unprotect_for_user(sealed.value()).release_value(), "app password");
}

TEST(SecretKeyFile, DamagedKeyIsNeverReplaced) {
    TestEnv env;
    std::filesystem::create_directories(config_dir(env));
    auto key_file = config_dir(env) / "secret.key";
    std::ofstream(key_file) << "short";
    // "short" is five bytes, not 32, so the file counts as damaged; replacing it would lose every
    // secret sealed with the old key.
    EXPECT_EQ(platform::protect_for_user("x").error().text, "the secret key file is damaged");
    EXPECT_EQ(contents(key_file), "short");
}

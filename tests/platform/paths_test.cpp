#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "core/app.h"
#include "support/test_env.h"

using namespace qorvane;

namespace {

struct XdgCase {
    const char* value;  // nullptr: unset
    bool honoured;
};

// The base-directory rules: only an absolute path counts; anything else falls
// back to the folder under HOME, as an unset variable does.
const XdgCase xdg_cases[] = {
    {"/srv/shop", true}, {"rel/data", false}, {"./data", false}, {"data", false},
    {"~/data", false},   {"", false},         {nullptr, false},
};

void set_or_unset(const char* variable, const char* value) {
    if (value)
        setenv(variable, value, 1);
    else
        unsetenv(variable);
}

}  // namespace

TEST(Folders, OnlyAnAbsoluteXdgPathIsHonoured) {
    qorvane::testing::TestEnv env;
    auto home = env.root() / "home";
    for (const auto& xdg : xdg_cases) {
        set_or_unset("XDG_DATA_HOME", xdg.value);
        set_or_unset("XDG_CONFIG_HOME", xdg.value);
        auto expected_data = xdg.honoured ? std::filesystem::path(xdg.value) / platform::application_identifier
                                          : home / ".local/share" / platform::application_identifier;
        auto expected_config = xdg.honoured ? std::filesystem::path(xdg.value) / platform::application_identifier
                                            : home / ".config" / platform::application_identifier;
        EXPECT_EQ(platform::app_data_dir().value(), expected_data) << (xdg.value ? xdg.value : "(unset)");
        EXPECT_EQ(platform::app_config_dir().value(), expected_config) << (xdg.value ? xdg.value : "(unset)");
    }
}

// Started from any folder, a relative XDG_DATA_HOME opens the one shop under
// HOME and makes nothing in the working folder.
TEST(Folders, RelativeXdgDataHomeOpensTheShopUnderHome) {
    qorvane::testing::TestEnv env;
    auto working = env.root() / "elsewhere";
    std::filesystem::create_directories(working);
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(working);
    setenv("XDG_DATA_HOME", "rel/data", 1);
    auto app = setup_app();
    std::filesystem::current_path(previous);
    ASSERT_FALSE(app.is_error()) << app.error().text;
    EXPECT_EQ(app.value()->handle.data_dir, env.root() / "home/.local/share" / platform::application_identifier);
    EXPECT_TRUE(std::filesystem::exists(app.value()->handle.data_dir / "qorvane_billing.sqlite"));
    EXPECT_TRUE(std::filesystem::is_empty(working));
}

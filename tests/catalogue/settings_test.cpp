/*
 * Tests reading and saving the single shop settings row, and the handling of the Gmail app
 * password. Most unreadable columns fall back to a default, and every field is saved as sent. The
 * password is stored sealed with a per-user key file and is answered to callers only as
 * app_password_mask. The ShopSettingsRow fixture reads the raw column and locates the key file, so
 * tests can compare what the database holds with what get_shop_settings answers. The last two
 * tests call the platform base64 and protect/unprotect helpers directly, with TestEnv scopes
 * standing for separate users.
 */
#include <sys/stat.h>

#include "catalogue/settings.h"
#include "catalogue_fixture.h"
#include "platform/data_protection.h"
#include "platform/paths.h"

using namespace qorvane;
using qorvane::testing::CatalogueTest;

class ShopSettingsRow : public CatalogueTest {
protected:
    // Reads the column with plain SQL rather than through get_shop_settings, so tests see the
    // stored sealed or clear text instead of the mask.
    std::string stored_password() { return text("SELECT gmail_app_password FROM shop_settings"); }
    // release_value assumes the config directory resolves; the key is expected as secret.key
    // directly inside it.
    std::filesystem::path key_file() { return platform::app_config_dir().release_value() / "secret.key"; }

    // Starts from the row as read, so every other field keeps its stored value and only the
    // password field is replaced.
    ShopSettings with_password(std::string password) {
        auto settings = get_shop_settings(db()).release_value();
        settings.gmail_app_password = std::move(password);
        return settings;
    }
};

TEST_F(ShopSettingsRow, FreshDatabaseAnswersTheDefaults) {
    ShopSettings expected;  // the record's own defaults are the columns' defaults
    // Pinned to empty because, with nothing stored, the read answers an empty password rather than
    // the mask.
    expected.gmail_app_password = "";
    EXPECT_EQ(get_shop_settings(db()).release_value(), expected);
}

TEST_F(ShopSettingsRow, UnreadableColumnsFallBackExceptTheShopIdentity) {
    // Each of the first three values has the wrong storage class for its column, and gmail_user is
    // text that cannot be decoded. The threshold and phone are well-formed and must survive their
    // neighbours falling back.
    sql("UPDATE shop_settings SET max_backups = 'many', vendor_auto_order_enabled = 0.5, currency = x'42', "
        "low_stock_ui_threshold = 7, shop_phone = '555', gmail_user = CAST(x'ff' AS TEXT)");
    auto settings = get_shop_settings(db()).release_value();
    // The text 'many' is not an integer, so the default 10 is answered; likewise 0.5 gives the
    // flag's default 0 and the blob gives "BDT".
    EXPECT_EQ(settings.max_backups, 10);
    EXPECT_EQ(settings.vendor_auto_order_enabled, 0);
    EXPECT_EQ(settings.currency, "BDT");
    EXPECT_EQ(settings.low_stock_ui_threshold, 7);
    EXPECT_EQ(settings.shop_phone, "555");
    EXPECT_EQ(settings.gmail_user, "");  // a text that is not UTF-8 cannot be read either

    // shop_name is the exception: an unreadable value fails the whole read instead of falling
    // back, and the error names the column by index and name.
    sql("UPDATE shop_settings SET shop_name = x'00ff'");
    auto refused = get_shop_settings(db());
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().text, "Invalid column type Blob at index: 0, name: shop_name");
}

TEST_F(ShopSettingsRow, SaveStoresEveryFieldAsSent) {
    // None of these values is trimmed or range-checked on save: the padded name, day 45, a
    // non-numeric thresholds text and a negative backup count all read back unchanged.
    ShopSettings settings;
    settings.shop_name = " Corner Shop ";
    settings.monthly_report_day = 45;
    settings.low_stock_email_thresholds = "none at all";
    settings.vendor_auto_order_enabled = 1;
    settings.max_backups = -2;
    ASSERT_FALSE(save_shop_settings(db(), settings).is_error());
    EXPECT_EQ(get_shop_settings(db()).release_value(), settings);
}

TEST_F(ShopSettingsRow, PasswordIsStoredProtectedAndNeverAnswered) {
    ASSERT_FALSE(save_shop_settings(db(), with_password("abcd efgh ijkl mnop")).is_error());
    auto stored = stored_password();
    // The stored text carries a prefix and no trace of the clear password; reveal_app_password
    // unseals it, while the read answers only the mask.
    EXPECT_TRUE(stored.starts_with("qtdp1:"));
    EXPECT_EQ(stored.find("abcd"), std::string::npos);
    EXPECT_EQ(reveal_app_password(stored), "abcd efgh ijkl mnop");
    EXPECT_EQ(get_shop_settings(db()).release_value().gmail_app_password, app_password_mask);

    // The first save also creates the key: 32 bytes, owner read/write only (0600), in a directory
    // closed to everyone else (0700).
    struct stat info {};
    ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    ASSERT_EQ(::stat(key_file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The page sends the mask back when the password field was left alone.
TEST_F(ShopSettingsRow, MaskSentBackKeepsTheStoredPassword) {
    ASSERT_FALSE(save_shop_settings(db(), with_password("secret-1")).is_error());
    // This read answers the mask, so the save below sends the mask back; the password must still
    // unseal to secret-1 while shop_name changes.
    auto settings = get_shop_settings(db()).release_value();
    settings.shop_name = "Renamed";
    ASSERT_FALSE(save_shop_settings(db(), settings).is_error());
    EXPECT_EQ(reveal_app_password(stored_password()), "secret-1");
    EXPECT_EQ(text("SELECT shop_name FROM shop_settings"), "Renamed");

    ASSERT_FALSE(save_shop_settings(db(), with_password("secret-2")).is_error());
    EXPECT_EQ(reveal_app_password(stored_password()), "secret-2");
    // An empty password empties the column, and the read then answers empty, not the mask.
    ASSERT_FALSE(save_shop_settings(db(), with_password("")).is_error());
    EXPECT_EQ(stored_password(), "");
    EXPECT_EQ(get_shop_settings(db()).release_value().gmail_app_password, "");
}

TEST_F(ShopSettingsRow, OlderClearPasswordIsReadAndProtectedAtTheNextSave) {
    // Text without the prefix is still accepted by reveal_app_password and masked by the read. The
    // next save, which receives the mask, rewrites it in sealed form.
    sql("UPDATE shop_settings SET gmail_app_password = 'old clear'");
    EXPECT_EQ(reveal_app_password(stored_password()), "old clear");
    auto settings = get_shop_settings(db()).release_value();
    EXPECT_EQ(settings.gmail_app_password, app_password_mask);
    ASSERT_FALSE(save_shop_settings(db(), settings).is_error());
    EXPECT_TRUE(stored_password().starts_with("qtdp1:"));
    EXPECT_EQ(reveal_app_password(stored_password()), "old clear");
}

// A database restored for another user, a lost key or a damaged value: not set.
TEST_F(ShopSettingsRow, UndecryptablePasswordReadsAsNotSet) {
    ASSERT_FALSE(save_shop_settings(db(), with_password("secret")).is_error());
    auto stored = stored_password();
    // The damaged values are a payload that is not base64, a well-formed base64 payload that does
    // not unseal, and the real sealed value with its tail changed.
    const std::string damaged_values[] = {"qtdp1:not base64!", "qtdp1:QUJD", stored.substr(0, stored.size() - 4) + "AAA="};
    for (const auto& damaged : damaged_values) {
        sql("UPDATE shop_settings SET gmail_app_password = '" + damaged + "'");
        // Each damaged value reads as not set, both directly and through get_shop_settings,
        // instead of failing the whole read.
        EXPECT_EQ(reveal_app_password(damaged), "");
        EXPECT_EQ(get_shop_settings(db()).release_value().gmail_app_password, "");
    }

    sql("UPDATE shop_settings SET gmail_app_password = '" + stored + "'");
    // With the key file removed, the sealed value cannot be opened; the rest of the row still
    // reads (shop_name at its empty default), and no new key is written.
    std::filesystem::remove(key_file());
    auto settings = get_shop_settings(db()).release_value();
    EXPECT_EQ(settings.gmail_app_password, "");
    EXPECT_EQ(settings.shop_name, "");
    EXPECT_FALSE(std::filesystem::exists(key_file()));  // reading never makes a key
}

TEST(DataProtection, Base64RoundTripsAndRefusesDamagedText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(platform::base64_encode(bytes), text);
        EXPECT_EQ(platform::base64_decode(text).release_value(), bytes);
    }
    for (const char* damaged : {"Zg=", "Zm9v!A==", "Z===", "=Zm9"})
        EXPECT_TRUE(platform::base64_decode(damaged).is_error()) << damaged;
}

TEST(DataProtection, TamperedCipherTextOrAnotherKeyCannotBeDecrypted) {
    // Each TestEnv scope stands for one user; a text sealed under first_user cannot be opened once
    // second_user has its own key.
    qorvane::testing::TestEnv first_user;
    auto sealed = platform::protect_for_user("app password").release_value();
    EXPECT_EQ(platform::unprotect_for_user(sealed).release_value(), "app password");
    EXPECT_NE(platform::protect_for_user("app password").release_value(), sealed);  // a fresh nonce each time
    auto tampered = sealed;
    // Flipping a single bit makes unprotect fail, so damage is reported rather than turning into
    // altered text.
    tampered[14] ^= 1;
    EXPECT_TRUE(platform::unprotect_for_user(tampered).is_error());

    qorvane::testing::TestEnv second_user;
    ASSERT_FALSE(platform::protect_for_user("x").is_error());  // makes the second user's own key
    EXPECT_TRUE(platform::unprotect_for_user(sealed).is_error());
}

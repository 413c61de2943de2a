/*
 * These tests drive first-run admin creation, login, logout and session reads on a started program
 * through the AuthTest fixture. Each test checks the command's result and also the stored users
 * rows and the in-memory session. Refusals are compared by their exact text through error_of. The
 * two poison tests lock up the database or the session in turn, which shows which commands take
 * which lock and in what order.
 */
#include <gtest/gtest.h>

#include "auth/account_rules.h"
#include "auth/auth.h"
#include "auth_fixture.h"

using namespace qorvane;
using qorvane::testing::AuthTest;
using qorvane::testing::error_of;
using qorvane::testing::poison;

namespace {

// This one text is expected for an unknown email, an empty email and a wrong password alike.
const char* const incorrect = "Incorrect email or password.";
const char* const deactivated = "This account has been deactivated. Please contact your Admin.";

}  // namespace

TEST_F(AuthTest, FreshDatabaseHasNoUsersAndNobodyLoggedIn) {
    EXPECT_FALSE(has_any_users(app->db).value());
    EXPECT_EQ(get_current_session(app->session).value(), std::nullopt);
    // Logging out with nobody logged in succeeds, and doing it twice still succeeds.
    EXPECT_FALSE(logout(app->session).is_error());
    EXPECT_FALSE(logout(app->session).is_error());
}

TEST_F(AuthTest, FirstRunAdminIsStoredNormalisedAndLoggedIn) {
    // The name and email are padded with a tab and a no-break space, which must be trimmed. The
    // password keeps its inner space.
    auto admin = create_admin_account(app->db, app->session, "  Rahim Uddin \u00a0", " \tOwner@Shop.COM ", "pass word");
    ASSERT_FALSE(admin.is_error()) << admin.error().text;
    EXPECT_EQ(admin.value(), (SessionUser{1, "Rahim Uddin", "owner@shop.com", "admin"}));
    EXPECT_EQ(session_user(), admin.value());
    EXPECT_TRUE(has_any_users(app->db).value());

    EXPECT_EQ(sql_text("SELECT name || '|' || email || '|' || role || '|' || active FROM users"),
              "Rahim Uddin|owner@shop.com|admin|1");
    // The salt is read back so the stored hash can be recomputed with hash_password. This ties the
    // stored form to that function.
    std::string salt = sql_text("SELECT password_salt FROM users");
    EXPECT_EQ(salt.size(), 16u);
    EXPECT_EQ(sql_text("SELECT password_hash FROM users"), hash_password("pass word", salt));
}

TEST_F(AuthTest, FirstRunAdminChecksInOrderAndStoresNothingOnRefusal) {
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        const char* error;
    };
    // The first case has all three fields invalid yet reports the name. Each later case fixes one
    // more field, which pins the check order to name, then email, then password.
    const Case cases[] = {
        {" \t ", "not-an-email", "123", "Please enter your name."},
        {"Owner", "owner@shop", "123", "Please enter a valid email address."},
        {"Owner", "owner@shop.com", "12345", "Password must be at least 6 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of(create_admin_account(app->db, app->session, c.name, c.email, c.password)), c.error);
    }
    // None of the refused calls may leave a row or a session behind.
    EXPECT_FALSE(has_any_users(app->db).value());
    EXPECT_EQ(session_user(), std::nullopt);

    // Three two-byte letters make six bytes, which is enough.
    EXPECT_FALSE(create_admin_account(app->db, app->session, "Owner", "owner@shop.com", "ééé").is_error());
}

TEST_F(AuthTest, SecondAdminIsRefusedBeforeAnyFieldIsLookedAt) {
    make_admin();
    logout(app->session).release_value();
    // An empty name, the email "x" and the password "1" would each be refused on their own. The
    // already-exists text still comes back, so the existing-admin check runs first.
    for (const char* name : {"", "Other"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of(create_admin_account(app->db, app->session, name, "x", "1")),
                  "An Admin account already exists. Please log in instead.");
    }
    EXPECT_EQ(sql_text("SELECT COUNT(*) FROM users"), "1");
    EXPECT_EQ(session_user(), std::nullopt);
}

TEST_F(AuthTest, LoginNormalisesTheEmailButNeverThePassword) {
    SessionUser admin = make_admin();
    struct Case {
        const char* email;
        const char* password;
        const char* error;  // null on success
    };
    const Case cases[] = {
        {"  OWNER@shop.Com\t", "owner-pass", nullptr},
        {"owner@shop.com", "owner-pass ", incorrect},  // passwords are never trimmed
        {"owner@shop.com", "Owner-pass", incorrect},
        {"nobody@shop.com", "owner-pass", incorrect},
        {"", "owner-pass", incorrect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        // Each case logs out first, so a success from an earlier case cannot satisfy the session
        // check.
        logout(app->session).release_value();
        auto user = login(app->db, app->session, c.email, c.password);
        if (c.error) {
            EXPECT_EQ(error_of(user), c.error);
            EXPECT_EQ(session_user(), std::nullopt);
        } else {
            ASSERT_FALSE(user.is_error()) << user.error().text;
            EXPECT_EQ(user.value(), admin);
            EXPECT_EQ(session_user(), admin);
        }
    }
}

TEST_F(AuthTest, FailedLoginKeepsWhoeverWasLoggedInAndSuccessReplacesThem) {
    SessionUser admin = make_admin();
    ASSERT_FALSE(create_user(app->db, app->session, "Karim", "karim@shop.com", "karim-pass", "cashier").is_error());

    // A failed login leaves the admin's session in place.
    EXPECT_EQ(error_of(login(app->db, app->session, "karim@shop.com", "wrong-pass")), incorrect);
    EXPECT_EQ(session_user(), admin);

    auto cashier = login(app->db, app->session, "karim@shop.com", "karim-pass");
    ASSERT_FALSE(cashier.is_error());
    EXPECT_EQ(cashier.value().role, "cashier");
    EXPECT_EQ(session_user(), cashier.value());
    EXPECT_EQ(get_current_session(app->session).value(), cashier.value());
}

TEST_F(AuthTest, DeactivatedAccountIsRefusedWithRightOrWrongPassword) {
    make_admin();
    ASSERT_FALSE(create_user(app->db, app->session, "Karim", "karim@shop.com", "karim-pass", "manager").is_error());
    sql("UPDATE users SET active = 0 WHERE email = 'karim@shop.com'");
    logout(app->session).release_value();
    // The wrong password also gets the deactivated text, not the incorrect text, so an inactive
    // account is reported whatever password is given.
    for (const char* password : {"karim-pass", "wrong-pass"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(error_of(login(app->db, app->session, "karim@shop.com", password)), deactivated);
        EXPECT_EQ(session_user(), std::nullopt);
    }
}

// A row written by an earlier run, with a salt and hash computed outside the program.
TEST_F(AuthTest, AccountStoredByAnEarlierRunStillLogsIn) {
    // This is the same salt and digest pair as in the known-hash test of account_rules_test.
    sql("INSERT INTO users (name, email, password_hash, password_salt, role, active) VALUES ('Old Owner', "
        "'old@shop.com', 'b7e207ece7d69fa3dca606c8bed9757c8499a417027315448e85973a5d7d8e58', '9f86d081884c7d65', "
        "'admin', 1)");
    auto user = login(app->db, app->session, "old@shop.com", "secret1");
    ASSERT_FALSE(user.is_error()) << user.error().text;
    EXPECT_EQ(user.value().name, "Old Owner");

    // Only the exact lower-case form written by the program matches.
    sql("UPDATE users SET password_hash = upper(password_hash)");
    // The stored hash is compared as exact text, so an upper-cased digest no longer matches.
    EXPECT_EQ(error_of(login(app->db, app->session, "old@shop.com", "secret1")), incorrect);
}

TEST_F(AuthTest, PoisonedDatabaseLockStopsTheCommandsThatNeedIt) {
    make_admin();
    poison(app->db);
    const std::string poisoned = "poisoned lock: another task failed inside";
    // Only the commands that take the database lock fail. The session itself is untouched.
    EXPECT_EQ(error_of(has_any_users(app->db)), poisoned);
    EXPECT_EQ(error_of(login(app->db, app->session, "owner@shop.com", "owner-pass")), poisoned);
    EXPECT_EQ(error_of(get_users(app->db, app->session)), poisoned);
    // The session commands do not touch the database.
    EXPECT_FALSE(get_current_session(app->session).is_error());
    EXPECT_FALSE(logout(app->session).is_error());
}

TEST_F(AuthTest, PoisonedSessionLockAfterInsertLeavesTheAdminStoredButNobodyLoggedIn) {
    poison(app->session);
    const std::string poisoned = "poisoned lock: another task failed inside";
    // The command fails, yet the row exists afterwards, so the user is inserted before the session
    // lock is taken.
    EXPECT_EQ(error_of(create_admin_account(app->db, app->session, "Owner", "owner@shop.com", "owner-pass")), poisoned);
    EXPECT_TRUE(has_any_users(app->db).value());
    // A login with correct details still fails, because it must write the session.
    EXPECT_EQ(error_of(login(app->db, app->session, "owner@shop.com", "owner-pass")), poisoned);
    EXPECT_EQ(error_of(logout(app->session)), poisoned);
    EXPECT_EQ(error_of(get_current_session(app->session)), poisoned);
    EXPECT_EQ(error_of(delete_user(app->db, app->session, 1)), poisoned);
}

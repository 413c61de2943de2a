/*
 * Tests the Admin-only user-account commands: listing, creating, updating, resetting passwords and
 * deleting. Each test runs them against the AuthTest fixture's database and session and checks
 * both the exact error text returned and the users row left behind. SetUp keeps the Admin made for
 * each test. Helpers add accounts and read a row back as pipe-joined text. Tests that log in as
 * another account call set_session(admin) before any further Admin command.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "auth/account_rules.h"
#include "auth/auth.h"
#include "auth_fixture.h"

using namespace qorvane;
using qorvane::testing::AuthTest;
using qorvane::testing::error_of;

namespace {

// Refusal texts shared by the create and update cases; they are compared by equality, so any
// change in wording fails both tests.
const char* const second_admin = "Only one Admin account is allowed. Create a Manager or Cashier instead.";
const char* const email_taken = "A user with this email already exists.";

class UserManagementTest : public AuthTest {
protected:
    // The base SetUp must run first, since make_admin works on the app it creates.
    void SetUp() override {
        AuthTest::SetUp();
        admin = make_admin();
    }

    // The e-mail goes straight into the lookup query, so callers pass addresses already in their
    // stored lower-case, trimmed form; otherwise the query would not match the stored row.
    std::int64_t add_user(const std::string& name, const std::string& email, const std::string& role) {
        auto created = create_user(app->db, app->session, name, email, "start-pass", role);
        EXPECT_FALSE(created.is_error()) << created.error().text;
        return std::stoll(sql_text("SELECT id FROM users WHERE email = '" + email + "'"));
    }

    // One row as name|email|role|active, with active read back as 1 or 0, so a whole row is
    // compared in one expectation.
    std::string row(std::int64_t id) {
        return sql_text("SELECT name || '|' || email || '|' || role || '|' || active FROM users WHERE id = " +
                        std::to_string(id));
    }

    // Kept for the Admin-row tests and for restoring the session after a test logs in as someone
    // else.
    SessionUser admin;
};

}  // namespace

// Every command, with fields that would each be refused, to show the role is checked first.
TEST_F(UserManagementTest, EveryCommandNeedsTheLoggedInAdmin) {
    std::int64_t manager = add_user("Mina", "mina@shop.com", "manager");
    // Every command gets fields that validation would refuse. The expected answer is always the
    // login or role error, which shows access is checked before any field.
    const std::vector<std::function<std::string()>> commands = {
        [&] { return error_of(get_users(app->db, app->session)); },
        [&] { return error_of(create_user(app->db, app->session, "", "bad", "1", "admin")); },
        [&] { return error_of(update_user(app->db, app->session, manager, "", "bad", "admin", false)); },
        [&] { return error_of(reset_user_password(app->db, app->session, manager, "1")); },
        [&] { return error_of(delete_user(app->db, app->session, manager)); },
    };
    struct Who {
        std::optional<SessionUser> session;
        const char* error;
    };
    // The last caller carries the Admin's own id but the role "Admin" and is still refused, so the
    // role text is compared exactly, not by case-insensitive match.
    const Who callers[] = {
        {std::nullopt, "You must be logged in."},
        {SessionUser{manager, "Mina", "mina@shop.com", "manager"}, "Only the Admin can manage user accounts."},
        {SessionUser{manager, "Mina", "mina@shop.com", "cashier"}, "Only the Admin can manage user accounts."},
        {SessionUser{admin.id, admin.name, admin.email, "Admin"}, "Only the Admin can manage user accounts."},
    };
    for (const Who& who : callers) {
        set_session(who.session);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(std::string(who.error) + " #" + std::to_string(i));
            EXPECT_EQ(commands[i](), who.error);
        }
    }
    // Twenty refused calls leave the manager's row untouched.
    EXPECT_EQ(row(manager), "Mina|mina@shop.com|manager|1");
}

// The Admin comes first whatever its name, then the rest in byte order. "Alice" (A) and "Zed" (Z)
// sort before "bob" (b) because capitals come first. A deactivated account is still listed, with
// active 0.
TEST_F(UserManagementTest, ListPutsTheAdminFirstThenNamesInByteOrder) {
    add_user("bob", "bob@shop.com", "cashier");
    std::int64_t zed = add_user("Zed", "zed@shop.com", "manager");
    add_user("Alice", "alice@shop.com", "cashier");
    ASSERT_FALSE(update_user(app->db, app->session, zed, "Zed", "zed@shop.com", "manager", false).is_error());
    // After the rename, name order alone would put the Admin last, so its first place must come
    // from its role.
    sql("UPDATE users SET name = 'Zoe' WHERE role = 'admin'");

    auto users = get_users(app->db, app->session);
    ASSERT_FALSE(users.is_error()) << users.error().text;
    std::vector<std::string> listed;
    for (const User& user : users.value())
        listed.push_back(user.name + "|" + user.role + "|" + std::to_string(user.active));
    EXPECT_EQ(listed, (std::vector<std::string>{"Zoe|admin|1", "Alice|cashier|1", "Zed|manager|0", "bob|cashier|1"}));
    EXPECT_EQ(users.value().front().created_at.size(), 19u);  // "YYYY-MM-DD HH:MM:SS"
}

TEST_F(UserManagementTest, CreateUserChecksInOrderAndNormalises) {
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        const char* role;
        const char* error;  // null when it is stored
        const char* stored;
    };
    // The cases run in order and share the database. In the first case every field is bad, yet
    // only the name error shows, because checks stop at the first failure. Roles are trimmed and
    // lower-cased: " ADMIN " becomes admin and hits the one-Admin rule, and "salesman" is stored
    // as cashier. The last case clashes with the Karim stored just before it, because e-mails are
    // compared lower-cased.
    const Case cases[] = {
        {" ", "bad", "1", "x", "Please enter a name.", nullptr},
        {"Karim", "karim@shop", "1", "x", "Please enter a valid email address.", nullptr},
        {"Karim", "karim@shop.com", "12345", "owner", "Password must be at least 6 characters.", nullptr},
        {"Karim", "karim@shop.com", "123456", "Cashier / Sales man", "Unknown role: cashier / sales man", nullptr},
        {"Karim", "karim@shop.com", "123456", " ADMIN ", second_admin, nullptr},
        {"Karim", " OWNER@shop.com ", "123456", "cashier", email_taken, nullptr},
        {"  Mina ", " Mina@Shop.com", "123456", "  MANAGER ", nullptr, "Mina|mina@shop.com|manager|1"},
        {"Karim", "karim@shop.com", "123456", "salesman", nullptr, "Karim|karim@shop.com|cashier|1"},
        {"Other", "KARIM@shop.com", "123456", "cashier", email_taken, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.email + " / " + c.role);
        // The count taken before the call proves a refused create writes no row.
        std::string count_before = sql_text("SELECT COUNT(*) FROM users");
        auto created = create_user(app->db, app->session, c.name, c.email, c.password, c.role);
        if (c.error) {
            EXPECT_EQ(error_of(created), c.error);
            EXPECT_EQ(sql_text("SELECT COUNT(*) FROM users"), count_before);
        } else {
            ASSERT_FALSE(created.is_error()) << created.error().text;
            EXPECT_EQ(sql_text("SELECT name || '|' || email || '|' || role || '|' || active FROM users "
                               "ORDER BY id DESC LIMIT 1"),
                      c.stored);
        }
    }
}

TEST_F(UserManagementTest, UpdateUserRulesForOrdinaryAccounts) {
    std::int64_t mina = add_user("Mina", "mina@shop.com", "manager");
    add_user("Karim", "karim@shop.com", "cashier");
    struct Case {
        std::int64_t id;
        const char* email;
        const char* role;
        bool active;
        const char* error;
        const char* stored;  // Mina's row afterwards
    };
    // Cases run in sequence on Mina's row. Each refusal leaves the row as it was. Her own address,
    // sent upper-cased with a trailing space, is not a clash. "Sales Man" maps to cashier.
    const Case cases[] = {
        {mina, "mina@shop.com", "admin", true, second_admin, "Mina|mina@shop.com|manager|1"},
        {mina, "mina@shop.com", "boss", true, "Unknown role: boss", "Mina|mina@shop.com|manager|1"},
        {mina, " KARIM@shop.com", "cashier", true, email_taken, "Mina|mina@shop.com|manager|1"},
        {9999, "x@shop.com", "cashier", true, "User not found.", "Mina|mina@shop.com|manager|1"},
        // Keeping its own e-mail is no clash.
        {mina, "MINA@shop.com ", "Sales Man", false, nullptr, "Mina B|mina@shop.com|cashier|0"},
        {mina, "mina.b@shop.com", "manager", true, nullptr, "Mina B|mina.b@shop.com|manager|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.role);
        // The name " Mina B " is sent every time and stored trimmed.
        auto updated = update_user(app->db, app->session, c.id, " Mina B ", c.email, c.role, c.active);
        if (c.error)
            EXPECT_EQ(error_of(updated), c.error);
        else
            EXPECT_FALSE(updated.is_error()) << updated.error().text;
        // Checked after refusals too, proving a refused update changes nothing.
        EXPECT_EQ(row(mina), c.stored);
    }
}

TEST_F(UserManagementTest, AdminRowKeepsItsRoleAndCannotBeDeactivatedOrDeleted) {
    // The page sends "manager" for the administrator's row; the row stays admin.
    ASSERT_FALSE(update_user(app->db, app->session, admin.id, "Boss", "boss@shop.com", "manager", true).is_error());
    // The role argument is ignored for the Admin's row, while name and e-mail are still updated.
    EXPECT_EQ(row(admin.id), "Boss|boss@shop.com|admin|1");
    EXPECT_EQ(session_user(), admin);  // the session's copy changes only at the next login

    EXPECT_EQ(error_of(update_user(app->db, app->session, admin.id, "Boss", "boss@shop.com", "manager", false)),
              "The Admin account cannot be deactivated.");
    EXPECT_EQ(error_of(delete_user(app->db, app->session, admin.id)), "The Admin account cannot be deleted.");
    // Both refusals leave the row as the earlier update made it.
    EXPECT_EQ(row(admin.id), "Boss|boss@shop.com|admin|1");
}

TEST_F(UserManagementTest, DeactivatedAndDeletedAccountsCannotLogIn) {
    std::int64_t karim = add_user("Karim", "karim@shop.com", "cashier");
    ASSERT_FALSE(update_user(app->db, app->session, karim, "Karim", "karim@shop.com", "cashier", false).is_error());
    EXPECT_EQ(error_of(login(app->db, app->session, "karim@shop.com", "start-pass")),
              "This account has been deactivated. Please contact your Admin.");
    ASSERT_FALSE(update_user(app->db, app->session, karim, "Karim", "karim@shop.com", "cashier", true).is_error());
    // A successful login replaces the session with Karim's, so the Admin session is restored
    // before deleting.
    ASSERT_FALSE(login(app->db, app->session, "karim@shop.com", "start-pass").is_error());

    set_session(admin);
    ASSERT_FALSE(delete_user(app->db, app->session, karim).is_error());
    EXPECT_EQ(error_of(delete_user(app->db, app->session, karim)), "User not found.");
    // A deleted account gets the same answer as a wrong password, unlike a deactivated one.
    EXPECT_EQ(error_of(login(app->db, app->session, "karim@shop.com", "start-pass")), "Incorrect email or password.");
}

TEST_F(UserManagementTest, ResetPasswordGivesANewSaltAndOnlyTheNewPasswordWorks) {
    std::int64_t karim = add_user("Karim", "karim@shop.com", "cashier");
    std::string where = " FROM users WHERE id = " + std::to_string(karim);
    std::string old_salt = sql_text("SELECT password_salt" + where);

    EXPECT_EQ(error_of(reset_user_password(app->db, app->session, karim, "12345")),
              "Password must be at least 6 characters.");
    // The new hash must equal hash_password of the new password with the newly stored salt.
    ASSERT_FALSE(reset_user_password(app->db, app->session, karim, "new-pass").is_error());
    std::string new_salt = sql_text("SELECT password_salt" + where);
    EXPECT_NE(new_salt, old_salt);
    EXPECT_EQ(sql_text("SELECT password_hash" + where), hash_password("new-pass", new_salt));

    EXPECT_EQ(error_of(login(app->db, app->session, "karim@shop.com", "start-pass")), "Incorrect email or password.");
    EXPECT_FALSE(login(app->db, app->session, "karim@shop.com", "new-pass").is_error());

    // An id that no account has changes nothing and is not an error.
    set_session(admin);
    EXPECT_FALSE(reset_user_password(app->db, app->session, 9999, "new-pass").is_error());
}

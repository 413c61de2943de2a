/*
 * Implements the account commands on one users table. These are first-admin setup, login, logout
 * and reading the session, plus the admin-only listing, creation, editing, password reset and
 * deletion of users. Each command that touches the database holds the database lock to its end, so
 * each check and the write it guards form one step. Login and admin setup store the user in the
 * session while that lock is held, which fixes the order as database lock, then session lock.
 * require_admin takes and drops the session lock before the database lock is taken. Field checks
 * go through checked_name_and_email and the rules in account_rules.
 */
#include "auth/auth.h"
#include "platform/unicode.h"

#include <utility>

#include "auth/account_rules.h"
#include "auth/unicode_text.h"
#include "db/database.h"

namespace qorvane {

namespace {

constexpr const char* admin_exists_text = "An Admin account already exists. Please log in instead.";
constexpr const char* enter_your_name_text = "Please enter your name.";
constexpr const char* enter_a_name_text = "Please enter a name.";
constexpr const char* invalid_email_text = "Please enter a valid email address.";
constexpr const char* short_password_text = "Password must be at least 6 characters.";
constexpr const char* wrong_login_text = "Incorrect email or password.";
constexpr const char* deactivated_text = "This account has been deactivated. Please contact your Admin.";
constexpr const char* not_admin_text = "Only the Admin can manage user accounts.";
constexpr const char* second_admin_text = "Only one Admin account is allowed. Create a Manager or Cashier instead.";
constexpr const char* user_not_found_text = "User not found.";
constexpr const char* admin_deactivate_text = "The Admin account cannot be deactivated.";
constexpr const char* admin_delete_text = "The Admin account cannot be deleted.";
constexpr const char* email_taken_text = "A user with this email already exists.";

constexpr const char* count_users_sql = "SELECT COUNT(*) FROM users";
constexpr const char* insert_admin_sql =
    "INSERT INTO users (name, email, password_hash, password_salt, role, active) VALUES (?1,?2,?3,?4,'admin',1)";
constexpr const char* login_row_sql =
    "SELECT id, name, password_hash, password_salt, role, active FROM users WHERE email = ?1";
constexpr const char* list_users_sql =
    "SELECT id, name, email, role, active, created_at FROM users ORDER BY (role = 'admin') DESC, name ASC";
constexpr const char* count_users_with_email_sql = "SELECT COUNT(*) FROM users WHERE email = ?1";
constexpr const char* insert_user_sql =
    "INSERT INTO users (name, email, password_hash, password_salt, role, active) VALUES (?1,?2,?3,?4,?5,1)";
constexpr const char* user_role_by_id_sql = "SELECT role FROM users WHERE id = ?1";
constexpr const char* count_other_users_with_email_sql = "SELECT COUNT(*) FROM users WHERE email = ?1 AND id != ?2";
constexpr const char* update_user_sql = "UPDATE users SET name=?1, email=?2, role=?3, active=?4 WHERE id=?5";
constexpr const char* reset_password_sql = "UPDATE users SET password_hash=?1, password_salt=?2 WHERE id=?3";
constexpr const char* delete_user_sql = "DELETE FROM users WHERE id = ?1";

ErrorOr<std::int64_t> count_users(Connection& connection) {
    auto statement = TRY(Statement::prepare(connection, count_users_sql));
    // COUNT(*) always yields one row, so first_row fails only on a database error.
    TRY(statement.first_row());
    return statement.integer(0);
}

ErrorOr<std::int64_t> count_users_with_email(Connection& connection, const std::string& email) {
    auto statement = TRY(Statement::prepare(connection, count_users_with_email_sql));
    statement.bind(1, email);
    TRY(statement.first_row());
    return statement.integer(0);
}

ErrorOr<std::int64_t> count_other_users_with_email(Connection& connection, const std::string& email,
                                                   std::int64_t id) {
    auto statement = TRY(Statement::prepare(connection, count_other_users_with_email_sql));
    statement.bind(1, email).bind(2, id);
    TRY(statement.first_row());
    return statement.integer(0);
}

ErrorOr<std::string> user_role_by_id(Connection& connection, std::int64_t id) {
    auto statement = TRY(Statement::prepare(connection, user_role_by_id_sql));
    statement.bind(1, id);
    // first_row fails when no row has that id; callers answer that failure as user not found.
    TRY(statement.first_row());
    return statement.text(0);
}

struct LoginRow {
    std::int64_t id = 0;
    std::string name;
    std::string password_hash;
    std::string password_salt;
    std::string role;
    std::int64_t active = 0;
};

// Columns are read in the order of login_row_sql. An e-mail with no row makes first_row fail.
ErrorOr<LoginRow> find_login_row(Connection& connection, const std::string& email) {
    auto statement = TRY(Statement::prepare(connection, login_row_sql));
    statement.bind(1, email);
    TRY(statement.first_row());
    LoginRow row;
    row.id = TRY(statement.integer(0));
    row.name = TRY(statement.text(1));
    row.password_hash = TRY(statement.text(2));
    row.password_salt = TRY(statement.text(3));
    row.role = TRY(statement.text(4));
    row.active = TRY(statement.integer(5));
    return row;
}

// Replaces whoever is logged in. Called with the database lock held, so the
// session lock is always the second one taken.
ErrorOr<void> store_session(SessionState& session, const SessionUser& user) {
    auto current = TRY(session.lock());
    *current = user;
    return {};
}

// The session lock is released on return, before any caller takes the database lock.
ErrorOr<void> require_admin(SessionState& session) {
    auto current = TRY(session.lock());
    // The lock yields an optional user. Empty means nobody is logged in, and that is tested before
    // the role.
    if (!current->has_value())
        return Error{not_logged_in_text};
    if ((*current)->role != role_admin)
        return Error{not_admin_text};
    return {};
}

// The name and e-mail of an account as stored: the name trimmed of white space,
// the e-mail normalised.
struct NameAndEmail {
    std::string name;
    std::string email;
};

// Every form that names an account checks the name first, then the e-mail; only
// the text for an empty name differs between the forms.
ErrorOr<NameAndEmail> checked_name_and_email(const std::string& name, const std::string& email,
                                             const char* empty_name_text) {
    // Both fields are normalised before checking, so a name of only white space counts as empty.
    // The returned forms are the ones stored.
    NameAndEmail account{std::string(platform::trim_white_space(name)), normalize_email(email)};
    if (account.name.empty())
        return Error{empty_name_text};
    if (!is_valid_email(account.email))
        return Error{invalid_email_text};
    return account;
}

}  // namespace

CommandResult<bool> has_any_users(DbState& db) {
    auto connection = TRY(db.lock());
    // True once any row exists, whether active or not.
    return TRY(count_users(*connection)) > 0;
}

CommandResult<SessionUser> create_admin_account(DbState& db, SessionState& session, const std::string& name,
                                                const std::string& email, const std::string& password) {
    // Held to the end, so the count, the insert and the login form one step.
    auto connection = TRY(db.lock());
    // An existing account of any role blocks this setup, so only the very first account can be
    // made here.
    if (TRY(count_users(*connection)) > 0)
        return Error{admin_exists_text};

    auto account = TRY(checked_name_and_email(name, email, enter_your_name_text));
    if (!is_long_enough_password(password))
        return Error{short_password_text};

    std::string salt = TRY(generate_salt());
    std::string hash = hash_password(password, salt);
    auto insert = TRY(Statement::prepare(*connection, insert_admin_sql));
    insert.bind(1, account.name).bind(2, account.email).bind(3, hash).bind(4, salt);
    TRY(insert.run());

    // The new id is read while the lock is still held, so it belongs to the insert just run. The
    // session takes the normalised e-mail.
    SessionUser user{connection->last_insert_rowid(), account.name, account.email, role_admin};
    TRY(store_session(session, user));
    return user;
}

CommandResult<SessionUser> login(DbState& db, SessionState& session, const std::string& email,
                                 const std::string& password) {
    auto connection = TRY(db.lock());
    // Lookups use the normalised form, the same form the stored e-mails take.
    std::string normalized_email = normalize_email(email);

    // A failed lookup says no more than a wrong password would.
    auto found = find_login_row(*connection, normalized_email);
    // Any lookup error gets this same answer, whether the row is missing or the database fails.
    if (found.is_error())
        return Error{wrong_login_text};
    LoginRow row = found.release_value();
    // A deactivated account is refused before the password is tested, so this answer comes even
    // with a wrong password.
    if (row.active == 0)
        return Error{deactivated_text};
    // The typed password is hashed with the row's own salt, and the result is compared in constant
    // time.
    if (!hash_matches(hash_password(password, row.password_salt), row.password_hash))
        return Error{wrong_login_text};

    SessionUser user{row.id, row.name, normalized_email, row.role};
    TRY(store_session(session, user));
    return user;
}

CommandResult<void> logout(SessionState& session) {
    auto current = TRY(session.lock());
    // Logging out with nobody logged in succeeds as well.
    current->reset();
    return {};
}

CommandResult<std::optional<SessionUser>> get_current_session(SessionState& session) {
    auto current = TRY(session.lock());
    // Answers a copy of the current user, or empty when nobody is logged in.
    return *current;
}

CommandResult<std::vector<User>> get_users(DbState& db, SessionState& session) {
    // The admin check runs first, under the session lock only; the database lock is taken after
    // it.
    TRY(require_admin(session));
    auto connection = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*connection, list_users_sql));
    std::vector<User> users;
    // step returns false after the last row. The SQL puts the admin first, then everyone else by
    // name.
    while (TRY(statement.step())) {
        User user;
        user.id = TRY(statement.integer(0));
        user.name = TRY(statement.text(1));
        user.email = TRY(statement.text(2));
        user.role = TRY(statement.text(3));
        user.active = TRY(statement.integer(4));
        user.created_at = TRY(statement.text(5));
        users.push_back(std::move(user));
    }
    return users;
}

CommandResult<void> create_user(DbState& db, SessionState& session, const std::string& name,
                                const std::string& email, const std::string& password, const std::string& role) {
    TRY(require_admin(session));
    // The form of every field is checked before the database lock is taken.
    auto account = TRY(checked_name_and_email(name, email, enter_a_name_text));
    if (!is_long_enough_password(password))
        return Error{short_password_text};
    // parse_role errors pass through. An admin role is refused, so the table keeps a single
    // administrator.
    std::string parsed_role = TRY(parse_role(role));
    if (parsed_role == role_admin)
        return Error{second_admin_text};

    // Held from the e-mail test to the insert, so no other write can slip between them.
    auto connection = TRY(db.lock());
    // The match is exact on the normalised e-mail.
    if (TRY(count_users_with_email(*connection, account.email)) > 0)
        return Error{email_taken_text};
    std::string salt = TRY(generate_salt());
    std::string hash = hash_password(password, salt);
    auto insert = TRY(Statement::prepare(*connection, insert_user_sql));
    insert.bind(1, account.name).bind(2, account.email).bind(3, hash).bind(4, salt).bind(5, parsed_role);
    TRY(insert.run());
    return {};
}

CommandResult<void> update_user(DbState& db, SessionState& session, std::int64_t id, const std::string& name,
                                const std::string& email, const std::string& role, bool active) {
    TRY(require_admin(session));
    auto account = TRY(checked_name_and_email(name, email, enter_a_name_text));

    auto connection = TRY(db.lock());
    auto stored_role = user_role_by_id(*connection, id);
    // A missing id is answered as user not found before the role or the e-mail is checked.
    if (stored_role.is_error())
        return Error{user_not_found_text};

    std::string new_role;
    // For the administrator's row, the role stays admin and active must stay true; the page's role
    // text is never parsed.
    if (stored_role.value() == role_admin) {
        // The page sends a placeholder role for the administrator's row; it is ignored.
        if (!active)
            return Error{admin_deactivate_text};
        new_role = role_admin;
    } else {
        // A non-admin row must keep a non-admin role: parse_role errors pass through, and admin is
        // refused.
        new_role = TRY(parse_role(role));
        if (new_role == role_admin)
            return Error{second_admin_text};
    }

    // Only other rows count, so keeping one's own e-mail is no clash.
    if (TRY(count_other_users_with_email(*connection, account.email, id)) > 0)
        return Error{email_taken_text};
    auto update = TRY(Statement::prepare(*connection, update_user_sql));
    // active is stored as 1 or 0.
    update.bind(1, account.name).bind(2, account.email).bind(3, new_role).bind(4, active ? 1 : 0).bind(5, id);
    TRY(update.run());
    return {};
}

CommandResult<void> reset_user_password(DbState& db, SessionState& session, std::int64_t id,
                                        const std::string& new_password) {
    TRY(require_admin(session));
    if (!is_long_enough_password(new_password))
        return Error{short_password_text};

    auto connection = TRY(db.lock());
    // A fresh salt replaces the old one along with the hash, so the old password no longer
    // matches.
    std::string salt = TRY(generate_salt());
    std::string hash = hash_password(new_password, salt);
    auto update = TRY(Statement::prepare(*connection, reset_password_sql));
    update.bind(1, hash).bind(2, salt).bind(3, id);
    TRY(update.run());
    return {};
}

CommandResult<void> delete_user(DbState& db, SessionState& session, std::int64_t id) {
    TRY(require_admin(session));
    auto connection = TRY(db.lock());
    // The role is read first, so a missing id is answered as not found and the administrator's row
    // is refused before the delete runs.
    auto stored_role = user_role_by_id(*connection, id);
    if (stored_role.is_error())
        return Error{user_not_found_text};
    if (stored_role.value() == role_admin)
        return Error{admin_delete_text};
    auto deletion = TRY(Statement::prepare(*connection, delete_user_sql));
    deletion.bind(1, id);
    TRY(deletion.run());
    return {};
}

}  // namespace qorvane

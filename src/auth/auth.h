#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/account.h"

namespace qorvane {

// Sign-in and the session. A command that needs both locks takes the database
// lock first and the session lock second.

// Whether any account exists (the login gate offers the first-run form when not).
CommandResult<bool> has_any_users(DbState& db);
// Creates the one administrator while no account exists and logs it in.
CommandResult<SessionUser> create_admin_account(DbState& db, SessionState& session, const std::string& name,
                                                const std::string& email, const std::string& password);
// Logs an active account in; a failed attempt leaves the session as it was.
CommandResult<SessionUser> login(DbState& db, SessionState& session, const std::string& email,
                                 const std::string& password);
CommandResult<void> logout(SessionState& session);
CommandResult<std::optional<SessionUser>> get_current_session(SessionState& session);

// User management, for the administrator only. The administrator check takes the
// session lock alone and releases it before the database lock is taken.

// Every account, the administrator first, then by name in byte order.
CommandResult<std::vector<User>> get_users(DbState& db, SessionState& session);
CommandResult<void> create_user(DbState& db, SessionState& session, const std::string& name,
                                const std::string& email, const std::string& password, const std::string& role);
// The administrator's own row keeps the role admin and cannot be deactivated.
CommandResult<void> update_user(DbState& db, SessionState& session, std::int64_t id, const std::string& name,
                                const std::string& email, const std::string& role, bool active);
// An id that no account has changes nothing and still succeeds.
CommandResult<void> reset_user_password(DbState& db, SessionState& session, std::int64_t id,
                                        const std::string& new_password);
// The administrator's row cannot be deleted.
CommandResult<void> delete_user(DbState& db, SessionState& session, std::int64_t id);

}  // namespace qorvane

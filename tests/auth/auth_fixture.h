#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/auth.h"
#include "core/app.h"
#include "db/database.h"
#include "support/test_env.h"

namespace qorvane::testing {

// A started program with its real database and states, and helpers to reach
// the users table directly.
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = env.start();
        ASSERT_TRUE(app);
    }

    // The administrator every user-management test starts from, logged in.
    SessionUser make_admin(const std::string& name = "Owner") {
        auto admin = create_admin_account(app->db, app->session, name, "owner@shop.com", "owner-pass");
        EXPECT_FALSE(admin.is_error()) << admin.error().text;
        return admin.is_error() ? SessionUser{} : admin.value();
    }

    // The single value a one-row, one-column query gives, as text.
    std::string sql_text(const std::string& sql) {
        auto connection = app->db.lock().release_value();
        auto statement = Statement::prepare(*connection, "SELECT CAST((" + sql + ") AS TEXT)").release_value();
        EXPECT_FALSE(statement.first_row().is_error()) << sql;
        return statement.text(0).value();
    }

    void sql(const std::string& script) {
        auto connection = app->db.lock().release_value();
        ASSERT_FALSE(connection->execute_script(script).is_error()) << script;
    }

    std::optional<SessionUser> session_user() {
        auto current = app->session.lock().release_value();
        return *current;
    }

    void set_session(std::optional<SessionUser> user) {
        auto current = app->session.lock().release_value();
        *current = std::move(user);
    }

    TestEnv env;
    std::unique_ptr<App> app;
};

}  // namespace qorvane::testing

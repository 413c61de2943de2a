#pragma once

#include <cstdint>
#include <string>

namespace qorvane {

// The three roles an account can hold, as stored.
inline constexpr const char* role_admin = "admin";
inline constexpr const char* role_manager = "manager";
inline constexpr const char* role_cashier = "cashier";

// The logged-in person.
struct SessionUser {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    std::string role;
    bool operator==(const SessionUser&) const = default;
};

// A row of the user list; `active` is the stored 0 or 1.
struct User {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    std::string role;
    std::int64_t active = 0;
    std::string created_at;
    bool operator==(const User&) const = default;
};

}  // namespace qorvane

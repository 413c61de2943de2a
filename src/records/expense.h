/*
 * Value records for recurring expenses, employees and their monthly cost totals; each compares
 * field by field through its defaulted ==.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qorvane {

struct Expense {
    std::optional<std::int64_t> id;
    std::string name;
    std::string category;
    double amount = 0;
    std::string frequency;
    std::optional<std::string> notes;
    std::optional<std::string> created_at;
    bool operator==(const Expense&) const = default;
};

struct Employee {
    std::optional<std::int64_t> id;
    std::string name;
    std::string designation;
    double salary = 0;
    std::string salary_frequency;
    std::optional<std::string> phone;
    std::optional<std::string> joining_date;
    bool active = false;
    std::optional<std::string> created_at;
    bool operator==(const Employee&) const = default;
};

// The monthly cost of expenses and salaries.
struct CostSummary {
    // All four totals start at zero, so a default-built summary reads as no cost at all.
    double total_monthly_expenses = 0;
    double total_monthly_salaries = 0;
    double total_monthly_cost = 0;
    double daily_equivalent_cost = 0;
    bool operator==(const CostSummary&) const = default;
};

}  // namespace qorvane

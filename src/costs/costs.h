#pragma once

#include <cstdint>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/costs.h"

namespace qorvane {

// Expenses and employees, and the monthly cost they make.
CommandResult<std::vector<Expense>> get_expenses(DbState& db);
CommandResult<std::int64_t> add_expense(DbState& db, const Expense& expense);
CommandResult<void> update_expense(DbState& db, const Expense& expense);
CommandResult<void> delete_expense(DbState& db, std::int64_t id);
CommandResult<std::vector<Employee>> get_employees(DbState& db);
CommandResult<std::int64_t> add_employee(DbState& db, const Employee& employee);
CommandResult<void> update_employee(DbState& db, const Employee& employee);
CommandResult<void> delete_employee(DbState& db, std::int64_t id);
CommandResult<CostSummary> get_cost_summary(DbState& db);

// The monthly cost on a connection the caller holds, for every report that
// charges it: expenses and the salaries of active employees, `daily` thirty
// times and `monthly` once, a day being a thirtieth of the month. The expenses
// are read first, and the first failure is the answer.
ErrorOr<CostSummary> read_monthly_cost(Connection& connection);

}  // namespace qorvane

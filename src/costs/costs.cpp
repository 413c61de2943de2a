#include "costs/costs.h"

#include "costs/not_built.h"

namespace qt {

// Expenses and employees are not kept yet: every command says so.

CommandResult<std::vector<Expense>> get_expenses(DbState&) { return Error{costs_not_available_text}; }
CommandResult<std::int64_t> add_expense(const AppHandle&, DbState&, const Expense&) {
    return Error{costs_not_available_text};
}
CommandResult<void> update_expense(const AppHandle&, DbState&, const Expense&) { return Error{costs_not_available_text}; }
CommandResult<void> delete_expense(const AppHandle&, DbState&, std::int64_t) { return Error{costs_not_available_text}; }
CommandResult<std::vector<Employee>> get_employees(DbState&) { return Error{costs_not_available_text}; }
CommandResult<std::int64_t> add_employee(const AppHandle&, DbState&, const Employee&) {
    return Error{costs_not_available_text};
}
CommandResult<void> update_employee(const AppHandle&, DbState&, const Employee&) {
    return Error{costs_not_available_text};
}
CommandResult<void> delete_employee(const AppHandle&, DbState&, std::int64_t) { return Error{costs_not_available_text}; }
CommandResult<CostSummary> get_cost_summary(DbState&) { return Error{costs_not_available_text}; }

}  // namespace qt

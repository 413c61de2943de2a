#include "costs/costs.h"

#include "costs/not_built.h"

namespace qorvane {

// Expenses and employees are not kept yet: every command says so.

CommandResult<std::vector<Expense>> get_expenses(DbState&) { return Error{costs_not_available_text}; }
CommandResult<std::int64_t> add_expense(DbState&, const Expense&) {
    return Error{costs_not_available_text};
}
CommandResult<void> update_expense(DbState&, const Expense&) { return Error{costs_not_available_text}; }
CommandResult<void> delete_expense(DbState&, std::int64_t) { return Error{costs_not_available_text}; }
CommandResult<std::vector<Employee>> get_employees(DbState&) { return Error{costs_not_available_text}; }
CommandResult<std::int64_t> add_employee(DbState&, const Employee&) {
    return Error{costs_not_available_text};
}
CommandResult<void> update_employee(DbState&, const Employee&) {
    return Error{costs_not_available_text};
}
CommandResult<void> delete_employee(DbState&, std::int64_t) { return Error{costs_not_available_text}; }
CommandResult<CostSummary> get_cost_summary(DbState&) { return Error{costs_not_available_text}; }

}  // namespace qorvane

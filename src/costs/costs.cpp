/*
 * Stores expenses and employees in their tables and computes the monthly cost from them. Each
 * command holds what db.lock() gives for the whole call, prepares one statement, binds the
 * record's fields by number through helpers that insert and update share, and reads rows back
 * through readers whose column numbers follow each SELECT's column order. The monthly total runs
 * two aggregate statements one after the other on a connection the caller already holds, so
 * get_cost_summary and any report holding a connection reach the same figures.
 */
#include "costs/costs.h"

#include "core/rows.h"

namespace qorvane {

namespace {

// Column numbers follow the SELECT in get_expenses; a NULL id reads as an empty optional, and the
// first column that fails its type check is the answer.
ErrorOr<Expense> read_expense(const Statement& row) {
    Expense expense;
    expense.id = TRY(row.optional_integer(0));
    expense.name = TRY(row.text(1));
    expense.category = TRY(row.text(2));
    expense.amount = TRY(row.real(3));
    expense.frequency = TRY(row.text(4));
    expense.notes = TRY(row.optional_text(5));
    expense.created_at = TRY(row.optional_text(6));
    return expense;
}

// `active` is read before the other columns, so a row broken in several places
// answers the error of its switch.
ErrorOr<Employee> read_employee(const Statement& row) {
    Employee employee;
    // Any stored integer other than 0 counts as active; a real or text value in this column is
    // refused rather than converted.
    employee.active = TRY(row.integer(7)) != 0;
    employee.id = TRY(row.optional_integer(0));
    employee.name = TRY(row.text(1));
    employee.designation = TRY(row.text(2));
    employee.salary = TRY(row.real(3));
    employee.salary_frequency = TRY(row.text(4));
    employee.phone = TRY(row.optional_text(5));
    employee.joining_date = TRY(row.optional_text(6));
    // created_at is column 8 because active takes column 7 in the SELECT.
    employee.created_at = TRY(row.optional_text(8));
    return employee;
}

// Binds the five stored fields of an expense as parameters 1 to 5.
void bind_expense_fields(Statement& statement, const Expense& expense) {
    // The bind results are not checked here: the statement keeps the first refused bind and its
    // next step fails with it. An empty notes binds NULL.
    statement.bind(1, expense.name)
        .bind(2, expense.category)
        .bind(3, expense.amount)
        .bind(4, expense.frequency)
        .bind(5, expense.notes);
}

// Binds the seven stored fields of an employee as parameters 1 to 7.
void bind_employee_fields(Statement& statement, const Employee& employee) {
    // active is stored as 1 or 0, which read_employee turns back with its != 0 rule.
    statement.bind(1, employee.name)
        .bind(2, employee.designation)
        .bind(3, employee.salary)
        .bind(4, employee.salary_frequency)
        .bind(5, employee.phone)
        .bind(6, employee.joining_date)
        .bind(7, std::int64_t{employee.active ? 1 : 0});
}

// Deleting an id that has no row still succeeds, since the statement simply finishes without
// changing anything.
ErrorOr<void> delete_by_id(DbState& db, const char* sql, std::int64_t id) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn, sql));
    return statement.bind(1, id).run();
}

// The monthly-cost rule: `daily` counts thirty times, `monthly` once; the
// texts are compared exactly, so any other frequency counts nothing.
constexpr const char* monthly_expense_sql =
    "SELECT COALESCE(SUM(\n"
    "    CASE frequency\n"
    "        WHEN 'daily' THEN amount * 30\n"
    "        WHEN 'monthly' THEN amount\n"
    "        ELSE 0\n"
    "    END\n"
    "), 0)\n"
    "FROM expenses\n"
    "WHERE frequency IN ('daily', 'monthly')";

// Unlike the expense total, only active employees count, and a frequency other than the two texts
// falls to ELSE 0. Example: a daily salary of 500 and a monthly one of 20000 give 15000 + 20000 =
// 35000; no matching rows give 0 through COALESCE.
constexpr const char* monthly_salary_sql =
    "SELECT COALESCE(SUM(\n"
    "    CASE salary_frequency\n"
    "        WHEN 'daily' THEN salary * 30\n"
    "        WHEN 'monthly' THEN salary\n"
    "        ELSE 0\n"
    "    END\n"
    "), 0)\n"
    "FROM employees\n"
    "WHERE active = 1";

// Each total's statement is finished when its helper returns, before the next
// one is prepared.
ErrorOr<double> single_total(Connection& connection, const char* sql) {
    // An aggregate query always yields one row, so first_row fails only on a library error; real()
    // also takes the integer SUM gives for whole amounts.
    auto statement = TRY(Statement::prepare(connection, sql));
    TRY(statement.first_row());
    return statement.real(0);
}

}  // namespace

// Example: expenses of 3000 monthly and 100 daily give 3000 + 3000 = 6000; with salaries of 24000
// the month costs 30000 and the day 1000.
ErrorOr<CostSummary> read_monthly_cost(Connection& connection) {
    CostSummary summary;
    summary.total_monthly_expenses = TRY(single_total(connection, monthly_expense_sql));
    summary.total_monthly_salaries = TRY(single_total(connection, monthly_salary_sql));
    summary.total_monthly_cost = summary.total_monthly_expenses + summary.total_monthly_salaries;
    summary.daily_equivalent_cost = summary.total_monthly_cost / 30.0;
    return summary;
}

// Rows come ordered by category, then name.
CommandResult<std::vector<Expense>> get_expenses(DbState& db) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(
        *conn, "SELECT id, name, category, amount, frequency, notes, created_at FROM expenses ORDER BY category, name"));
    return read_all_rows<Expense>(statement, read_expense);
}

// created_at is not bound, so its value is left to the table; the answer is the row id the library
// assigned to this insert.
CommandResult<std::int64_t> add_expense(DbState& db, const Expense& expense) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(
        *conn, "INSERT INTO expenses (name, category, amount, frequency, notes) VALUES (?1, ?2, ?3, ?4, ?5)"));
    bind_expense_fields(statement, expense);
    TRY(statement.run());
    return conn->last_insert_rowid();
}

// A missing id fails before any statement is prepared; an id with no row updates nothing and still
// succeeds.
CommandResult<void> update_expense(DbState& db, const Expense& expense) {
    auto conn = TRY(db.lock());
    if (!expense.id)
        return Error{"Expense id missing"};
    auto statement = TRY(Statement::prepare(
        *conn, "UPDATE expenses SET name=?1, category=?2, amount=?3, frequency=?4, notes=?5 WHERE id=?6"));
    bind_expense_fields(statement, expense);
    return statement.bind(6, *expense.id).run();
}

CommandResult<void> delete_expense(DbState& db, std::int64_t id) {
    return delete_by_id(db, "DELETE FROM expenses WHERE id=?1", id);
}

// Active employees come first (active DESC), each group ordered by name.
CommandResult<std::vector<Employee>> get_employees(DbState& db) {
    auto conn = TRY(db.lock());
    auto statement = TRY(Statement::prepare(*conn,
                                            "SELECT id, name, designation, salary, salary_frequency, phone, "
                                            "joining_date, active, created_at FROM employees ORDER BY active DESC, name"));
    return read_all_rows<Employee>(statement, read_employee);
}

CommandResult<std::int64_t> add_employee(DbState& db, const Employee& employee) {
    auto conn = TRY(db.lock());
    auto statement =
        TRY(Statement::prepare(*conn,
                               "INSERT INTO employees (name, designation, salary, salary_frequency, phone, "
                               "joining_date, active)\nVALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    bind_employee_fields(statement, employee);
    TRY(statement.run());
    return conn->last_insert_rowid();
}

CommandResult<void> update_employee(DbState& db, const Employee& employee) {
    auto conn = TRY(db.lock());
    if (!employee.id)
        return Error{"Employee id missing"};
    // The id is parameter 8, after the seven fields bind_employee_fields fills.
    auto statement = TRY(Statement::prepare(*conn,
                                            "UPDATE employees SET name=?1, designation=?2, salary=?3, "
                                            "salary_frequency=?4,\nphone=?5, joining_date=?6, active=?7 WHERE id=?8"));
    bind_employee_fields(statement, employee);
    return statement.bind(8, *employee.id).run();
}

CommandResult<void> delete_employee(DbState& db, std::int64_t id) {
    return delete_by_id(db, "DELETE FROM employees WHERE id=?1", id);
}

// The summary is read on the locked connection by the same routine other reports use.
CommandResult<CostSummary> get_cost_summary(DbState& db) {
    auto conn = TRY(db.lock());
    return read_monthly_cost(*conn);
}

}  // namespace qorvane

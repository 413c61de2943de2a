/*
 * Checks the expense, employee and cost-summary commands against a started program's database.
 * Tests call them directly with db() and, where the JSON text of the answer matters, through the
 * dispatch after sign_in. The expense and employee helpers fill a record but leave its id unset,
 * which updates treat as missing. The summary tests show that only "daily" amounts (counted 30
 * times) and "monthly" amounts enter the monthly cost, and only for employees whose active value
 * is exactly 1. The last test poisons the database lock and checks the answer of every cost and
 * wastage command.
 */
#include <functional>
#include <string>
#include <vector>

#include "costs/costs.h"
#include "costs/wastage.h"
#include "costs_fixture.h"

using namespace qorvane;
using qorvane::testing::call;
using qorvane::testing::CostsTest;
using qorvane::testing::error_of;
using qorvane::testing::names_of;

namespace {

// Notes stay unset here, and test 629 shows that unset notes are stored and answered as null.
Expense expense(std::string name, std::string category, double amount, std::string frequency) {
    Expense item;
    item.name = std::move(name);
    item.category = std::move(category);
    item.amount = amount;
    item.frequency = std::move(frequency);
    return item;
}

// Each employee made here is a "Clerk" and is active unless the caller says otherwise.
Employee employee(std::string name, double salary, std::string frequency, bool active = true) {
    Employee person;
    person.name = std::move(name);
    person.designation = "Clerk";
    person.salary = salary;
    person.salary_frequency = std::move(frequency);
    person.active = active;
    return person;
}

}  // namespace

using Costs = CostsTest;

// Rent takes id 1 and Power id 2; Power is deleted, and Water still gets 3. Employees follow the
// same rule: Ann takes 1, and after her deletion Ben gets 2.
TEST_F(Costs, IdsOfDeletedRowsAreNeverGivenAgain) {
    EXPECT_EQ(add_expense(db(), expense("Rent", "Shop", 100, "monthly")).value(), 1);
    EXPECT_EQ(add_expense(db(), expense("Power", "Shop", 20, "monthly")).value(), 2);
    ASSERT_FALSE(delete_expense(db(), 2).is_error());
    EXPECT_EQ(add_expense(db(), expense("Water", "Shop", 5, "monthly")).value(), 3);

    EXPECT_EQ(add_employee(db(), employee("Ann", 10, "daily")).value(), 1);
    ASSERT_FALSE(delete_employee(db(), 1).is_error());
    EXPECT_EQ(add_employee(db(), employee("Ben", 10, "daily")).value(), 2);
}

TEST_F(Costs, ExpensesListByCategoryThenNameInByteOrder) {
    for (const auto& [name, category] : std::vector<std::pair<std::string, std::string>>{
             {"b", "rent"}, {"a", "rent"}, {"x", "Zoo"}, {"y", "apple"}, {"z", "Bills"}})
        ASSERT_FALSE(add_expense(db(), expense(name, category, 1, "monthly")).is_error());
    // The two "rent" rows come last and are ordered by name, "a" before "b".
    auto listed = get_expenses(db());
    ASSERT_FALSE(listed.is_error()) << error_of(listed);
    // Upper-case categories first: "Bills" < "Zoo" < "apple" < "rent".
    EXPECT_EQ(names_of(listed.value()), (std::vector<std::string>{"z", "x", "y", "a", "b"}));
}

// A negative amount and an unknown frequency are kept as given. Notes set to "" come back as "",
// while notes left unset come back as null.
TEST_F(Costs, ExpensesComeBackAsStoredWithNullAndEmptyNotesApart) {
    auto odd = expense("Hire", "Tools", -3.5, "Daily");  // stored unchanged, though it counts nothing
    odd.notes = "";
    ASSERT_FALSE(add_expense(db(), odd).is_error());
    ASSERT_FALSE(add_expense(db(), expense("Tax", "Tools", 7, "one_time")).is_error());
    sign_in();
    auto answer = call(*app, "get_expenses");
    // created_at is set by the database when the row is inserted, so it is read back to build the
    // expected answer.
    auto created = text("SELECT created_at FROM expenses WHERE id = 1");
    // A whole-number amount such as 7 is written as 7.0 in the JSON.
    EXPECT_EQ(answer, R"(ok [{"id":1,"name":"Hire","category":"Tools","amount":-3.5,"frequency":"Daily","notes":"",)"
                      R"("created_at":")" + created +
                          R"("},{"id":2,"name":"Tax","category":"Tools","amount":7.0,"frequency":"one_time",)"
                          R"("notes":null,"created_at":")" +
                          text("SELECT created_at FROM expenses WHERE id = 2") + R"("}])");
}

TEST_F(Costs, EmployeesListActiveFirstEachGroupByName) {
    ASSERT_FALSE(add_employee(db(), employee("Cora", 1, "monthly")).is_error());
    ASSERT_FALSE(add_employee(db(), employee("Abe", 1, "monthly", false)).is_error());
    ASSERT_FALSE(add_employee(db(), employee("Bea", 1, "monthly")).is_error());
    auto listed = get_employees(db());
    ASSERT_FALSE(listed.is_error()) << error_of(listed);
    // Bea and Cora are active and listed by name; the inactive Abe comes after them.
    EXPECT_EQ(names_of(listed.value()), (std::vector<std::string>{"Bea", "Cora", "Abe"}));
    EXPECT_TRUE(listed.value()[0].active);
    EXPECT_FALSE(listed.value()[2].active);
    // Inactive is stored as 0.
    EXPECT_EQ(integer("SELECT active FROM employees WHERE name = 'Abe'"), 0);
}

// Any non-zero switch lists as active, but only exactly 1 enters the monthly cost.
TEST_F(Costs, ActiveOtherThanOneListsAsActiveButCountsNothing) {
    // The row is inserted with raw SQL, because the record type can only give a true or false
    // switch.
    sql("INSERT INTO employees (name, salary, salary_frequency, active) VALUES ('Odd', 100, 'monthly', 2)");
    auto listed = get_employees(db());
    ASSERT_FALSE(listed.is_error()) << error_of(listed);
    EXPECT_TRUE(listed.value().at(0).active);
    // Odd's monthly salary of 100 is left out, so the total is 0.
    EXPECT_EQ(get_cost_summary(db()).value().total_monthly_salaries, 0);
}

TEST_F(Costs, AListWithAValueOfTheWrongKindFailsWhole) {
    ASSERT_FALSE(add_expense(db(), expense("Good", "A", 1, "monthly")).is_error());
    // The amount column is filled with text, and that one bad row makes the whole list fail.
    sql("INSERT INTO expenses (name, category, amount, frequency) VALUES ('Bad', 'B', 'lots', 'monthly')");
    EXPECT_EQ(error_of(get_expenses(db())), "Invalid column type Text at index: 3, name: amount");

    ASSERT_FALSE(add_employee(db(), employee("Good", 1, "monthly")).is_error());
    sql("INSERT INTO employees (name, salary, active) VALUES ('Bad', 'x', 'yes')");
    // The switch is read first of the columns, so its error is the one answered.
    EXPECT_EQ(error_of(get_employees(db())), "Invalid column type Text at index: 7, name: active");
}

TEST_F(Costs, UpdatesNeedAnIdButAnUnknownIdAnswersLikeAChange) {
    ASSERT_FALSE(add_expense(db(), expense("Rent", "Shop", 100, "monthly")).is_error());
    ASSERT_FALSE(add_employee(db(), employee("Ann", 10, "daily")).is_error());
    // An update without an id is refused, and the checks below show the stored rows are left
    // unchanged.
    EXPECT_EQ(error_of(update_expense(db(), expense("Changed", "Shop", 1, "daily"))), "Expense id missing");
    EXPECT_EQ(error_of(update_employee(db(), employee("Changed", 1, "monthly"))), "Employee id missing");
    EXPECT_EQ(text("SELECT name FROM expenses"), "Rent");
    EXPECT_EQ(text("SELECT name FROM employees"), "Ann");

    auto unknown = expense("Ghost", "Shop", 1, "daily");
    unknown.id = 99;
    // error_of gives "<no error>" for a success. An update or delete for the unknown id 99
    // succeeds and changes nothing, as the unchanged counts show.
    EXPECT_EQ(error_of(update_expense(db(), unknown)), "<no error>");
    EXPECT_EQ(error_of(delete_employee(db(), 99)), "<no error>");
    EXPECT_EQ(integer("SELECT COUNT(*) FROM expenses"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM employees"), 1);
}

TEST_F(Costs, AnEditRewritesEveryFieldButKeepsCreatedAt) {
    ASSERT_FALSE(add_employee(db(), employee("Ann", 10, "daily")).is_error());
    sql("UPDATE employees SET created_at = '2020-01-02 03:04:05'");
    auto changed = employee("Ann B", 12.5, "monthly", false);
    changed.id = 1;
    changed.phone = "555";
    changed.joining_date = "2024-05-01";
    ASSERT_FALSE(update_employee(db(), changed).is_error());
    auto listed = get_employees(db()).value();
    // The expected record takes the stored created_at, so the comparison covers every other field.
    changed.created_at = "2020-01-02 03:04:05";
    EXPECT_EQ(listed.at(0), changed);
}

// One summary scenario: a label for SCOPED_TRACE, the rows to insert, and the monthly totals
// expected from them.
struct CostCase {
    const char* label;
    std::vector<Expense> expenses;
    std::vector<Employee> employees;
    double monthly_expenses;
    double monthly_salaries;
};

TEST_F(Costs, MonthlyCostCountsDailyThirtyTimesMonthlyOnceAndNothingElse) {
    // Second case: 10 daily counts 30 times, giving 300, plus 90 monthly, for 390; the 700
    // one_time is left out. Fourth case: a daily salary of 12 gives 360, and the inactive 500 is
    // left out. Frequency matching is case-sensitive, so the third case counts nothing.
    const CostCase cases[] = {
        {"empty tables", {}, {}, 0, 0},
        {"daily, monthly and one-time expenses",
         {expense("a", "c", 10, "daily"), expense("b", "c", 90, "monthly"), expense("c", "c", 700, "one_time")},
         {},
         390,
         0},
        {"frequencies with a capital letter or unknown",
         {expense("a", "c", 10, "Daily"), expense("b", "c", 90, "MONTHLY"), expense("c", "c", 5, "weekly")},
         {employee("e", 50, "Monthly")},
         0,
         0},
        {"active daily salary, inactive monthly salary",
         {},
         {employee("e", 12, "daily"), employee("f", 500, "monthly", false)},
         0,
         360},
        {"a salary of another frequency", {}, {employee("e", 12, "one_time")}, 0, 0},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.label);
        // Both tables are emptied so that each case sees only its own rows.
        sql("DELETE FROM expenses; DELETE FROM employees;");
        for (const auto& item : one.expenses)
            ASSERT_FALSE(add_expense(db(), item).is_error());
        for (const auto& person : one.employees)
            ASSERT_FALSE(add_employee(db(), person).is_error());
        auto summary = get_cost_summary(db());
        ASSERT_FALSE(summary.is_error()) << error_of(summary);
        EXPECT_EQ(summary.value().total_monthly_expenses, one.monthly_expenses);
        EXPECT_EQ(summary.value().total_monthly_salaries, one.monthly_salaries);
        EXPECT_EQ(summary.value().total_monthly_cost, one.monthly_expenses + one.monthly_salaries);
        // The daily figure is the monthly total divided by 30.
        EXPECT_EQ(summary.value().daily_equivalent_cost, (one.monthly_expenses + one.monthly_salaries) / 30.0);
    }
}

TEST_F(Costs, DailyEquivalentIsTheUnroundedQuotient) {
    ASSERT_FALSE(add_expense(db(), expense("Rent", "Shop", 100, "monthly")).is_error());
    sign_in();
    // 100 divided by 30 comes back unrounded, at full double precision.
    EXPECT_EQ(call(*app, "get_cost_summary"),
              R"(ok {"total_monthly_expenses":100.0,"total_monthly_salaries":0.0,"total_monthly_cost":100.0,)"
              R"("daily_equivalent_cost":3.3333333333333335})");
}

TEST_F(Costs, AFailingTotalFailsTheSummary) {
    // With the employees table dropped, the summary passes on SQLite's error instead of a partial
    // total.
    sql("DROP TABLE employees");
    EXPECT_EQ(error_of(get_cost_summary(db())), "no such table: employees");
}

// After a failure poisoned the database lock, every command answers the
// poisoned-lock text, updates without an id included.
TEST_F(Costs, EveryCommandAnswersThePoisonedLockText) {
    poison_database_lock();
    DbState& state = db();
    WastageEntry entry;
    // Each command is paired with its name, so a failing entry can be identified; the records are
    // empty defaults.
    const std::pair<const char*, std::function<std::string()>> commands[] = {
        {"get_expenses", [&] { return error_of(get_expenses(state)); }},
        {"add_expense", [&] { return error_of(add_expense(state, Expense{})); }},
        {"update_expense", [&] { return error_of(update_expense(state, Expense{})); }},
        {"delete_expense", [&] { return error_of(delete_expense(state, 1)); }},
        {"get_employees", [&] { return error_of(get_employees(state)); }},
        {"add_employee", [&] { return error_of(add_employee(state, Employee{})); }},
        {"update_employee", [&] { return error_of(update_employee(state, Employee{})); }},
        {"delete_employee", [&] { return error_of(delete_employee(state, 1)); }},
        {"get_cost_summary", [&] { return error_of(get_cost_summary(state)); }},
        {"add_wastage", [&] { return error_of(add_wastage(state, entry)); }},
        {"get_wastage_list", [&] { return error_of(get_wastage_list(state)); }},
        {"resolve_wastage", [&] { return error_of(resolve_wastage(state, 1, "replaced", 0, 1)); }},
        {"delete_wastage", [&] { return error_of(delete_wastage(state, 1)); }},
        {"get_wastage_summary", [&] { return error_of(get_wastage_summary(state)); }},
    };
    // The lock failure is answered ahead of argument checks, so the updates' empty records answer
    // with the poisoned-lock text and not "id missing".
    for (const auto& [name, run] : commands)
        EXPECT_EQ(run(), "poisoned lock: another task failed inside") << name;
}

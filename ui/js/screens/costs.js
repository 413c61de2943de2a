// Cost factors screen: the monthly totals, the expenses and the employees
// with their salaries, and the two dialogs that add or edit one of each.
import {
  $, LOAD_FAILED, confirmAndDelete, escapeHtml, fmt, invokeWithBusyButton, loadOrToast, onRowButtons, readDecimal,
  showToast, textOrDash,
} from "../helpers.js";
import { closeDialog, closesDialog, openDialog } from "../dialogs.js";

// The rows of the last answers; the row buttons look their records up here.
let allExpenses = [];
let allEmployees = [];
// The record open in each dialog; null while it holds a new one.
let editingExpenseId = null;
let editingEmployeeId = null;

// Labels of the stored frequencies; any other stored value shows as itself.
const FREQUENCY_LABELS = new Map([
  ["monthly", "Monthly"],
  ["daily", "Daily"],
  ["one_time", "One-time"],
]);

const EXPENSES_EMPTY_ROW =
  '<tr><td colspan="6" class="empty-msg">No expenses added yet. Add rent, electricity, internet bills etc. here.</td></tr>';
const EMPLOYEES_EMPTY_ROW = '<tr><td colspan="7" class="empty-msg">No employees added yet.</td></tr>';

function frequencyLabel(value) {
  const text = value === null || value === undefined ? "" : String(value);
  return FREQUENCY_LABELS.get(text) ?? text;
}

function rowButtonsHtml(id) {
  return (
    '<td class="no-print row-actions">' +
    '<button type="button" class="btn ghost small-btn" data-action="edit" data-id="' + id + '" title="Edit" aria-label="Edit">✏️</button>' +
    '<button type="button" class="btn danger small-btn" data-action="delete" data-id="' + id + '" title="Delete" aria-label="Delete">🗑️</button>' +
    "</td>"
  );
}

function expenseRowHtml(expense) {
  return (
    "<tr>" +
    '<td class="cell-strong">' + escapeHtml(String(expense.name)) + "</td>" +
    "<td>" + escapeHtml(String(expense.category)) + "</td>" +
    '<td class="num">' + escapeHtml(fmt(expense.amount)) + "</td>" +
    '<td class="cell-nowrap">' + escapeHtml(frequencyLabel(expense.frequency)) + "</td>" +
    '<td class="cell-notes">' + textOrDash(expense.notes) + "</td>" +
    rowButtonsHtml(Number(expense.id)) +
    "</tr>"
  );
}

// The active pill keeps its green in both themes, as the shop knows it.
const ACTIVE_PILL = '<span class="badge-low" style="background:#dcfce7;color:#166534">Active</span>';
const INACTIVE_PILL = '<span class="badge-expiry">Inactive</span>';

function employeeRowHtml(employee) {
  return (
    "<tr>" +
    '<td class="cell-strong">' + escapeHtml(String(employee.name)) + "</td>" +
    "<td>" + escapeHtml(String(employee.designation)) + "</td>" +
    '<td class="num">' + escapeHtml(fmt(employee.salary)) + "</td>" +
    '<td class="cell-nowrap">' + escapeHtml(frequencyLabel(employee.salary_frequency)) + "</td>" +
    '<td class="cell-nowrap">' + textOrDash(employee.phone) + "</td>" +
    "<td>" + (employee.active === true ? ACTIVE_PILL : INACTIVE_PILL) + "</td>" +
    rowButtonsHtml(Number(employee.id)) +
    "</tr>"
  );
}

function renderExpensesTable() {
  const body = $("expensesTableBody");
  if (!body) return;
  body.innerHTML = allExpenses.length === 0 ? EXPENSES_EMPTY_ROW : allExpenses.map(expenseRowHtml).join("");
}

function renderEmployeesTable() {
  const body = $("employeesTableBody");
  if (!body) return;
  body.innerHTML = allEmployees.length === 0 ? EMPLOYEES_EMPTY_ROW : allEmployees.map(employeeRowHtml).join("");
}

async function loadCostSummary() {
  const summary = await loadOrToast("get_cost_summary", "cost summary");
  if (summary === LOAD_FAILED) return;
  $("costMonthlyExpenses").textContent = fmt(summary.total_monthly_expenses);
  $("costMonthlySalaries").textContent = fmt(summary.total_monthly_salaries);
  $("costMonthlyTotal").textContent = fmt(summary.total_monthly_cost);
}

async function loadExpenses() {
  const list = await loadOrToast("get_expenses", "expenses");
  if (list === LOAD_FAILED) return;
  allExpenses = Array.isArray(list) ? list : [];
  renderExpensesTable();
}

async function loadEmployees() {
  const list = await loadOrToast("get_employees", "employees");
  if (list === LOAD_FAILED) return;
  allEmployees = Array.isArray(list) ? list : [];
  renderEmployeesTable();
}

// Each showing reloads the summary and both lists, one after the other.
export async function load() {
  await loadCostSummary();
  await loadExpenses();
  await loadEmployees();
}

// ---------- Expense dialog ----------

function showExpenseModal(title, expense) {
  $("expenseModalTitle").textContent = title;
  $("emName").value = expense.name;
  $("emCategory").value = expense.category;
  $("emAmount").value = String(expense.amount);
  $("emFrequency").value = expense.frequency;
  $("emNotes").value = expense.notes || "";
  openDialog($("expenseModalOverlay"), $("emName"));
}

function openAddExpense() {
  editingExpenseId = null;
  showExpenseModal("New Expense", { name: "", category: "Other", amount: 0, frequency: "monthly", notes: null });
}

function openEditExpense(id) {
  const expense = allExpenses.find((e) => e.id === id);
  if (!expense) return;
  editingExpenseId = expense.id;
  showExpenseModal("Edit Expense", expense);
}

function expenseFromModal() {
  return {
    id: editingExpenseId,
    name: $("emName").value.trim(),
    category: $("emCategory").value.trim() || "Other",
    amount: readDecimal($("emAmount").value),
    frequency: $("emFrequency").value,
    notes: $("emNotes").value.trim() || null,
    created_at: null,
  };
}

// The one save step of both dialogs: the busy button, the add or update
// call, its toast; on success the dialog closes and the list and the
// summary load again side by side.
async function saveRecord({ button, overlay, command, key, record, doneText, reload }) {
  if (!(await invokeWithBusyButton(button, command, { [key]: record }, "Failed to save: "))) return;
  showToast(doneText);
  closeDialog(overlay);
  reload();
  loadCostSummary();
}

function saveExpense() {
  if (!$("emName").value.trim()) {
    showToast("Please enter an expense name", true);
    return;
  }
  const editing = editingExpenseId !== null;
  return saveRecord({
    button: $("expenseModalSave"),
    overlay: $("expenseModalOverlay"),
    command: editing ? "update_expense" : "add_expense",
    key: "expense",
    record: expenseFromModal(),
    doneText: editing ? "Expense updated" : "New expense added",
    reload: loadExpenses,
  });
}

function deleteExpenseConfirm(id) {
  return confirmAndDelete("Delete this expense?", "delete_expense", id, "Expense deleted", () => {
    loadExpenses();
    loadCostSummary();
  });
}

// ---------- Employee dialog ----------

function showEmployeeModal(title, employee) {
  $("employeeModalTitle").textContent = title;
  $("empName").value = employee.name;
  $("empDesignation").value = employee.designation;
  $("empSalary").value = String(employee.salary);
  $("empSalaryFrequency").value = employee.salary_frequency;
  $("empPhone").value = employee.phone || "";
  $("empJoiningDate").value = employee.joining_date || "";
  $("empActive").checked = employee.active === true;
  openDialog($("employeeModalOverlay"), $("empName"));
}

function openAddEmployee() {
  editingEmployeeId = null;
  showEmployeeModal("New Employee", {
    name: "", designation: "", salary: 0, salary_frequency: "monthly", phone: null, joining_date: null, active: true,
  });
}

function openEditEmployee(id) {
  const employee = allEmployees.find((e) => e.id === id);
  if (!employee) return;
  editingEmployeeId = employee.id;
  showEmployeeModal("Edit Employee", employee);
}

function employeeFromModal() {
  return {
    id: editingEmployeeId,
    name: $("empName").value.trim(),
    designation: $("empDesignation").value.trim(),
    salary: readDecimal($("empSalary").value),
    salary_frequency: $("empSalaryFrequency").value,
    phone: $("empPhone").value.trim() || null,
    joining_date: $("empJoiningDate").value || null,
    active: $("empActive").checked,
    created_at: null,
  };
}

function saveEmployee() {
  if (!$("empName").value.trim()) {
    showToast("Please enter the employee's name", true);
    return;
  }
  const editing = editingEmployeeId !== null;
  return saveRecord({
    button: $("employeeModalSave"),
    overlay: $("employeeModalOverlay"),
    command: editing ? "update_employee" : "add_employee",
    key: "employee",
    record: employeeFromModal(),
    doneText: editing ? "Employee updated" : "New employee added",
    reload: loadEmployees,
  });
}

function deleteEmployeeConfirm(id) {
  return confirmAndDelete("Delete this employee record?", "delete_employee", id, "Employee deleted", () => {
    loadEmployees();
    loadCostSummary();
  });
}

// ---------- Wiring ----------

// The chosen tab stays chosen while the page lives: the buttons and panels
// keep their classes when the screen is shown again.
function chooseTab(button) {
  document.querySelectorAll(".cost-tab-btn").forEach((b) => {
    b.classList.remove("active");
    b.classList.add("ghost");
  });
  button.classList.add("active");
  button.classList.remove("ghost");
  document.querySelectorAll(".cost-tab-panel").forEach((panel) => panel.classList.add("hidden"));
  const panel = $("costTab-" + button.dataset.tab);
  if (panel) panel.classList.remove("hidden");
}

function onClick(id, handler) {
  const element = $(id);
  if (element) element.addEventListener("click", handler);
}

export function wire() {
  document.querySelectorAll(".cost-tab-btn").forEach((button) => {
    button.addEventListener("click", () => chooseTab(button));
  });
  onRowButtons("expensesTableBody", (action, id) => {
    if (action === "edit") openEditExpense(id);
    else if (action === "delete") deleteExpenseConfirm(id);
  });
  onRowButtons("employeesTableBody", (action, id) => {
    if (action === "edit") openEditEmployee(id);
    else if (action === "delete") deleteEmployeeConfirm(id);
  });
  onClick("openAddExpenseBtn", openAddExpense);
  onClick("openAddEmployeeBtn", openAddEmployee);
  onClick("expenseModalSave", saveExpense);
  onClick("employeeModalSave", saveEmployee);
  closesDialog("expenseModalCancel", "expenseModalOverlay");
  closesDialog("employeeModalCancel", "employeeModalOverlay");
}

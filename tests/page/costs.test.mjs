// The cost factors screen against the real back end: expenses and employees
// added, edited and deleted through the dialogs while the monthly summary
// follows, the fields' defaults and blanks, failures, and hostile names shown
// as text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { answerOf, setTheme, startApp, until } from './harness.mjs';
import { failNextCall, pageErrors, waitForToast } from './fixtures/catalogue.mjs';

const HOSTILE_NAMES = [`O'Brien "Best" <Tea>`, `x'),alert(1),('`];

const summary = (page) => page.evaluate(() =>
  ['costMonthlyExpenses', 'costMonthlySalaries', 'costMonthlyTotal'].map((id) => document.getElementById(id).textContent));

const waitForSummary = (page, figures) => page.waitForFunction((expected) =>
  ['costMonthlyExpenses', 'costMonthlySalaries', 'costMonthlyTotal']
    .map((id) => document.getElementById(id).textContent).join('|') === expected.join('|'), figures);

const tableRows = (page, bodyId) => page.locator(`#${bodyId} tr`).evaluateAll((rows) =>
  rows.map((tr) => [...tr.cells].filter((td) => !td.classList.contains('row-actions')).map((td) => td.textContent)));

// Shows the costs view and waits until both of its lists have answered.
async function openCosts(view) {
  const { page } = view;
  const employees = answerOf(page, 'get_employees');
  await page.click('.navbtn[data-view="costs"]');
  await employees;
}

async function fillExpense(page, { name, category, amount, frequency, notes }) {
  await page.fill('#emName', name);
  if (category !== undefined) await page.fill('#emCategory', category);
  if (amount !== undefined) await page.fill('#emAmount', amount);
  if (frequency !== undefined) await page.selectOption('#emFrequency', frequency);
  if (notes !== undefined) await page.fill('#emNotes', notes);
}

async function saveDialog(page, buttonId, overlayId, toast) {
  // A double click must store one record: the button is busy after the first.
  await page.dblclick(`#${buttonId}`);
  await waitForToast(page, toast);
  await page.locator(`#${overlayId}`).waitFor({ state: 'hidden' });
}

describe('cost factors screen', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
  });
  after(async () => { await app?.close(); });

  test('expenses: add, edit and delete while the summary follows', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openCosts(view);
      assert.deepEqual(await tableRows(page, 'expensesTableBody'),
        [['No expenses added yet. Add rent, electricity, internet bills etc. here.']]);
      assert.deepEqual(await summary(page), ['TK 0.00', 'TK 0.00', 'TK 0.00']);
      await view.screenshot('costs-empty-light');
      await setTheme(page, 'dark');
      await view.screenshot('costs-empty-dark');
      await setTheme(page, 'light');

      await page.click('#openAddExpenseBtn');
      assert.equal(await page.locator('#expenseModalTitle').textContent(), 'New Expense');
      assert.deepEqual(await page.evaluate(() => ['emName', 'emCategory', 'emAmount', 'emFrequency', 'emNotes']
        .map((id) => document.getElementById(id).value)), ['', 'Other', '0', 'monthly', '']);
      await page.click('#expenseModalSave');
      await waitForToast(page, 'Please enter an expense name', { error: true });
      assert.equal(await page.locator('#expenseModalOverlay').isVisible(), true);

      // A daily 100 counts thirty times; an emptied category is "Other" and empty notes are null.
      await fillExpense(page, { name: '  Electricity  ', category: '  ', amount: '100', frequency: 'daily', notes: '   ' });
      await view.screenshot('costs-expense-dialog-light');
      await saveDialog(page, 'expenseModalSave', 'expenseModalOverlay', 'New expense added');
      await waitForSummary(page, ['TK 3000.00', 'TK 0.00', 'TK 3000.00']);
      let stored = await app.invoke('get_expenses');
      assert.equal(stored.length, 1, 'one expense for a double click');
      assert.deepEqual(stored.map((e) => [e.name, e.category, e.amount, e.frequency, e.notes]),
        [['Electricity', 'Other', 100, 'daily', null]]);

      // A one-time expense is listed with its label and leaves the summary alone.
      await page.click('#openAddExpenseBtn');
      await fillExpense(page, { name: 'Signboard', category: 'Shop', amount: '2500', frequency: 'one_time', notes: 'New sign' });
      await saveDialog(page, 'expenseModalSave', 'expenseModalOverlay', 'New expense added');
      await page.locator('#expensesTableBody tr', { hasText: 'Signboard' }).waitFor();
      assert.deepEqual(await tableRows(page, 'expensesTableBody'), [
        ['Electricity', 'Other', 'TK 100.00', 'Daily', '—'],
        ['Signboard', 'Shop', 'TK 2500.00', 'One-time', 'New sign'],
      ]);
      assert.deepEqual(await summary(page), ['TK 3000.00', 'TK 0.00', 'TK 3000.00']);

      // Editing fills the dialog from the row; an emptied amount is sent as 0.
      const electricity = stored[0].id;
      await page.click(`#expensesTableBody button[data-action="edit"][data-id="${electricity}"]`);
      assert.equal(await page.locator('#expenseModalTitle').textContent(), 'Edit Expense');
      assert.deepEqual(await page.evaluate(() => ['emName', 'emCategory', 'emAmount', 'emFrequency', 'emNotes']
        .map((id) => document.getElementById(id).value)), ['Electricity', 'Other', '100', 'daily', '']);
      await fillExpense(page, { name: 'Electricity', amount: '', frequency: 'monthly', notes: 'Meter 2' });
      await saveDialog(page, 'expenseModalSave', 'expenseModalOverlay', 'Expense updated');
      await waitForSummary(page, ['TK 0.00', 'TK 0.00', 'TK 0.00']);
      stored = await app.invoke('get_expenses');
      assert.deepEqual(stored.find((e) => e.id === electricity).amount, 0);
      await page.click(`#expensesTableBody button[data-action="edit"][data-id="${electricity}"]`);
      await fillExpense(page, { name: 'Electricity', amount: '1200.5' });
      await saveDialog(page, 'expenseModalSave', 'expenseModalOverlay', 'Expense updated');
      await waitForSummary(page, ['TK 1200.50', 'TK 0.00', 'TK 1200.50']);

      // Deleting asks first; declining keeps the row.
      view.confirmAnswer = false;
      await page.click(`#expensesTableBody button[data-action="delete"][data-id="${electricity}"]`);
      await until(() => view.confirms.length === 1);
      view.confirmAnswer = true;
      await page.click(`#expensesTableBody button[data-action="delete"][data-id="${electricity}"]`);
      await waitForToast(page, 'Expense deleted');
      await waitForSummary(page, ['TK 0.00', 'TK 0.00', 'TK 0.00']);
      assert.deepEqual(view.confirms, ['Delete this expense?', 'Delete this expense?']);
      assert.deepEqual((await app.invoke('get_expenses')).map((e) => e.name), ['Signboard']);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('employees: active and inactive salaries, edit, delete, and the chosen tab stays', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openCosts(view);
      await page.click('.cost-tab-btn[data-tab="employees"]');
      assert.equal(await page.locator('#costTab-expenses').isVisible(), false);
      assert.deepEqual(await tableRows(page, 'employeesTableBody'), [['No employees added yet.']]);

      await page.click('#openAddEmployeeBtn');
      assert.equal(await page.locator('#employeeModalTitle').textContent(), 'New Employee');
      assert.equal(await page.locator('#empActive').isChecked(), true);
      await page.click('#employeeModalSave');
      await waitForToast(page, "Please enter the employee's name", { error: true });
      await page.fill('#empName', 'Zara');
      await page.fill('#empDesignation', 'Cashier');
      await page.fill('#empSalary', '5000');
      await page.fill('#empPhone', '01711000000');
      await page.fill('#empJoiningDate', '2024-03-01');
      await view.screenshot('costs-employee-dialog-light');
      await saveDialog(page, 'employeeModalSave', 'employeeModalOverlay', 'New employee added');
      await waitForSummary(page, ['TK 0.00', 'TK 5000.00', 'TK 5000.00']);

      // An inactive employee costs nothing and is listed below the active ones.
      await page.click('#openAddEmployeeBtn');
      await page.fill('#empName', 'Adam');
      await page.fill('#empSalary', '300');
      await page.selectOption('#empSalaryFrequency', 'daily');
      await page.locator('#empActive').uncheck();
      await saveDialog(page, 'employeeModalSave', 'employeeModalOverlay', 'New employee added');
      await page.locator('#employeesTableBody tr', { hasText: 'Adam' }).waitFor();
      assert.deepEqual(await tableRows(page, 'employeesTableBody'), [
        ['Zara', 'Cashier', 'TK 5000.00', 'Monthly', '01711000000', 'Active'],
        ['Adam', '', 'TK 300.00', 'Daily', '—', 'Inactive'],
      ]);
      assert.deepEqual(await summary(page), ['TK 0.00', 'TK 5000.00', 'TK 5000.00']);
      const stored = await app.invoke('get_employees');
      assert.equal(stored.length, 2, 'one employee per double click');
      assert.deepEqual(stored.map((e) => [e.name, e.phone, e.joining_date, e.active]),
        [['Zara', '01711000000', '2024-03-01', true], ['Adam', null, null, false]]);

      // Ticking Adam active counts his daily pay thirty times.
      const adam = stored[1].id;
      await page.click(`#employeesTableBody button[data-action="edit"][data-id="${adam}"]`);
      assert.equal(await page.locator('#employeeModalTitle').textContent(), 'Edit Employee');
      assert.equal(await page.locator('#empActive').isChecked(), false);
      assert.equal(await page.inputValue('#empSalaryFrequency'), 'daily');
      await page.locator('#empActive').check();
      await saveDialog(page, 'employeeModalSave', 'employeeModalOverlay', 'Employee updated');
      await waitForSummary(page, ['TK 0.00', 'TK 14000.00', 'TK 14000.00']);

      // The employees tab is still chosen when the screen is shown again.
      await page.click('.navbtn[data-view="dashboard"]');
      await openCosts(view);
      assert.equal(await page.locator('#costTab-employees').isVisible(), true);
      assert.equal(await page.locator('#costTab-expenses').isVisible(), false);
      assert.deepEqual(await page.locator('.cost-tab-btn.active').allTextContents(), ['👥 Employees']);
      await view.screenshot('costs-employees-light');

      await page.click(`#employeesTableBody button[data-action="delete"][data-id="${adam}"]`);
      await waitForToast(page, 'Employee deleted');
      await waitForSummary(page, ['TK 0.00', 'TK 5000.00', 'TK 5000.00']);
      assert.deepEqual(view.confirms, ['Delete this employee record?']);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('failed calls: the dialog keeps what was typed; a failed summary leaves the lists loading', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openCosts(view);
      await page.click('.cost-tab-btn[data-tab="expenses"]');
      await page.click('#openAddExpenseBtn');
      await fillExpense(page, { name: 'Internet', amount: '900' });
      await failNextCall(page, 'add_expense', 'disk I/O error');
      await page.click('#expenseModalSave');
      await waitForToast(page, 'Failed to save: disk I/O error', { error: true });
      assert.equal(await page.locator('#expenseModalOverlay').isVisible(), true);
      assert.equal(await page.inputValue('#emName'), 'Internet');
      assert.equal(await page.locator('#expenseModalSave').isEnabled(), true);
      await page.click('#expenseModalCancel');
      assert.equal((await app.invoke('get_expenses')).some((e) => e.name === 'Internet'), false);

      const before = await summary(page);
      await failNextCall(page, 'get_cost_summary', 'database is locked');
      await page.click('.navbtn[data-view="dashboard"]');
      await openCosts(view);
      await waitForToast(page, 'Failed to load cost summary: database is locked', { error: true });
      assert.deepEqual(await summary(page), before);
      assert.equal(await page.locator('#expensesTableBody tr', { hasText: 'Signboard' }).count(), 1);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('hostile names show as written in the lists and dialogs and run nothing', async () => {
    await app.login();
    for (const name of HOSTILE_NAMES) {
      await app.invoke('add_expense', { expense: {
        id: null, name, category: name, amount: 10, frequency: 'monthly', notes: name, created_at: null } });
      await app.invoke('add_employee', { employee: {
        id: null, name, designation: name, salary: 10, salary_frequency: 'monthly', phone: name, joining_date: null,
        active: true, created_at: null } });
    }
    await app.invoke('logout');
    const view = await app.openPage();
    const { page } = view;
    const alerts = [];
    page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.dismiss(); });
    try {
      await view.login();
      await openCosts(view);
      const expenses = await tableRows(page, 'expensesTableBody');
      const employees = await tableRows(page, 'employeesTableBody');
      for (const name of HOSTILE_NAMES) {
        assert.ok(expenses.some((row) => row[0] === name && row[1] === name && row[4] === name), name);
        assert.ok(employees.some((row) => row[0] === name && row[1] === name && row[4] === name), name);
      }
      for (const { id, name } of (await app.invoke('get_expenses')).filter((e) => HOSTILE_NAMES.includes(e.name))) {
        await page.click(`#expensesTableBody button[data-action="edit"][data-id="${id}"]`);
        assert.deepEqual([await page.inputValue('#emName'), await page.inputValue('#emNotes')], [name, name]);
        await page.click('#expenseModalCancel');
      }
      await page.click('.cost-tab-btn[data-tab="employees"]');
      for (const { id, name } of (await app.invoke('get_employees')).filter((e) => HOSTILE_NAMES.includes(e.name))) {
        await page.click(`#employeesTableBody button[data-action="edit"][data-id="${id}"]`);
        assert.deepEqual([await page.inputValue('#empName'), await page.inputValue('#empPhone')], [name, name]);
        await page.click('#employeeModalCancel');
      }
      await view.screenshot('costs-full-light');
      await setTheme(page, 'dark');
      await view.screenshot('costs-full-dark');
      await page.click('.cost-tab-btn[data-tab="expenses"]');
      await page.setViewportSize({ width: 1000, height: 650 });
      await view.screenshot('costs-full-dark-small');
      await setTheme(page, 'light');
      await view.screenshot('costs-full-light-small');
      await page.click('#openAddExpenseBtn');
      await setTheme(page, 'dark');
      await view.screenshot('costs-expense-dialog-dark-small');
      await page.click('#expenseModalCancel');
      assert.deepEqual(alerts, []);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });
});

// The User Management screen against the real back end: the administrator's
// row, the page's own checks before any call, every refusal shown as the back
// end words it, password resets, deletion asked first, and the screen kept
// from every other role.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ADMIN, InvokeError, answerOf, startApp, until, waitForToast, utcDatesSince } from './harness.mjs';
import { screenshotThemes } from './fixtures/shots.mjs';
import { pageErrors } from './fixtures/catalogue.mjs';

// Dates the back end stamps are checked against the UTC dates since the file began.
const started = new Date();

const CASHIER = { name: `O'Hara "Sam" <b>`, email: 'sam@example.com', password: 'cashier1', role: 'cashier' };

const rowTexts = (page) => page.locator('#usersTableBody tr').evaluateAll((rows) =>
  rows.map((tr) => [...tr.cells].slice(0, 5).map((td) => td.textContent)));
const rowActions = (page, email) => page.locator('#usersTableBody tr', { hasText: email }).locator('button')
  .evaluateAll((buttons) => buttons.map((b) => b.dataset.action));

async function openUsers(page) {
  const users = answerOf(page, 'get_users');
  await page.click('.navbtn[data-view="users"]');
  await users;
}

async function saveUserModal(page, expectedError) {
  await page.click('#userModalSave');
  await page.locator('#userModalError').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#userModalError'), expectedError);
}

async function refusalOf(app, cmd, args) {
  await app.login();
  try {
    await app.invoke(cmd, args);
  } catch (err) {
    if (err instanceof InvokeError) return err.message;
    throw err;
  }
  throw new Error(`${cmd} was not refused`);
}

describe('user management screen', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
  });
  after(async () => { await app?.close(); });

  test('accounts added, edited, reset and deleted by the page rules', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openUsers(page);
      // The account's date is the database's UTC date of its creation.
      const createdOn = (texts) => { assert.ok(utcDatesSince(started).includes(texts[4]), texts[4]); return texts[4]; };
      const adminRows = await rowTexts(page);
      assert.deepEqual(adminRows, [[`${ADMIN.name} (you)`, ADMIN.email, 'Admin', 'Active', createdOn(adminRows[0])]]);
      assert.deepEqual(await rowActions(page, ADMIN.email), ['edit']);

      // The administrator's own account: role locked on Manager, never deactivated.
      await page.click('#usersTableBody button[data-action="edit"]');
      assert.equal(await page.textContent('#userModalTitle'), 'Edit User');
      assert.equal(await page.inputValue('#umRole'), 'manager');
      assert.equal(await page.isDisabled('#umRole'), true);
      assert.equal(await page.isHidden('#umPasswordBox'), true);
      await page.click('#umActive + .toggle-slider');
      await saveUserModal(page, '❌ The Admin account cannot be deactivated.');
      await page.click('#umActive + .toggle-slider');
      await page.fill('#umName', 'Owner Renamed');
      await page.click('#userModalSave');
      await waitForToast(page, '✅ User updated');
      await page.locator('#usersTableBody tr', { hasText: 'Owner Renamed' }).waitFor();
      assert.equal((await app.invoke('get_users'))[0].role, 'admin');

      // Adding: the page's checks come before any call.
      await page.click('#openAddUserBtn');
      assert.equal(await page.textContent('#userModalTitle'), 'Add User');
      assert.equal(await page.inputValue('#umRole'), 'cashier');
      assert.equal(await page.isHidden('#umActiveRow'), true);
      await page.fill('#umName', '   ');
      await page.fill('#umEmail', CASHIER.email);
      await saveUserModal(page, 'Please fill in name and email.');
      await page.fill('#umName', CASHIER.name);
      await page.fill('#umPassword', '12345');
      await saveUserModal(page, 'Password must be at least 6 characters.');
      // A taken e-mail is the back end's refusal, shown as it words it.
      await page.fill('#umEmail', ADMIN.email);
      await page.fill('#umPassword', '      ');
      const taken = await refusalOf(app, 'create_user',
        { name: CASHIER.name, email: ADMIN.email, password: '      ', role: 'cashier' });
      await saveUserModal(page, '❌ ' + taken);
      assert.equal((await app.invoke('get_users')).length, 1);
      // Six blanks pass the page's check.
      await page.fill('#umEmail', CASHIER.email);
      await page.click('#userModalSave');
      await waitForToast(page, '✅ User created');
      await page.locator('#userModalOverlay').waitFor({ state: 'hidden' });
      await page.locator('#usersTableBody tr', { hasText: CASHIER.email }).waitFor();
      const cashierRow = (await rowTexts(page))[1];
      assert.deepEqual(cashierRow, [CASHIER.name, CASHIER.email, 'Cashier / Sales man', 'Active', createdOn(cashierRow)]);

      // Editing the cashier into an inactive manager keeps all three buttons.
      await page.locator('#usersTableBody tr', { hasText: CASHIER.email }).locator('[data-action="edit"]').click();
      assert.equal(await page.isDisabled('#umRole'), false);
      await page.selectOption('#umRole', 'manager');
      await page.click('#umActive + .toggle-slider');
      await page.click('#userModalSave');
      await waitForToast(page, '✅ User updated');
      await page.locator('#usersTableBody .user-badge-inactive').waitFor();
      assert.deepEqual((await rowTexts(page))[1].slice(2, 4), ['Manager', 'Inactive']);
      assert.deepEqual(await rowActions(page, CASHIER.email), ['edit', 'reset', 'delete']);

      // Password reset: the check first, then the call.
      await page.locator('#usersTableBody tr', { hasText: CASHIER.email }).locator('[data-action="reset"]').click();
      assert.equal(await page.textContent('#rpUserLabel'), `${CASHIER.name} (${CASHIER.email})`);
      await page.fill('#rpNewPassword', 'short');
      await page.click('#resetPasswordSave');
      await page.locator('#resetPasswordError').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#resetPasswordError'), 'Password must be at least 6 characters.');
      await page.fill('#rpNewPassword', 'brand new 1');
      await page.click('#resetPasswordSave');
      await waitForToast(page, '✅ Password reset');
      await page.locator('#resetPasswordModalOverlay').waitFor({ state: 'hidden' });

      await screenshotThemes(view, 'users');
      await page.locator('#usersTableBody tr', { hasText: CASHIER.email }).locator('[data-action="edit"]').click();
      await view.screenshot('users-dialog-light');
      await page.click('#userModalCancel');

      // Deletion asks first, with the name and e-mail as stored.
      view.confirmAnswer = false;
      const deleteButton = page.locator('#usersTableBody tr', { hasText: CASHIER.email }).locator('[data-action="delete"]');
      await deleteButton.click();
      await until(() => view.confirms.length === 1);
      assert.equal(view.confirms[0], `Delete user "${CASHIER.name}" (${CASHIER.email})? This cannot be undone.`);
      assert.equal((await app.invoke('get_users')).length, 2);
      view.confirmAnswer = true;
      await deleteButton.click();
      await waitForToast(page, '🗑️ User deleted');
      await page.waitForFunction(() => document.querySelectorAll('#usersTableBody tr').length === 1);
      assert.equal((await app.invoke('get_users')).length, 1);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('no other role sees the screen', async () => {
    const manager = { name: 'Mo', email: 'mo@example.com', password: 'manager1', role: 'manager' };
    await app.createUser(manager);
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login(manager);
      assert.equal(await page.locator('.navbtn[data-view="users"]').isHidden(), true);
      assert.equal(await page.locator('#view-users').isHidden(), true);
    } finally {
      await view.close();
    }
  });
});

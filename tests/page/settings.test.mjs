// The Shop Settings and Automation Settings screens against the real back end:
// each writes its own keys over the stored record, the app password's mask
// keeps the stored secret, unknown stored values, the number fields' readings,
// the threshold levels' order, and a manager's save leaving the shop alone.
import assert from 'node:assert/strict';
import { createDecipheriv } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { answerOf, startApp, waitForToast } from './harness.mjs';
import { screenshotThemes } from './fixtures/shots.mjs';
import { holdNextCall, pageErrors } from './fixtures/catalogue.mjs';

const MANAGER = { name: 'Mina Manager', email: 'mina@example.com', password: 'manager1', role: 'manager' };

// The app password as the back end stores it, decrypted with the test user's
// key: the page never sees it, so this is the only way to tell kept from changed.
function storedAppPassword(app) {
  const database = path.join(app.dataDir, 'qorvane_billing.sqlite');
  const stored = execFileSync('sqlite3', ['-cmd', '.timeout 5000', database,
    'SELECT gmail_app_password FROM shop_settings WHERE id = 1;']).toString().trim();
  if (!stored.startsWith('qtdp1:')) return stored;
  const bytes = Buffer.from(stored.slice('qtdp1:'.length), 'base64');
  const key = readFileSync(path.join(app.folder, 'config', 'com.qorvane.tallwick', 'secret.key'));
  const decipher = createDecipheriv('aes-256-gcm', key, bytes.subarray(0, 12));
  decipher.setAAD(Buffer.from('com.qorvane.tallwick/secret/v1'));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(12, bytes.length - 16)), decipher.final()]).toString();
}

// Shows a settings view and waits until its fields hold the stored record.
async function openSettingsView(page, name) {
  const loaded = answerOf(page, 'get_shop_settings');
  await page.click(`.navbtn[data-view="${name}"]`);
  await loaded;
  await page.locator(name === 'settings' ? '#saveSettingsBtn' : '#saveAutomationBtn').and(page.locator(':enabled')).waitFor();
}

// Clicks a save button and answers the record the page sent.
// The save is over once its answer is in: the toast alone does not tell, since
// the one of an earlier save may still be showing the same text.
async function saveAndCapture(page, buttonId, toast) {
  const request = page.waitForRequest((r) => new URL(r.url()).pathname === '/invoke'
    && JSON.parse(r.postData() || '{}').cmd === 'save_shop_settings');
  const answered = answerOf(page, 'save_shop_settings');
  await page.click(`#${buttonId}`);
  const sent = JSON.parse((await request).postData()).args.settings;
  await answered;
  await waitForToast(page, toast);
  return sent;
}

const STORED = {
  shop_name: 'Corner Shop', shop_address: 'Road 1', shop_phone: '0170', shop_email: 'shop@example.com',
  gmail_user: 'corner@gmail.com', gmail_app_password: 'abcd efgh ijkl mnop', currency: 'BDT',
  gdrive_backup_folder: '', daily_report_time_1: '21:00', daily_report_time_2: '', drive_report_time_1: '',
  drive_report_time_2: '', monthly_report_day: 1, monthly_report_time: '09:00', max_backups: 10,
  daily_email_enabled: 1, low_stock_email_enabled: 1, low_stock_email_thresholds: '3,1,0', low_stock_ui_enabled: 1,
  low_stock_ui_threshold: 3, vendor_auto_order_enabled: 0, vendor_auto_order_threshold: 3,
};

describe('settings screens', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createUser(MANAGER);
  });
  after(async () => { await app?.close(); });

  // Stores a known record as the administrator; the page's session is then the admin's.
  async function storeSettings(fields = {}) {
    await app.login();
    await app.invoke('save_shop_settings', { settings: { ...STORED, ...fields } });
  }

  test('shop settings: fields saved as read, the mask keeps the app password and a new one replaces it', async () => {
    await storeSettings();
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openSettingsView(page, 'settings');
      assert.equal(await page.inputValue('#setGmailAppPassword'), '********');
      assert.equal(await page.inputValue('#setShopName'), 'Corner Shop');
      // The cloud folder's example is a path in this user's home folder.
      const example = `e.g. ${path.join(app.folder, 'Google Drive', 'Backup')}`;
      await page.waitForFunction((text) => document.getElementById('setGdriveFolder').placeholder === text, example);

      await page.fill('#setShopName', '  Rahman "Best" Store  ');
      await page.selectOption('#setCurrency', 'USD');
      await page.fill('#setMonthlyReportDay', '');
      await page.fill('#setMonthlyReportTime', '');
      let sent = await saveAndCapture(page, 'saveSettingsBtn', '✅ Shop settings saved');
      assert.equal(sent.gmail_app_password, '********');
      assert.equal(storedAppPassword(app), 'abcd efgh ijkl mnop');
      let stored = await app.invoke('get_shop_settings');
      assert.deepEqual(
        [stored.shop_name, stored.currency, stored.monthly_report_day, stored.monthly_report_time, stored.gmail_app_password],
        ['Rahman "Best" Store', 'USD', 0, '09:00', '********']);
      // The automation keys went back as they were stored.
      assert.equal(stored.daily_report_time_1, '21:00');
      // The invoice's "From" block and totals take the new record at once.
      assert.equal(await page.inputValue('#fromName'), 'Rahman "Best" Store');
      assert.match(await page.textContent('#grandTotal'), /^\$ /);

      for (const [typed, day] of [['31', 31], ['-4', -4], ['12.7', 12]]) {
        await page.fill('#setMonthlyReportDay', typed);
        sent = await saveAndCapture(page, 'saveSettingsBtn', '✅ Shop settings saved');
        assert.equal(sent.monthly_report_day, day, `day typed as ${typed}`);
      }

      await page.fill('#setGmailAppPassword', '  wxyz wxyz wxyz wxyz ');
      await saveAndCapture(page, 'saveSettingsBtn', '✅ Shop settings saved');
      assert.equal(storedAppPassword(app), 'wxyz wxyz wxyz wxyz');

      await page.fill('#setShopName', '   ');
      await page.click('#saveSettingsBtn');
      await waitForToast(page, 'Please enter your shop name', { error: true });
      assert.equal((await app.invoke('get_shop_settings')).shop_name, 'Rahman "Best" Store');

      await page.click('.navbtn[data-view="dashboard"]');
      await openSettingsView(page, 'settings');
      await screenshotThemes(view, 'settings');
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('shop settings: a stored currency the list does not know shows no choice and saves as BDT', async () => {
    await storeSettings({ currency: 'XAU' });
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      await openSettingsView(page, 'settings');
      assert.equal(await page.$eval('#setCurrency', (select) => select.selectedIndex), -1);
      // Amounts elsewhere use the code itself as the symbol.
      assert.match(await page.textContent('#grandTotal'), /^XAU /);
      const sent = await saveAndCapture(page, 'saveSettingsBtn', '✅ Shop settings saved');
      assert.equal(sent.currency, 'BDT');
      assert.equal((await app.invoke('get_shop_settings')).currency, 'BDT');
    } finally {
      await view.close();
    }
  });

  test('shop settings: no save before the stored record has loaded', async () => {
    await storeSettings({ shop_name: 'Kept Shop' });
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      // Hold the screen's settings answer back, then try to save.
      const release = await holdNextCall(page, 'get_shop_settings');
      await page.click('.navbtn[data-view="settings"]');
      assert.equal(await page.isDisabled('#saveSettingsBtn'), true);
      await page.click('#saveSettingsBtn', { force: true });
      release();
      await page.locator('#saveSettingsBtn:enabled').waitFor();
      assert.equal(await page.inputValue('#setShopName'), 'Kept Shop');
      assert.equal((await app.invoke('get_shop_settings')).shop_name, 'Kept Shop');
    } finally {
      await view.close();
    }
  });

  test('automation: the controls read and write their keys as the shop types them', async () => {
    await storeSettings({
      low_stock_email_thresholds: '7, 5 ,03', daily_email_enabled: 5, vendor_auto_order_enabled: 0,
      max_backups: 25, daily_report_time_2: '13:00',
    });
    const view = await app.openPage();
    const { page } = view;
    const ticked = () => page.$$eval('.autoThreshCheck', (boxes) => boxes.filter((b) => b.checked).map((b) => b.value));
    try {
      await view.login();
      await openSettingsView(page, 'automation');
      assert.deepEqual(await ticked(), ['5']);
      assert.equal(await page.isChecked('#autoDailyEmailEnabled'), true);
      assert.equal(await page.inputValue('#autoMaxBackups'), '25');

      // Ticked 1, 10 and 5 in that order: stored largest first.
      await page.uncheck('.autoThreshCheck[value="5"]');
      for (const level of ['1', '10', '5']) await page.check(`.autoThreshCheck[value="${level}"]`);
      await page.fill('#autoMaxBackups', '0');
      await page.fill('#autoLowStockUiThreshold', '');
      await page.fill('#autoVendorOrderThreshold', '12.7');
      // The box itself is hidden under its sliding switch, which takes the click.
      await page.click('#autoVendorOrderEnabled + .toggle-slider');
      await page.fill('#autoDailyReportTime2', '');
      let sent = await saveAndCapture(page, 'saveAutomationBtn', '✅ Automation settings saved');
      let stored = await app.invoke('get_shop_settings');
      assert.deepEqual(
        [stored.low_stock_email_thresholds, stored.max_backups, stored.low_stock_ui_threshold,
          stored.vendor_auto_order_threshold, stored.vendor_auto_order_enabled, stored.daily_email_enabled,
          stored.daily_report_time_2],
        ['10,5,1', 10, 0, 12, 1, 1, '']);
      // The shop's own keys, the mask included, went back untouched.
      assert.equal(sent.gmail_app_password, '********');
      assert.equal(stored.shop_name, 'Corner Shop');

      // No box ticked saves the default levels, which show ticked on the next load.
      for (const box of await page.$$('.autoThreshCheck:checked')) await box.uncheck();
      await page.fill('#autoMaxBackups', '-1');
      sent = await saveAndCapture(page, 'saveAutomationBtn', '✅ Automation settings saved');
      assert.deepEqual([sent.low_stock_email_thresholds, sent.max_backups], ['3,1,0', -1]);
      await page.click('.navbtn[data-view="dashboard"]');
      await openSettingsView(page, 'automation');
      assert.deepEqual(await ticked(), ['3', '1', '0']);

      // The sync test writes today's report into the Drive folder at once.
      const drive = path.join(app.folder, 'Drive');
      mkdirSync(drive);
      await app.invoke('save_shop_settings', { settings: { ...(await app.invoke('get_shop_settings')), gdrive_backup_folder: drive } });
      await page.click('#autoTestSyncBtn');
      await waitForToast(page, '📁 Sales report saved to Google Drive');
      assert.equal(readdirSync(path.join(drive, 'sales inventory report')).filter((f) => f.endsWith('.xlsx')).length, 1);

      // Discard brings back what is stored.
      await page.fill('#autoLowStockUiThreshold', '99');
      const reloaded = answerOf(page, 'get_shop_settings');
      await page.click('#discardAutomationBtn');
      await waitForToast(page, 'Changes discarded');
      await reloaded;
      assert.equal(await page.inputValue('#autoLowStockUiThreshold'), '0');

      await screenshotThemes(view, 'automation');
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('automation: a manager saving leaves the shop identity and app password unchanged', async () => {
    await storeSettings();
    await app.invoke('logout');
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login(MANAGER);
      await openSettingsView(page, 'automation');
      await page.fill('#autoLowStockUiThreshold', '8');
      await saveAndCapture(page, 'saveAutomationBtn', '✅ Automation settings saved');
      await app.login();
      const stored = await app.invoke('get_shop_settings');
      assert.deepEqual([stored.shop_name, stored.shop_email, stored.gmail_user, stored.low_stock_ui_threshold],
        ['Corner Shop', 'shop@example.com', 'corner@gmail.com', 8]);
      assert.equal(storedAppPassword(app), 'abcd efgh ijkl mnop');
      assert.equal(await page.locator('.navbtn[data-view="settings"]').isHidden(), true);
    } finally {
      await view.close();
    }
  });
});

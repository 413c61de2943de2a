// The page's periodic jobs against the real back end and a real SMTP server:
// the low-stock warning, the vendors' purchase orders and the scheduled
// reports, on a fake page clock moved on by the test. Whether a report slot
// is due is the back end's answer on its own (real) clock, so the slots are
// set to the current minute of that clock, in a zone where it is midday, so
// that no run near midnight sees the day change under it.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startApp, until } from './harness.mjs';
import { MAIL_ACCOUNT, startMailServer } from './mail-server.mjs';

const FIVE_MINUTES = 5 * 60 * 1000;
const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// The shop with its mail account set and every schedule off; a test turns on what it needs.
const SETTINGS = {
  shop_name: 'Karim Store', shop_address: '', shop_phone: '', shop_email: 'shop@example.com',
  gmail_user: MAIL_ACCOUNT.user, gmail_app_password: MAIL_ACCOUNT.password,
  daily_report_time_1: '', daily_report_time_2: '', drive_report_time_1: '', drive_report_time_2: '',
  monthly_report_day: 0, monthly_report_time: '', low_stock_email_enabled: 0, vendor_auto_order_enabled: 0,
};

const pad2 = (n) => String(n).padStart(2, '0');

// A fixed-offset POSIX zone in which it is now about midday, and the time now
// in it (read through the getUTC* fields).
function middayZone() {
  const utc = new Date();
  let hours = 12 - utc.getUTCHours();
  if (hours > 12) hours -= 24;
  if (hours < -11) hours += 24;
  const zone = `QTZ${hours >= 0 ? '-' : '+'}${Math.abs(hours)}`;  // POSIX: east of UTC is negative
  return { zone, now: new Date(utc.getTime() + hours * 3600 * 1000) };
}

let mail;
before(async () => { mail = await startMailServer(); });
after(async () => { await mail?.close(); });

// A fresh shop whose back end mails to the test's server, its settings and
// products stored, and the page opened on a fake clock. `calls` lists the
// page's commands as sent ({cmd, args}); `answered` those whose answer it has.
async function openShop({ settings = {}, vendors = [], products = [], clock = '2025-06-14T10:00:00Z', timezoneId, serverEnv } = {}) {
  const app = await startApp({ serverArgs: mail.serverArgs, serverEnv });
  const mailsBefore = mail.messages().length;
  await app.createAdmin();
  await app.login();
  await app.invoke('save_shop_settings', { settings: { ...SETTINGS, ...settings } });
  const vendorIds = [];
  for (const vendor of vendors) vendorIds.push(await app.invoke('add_vendor', { vendor: { company: '', ...vendor } }));
  for (const { vendor, ...product } of products) {
    await app.invoke('add_product', {
      product: { sale_price: 50, low_stock_alert: 0, ...product, vendor_id: vendor === undefined ? null : vendorIds[vendor] },
    });
  }
  const view = await app.openPage({ clock, timezoneId });
  const calls = [];
  const answered = [];
  const command = (request) => (new URL(request.url()).pathname === '/invoke' ? request.postDataJSON() : null);
  view.page.on('request', (request) => { const c = command(request); if (c) calls.push(c); });
  view.page.on('requestfinished', (request) => { const c = command(request); if (c) answered.push(c); });
  const count = (list, cmd) => list.filter((c) => c.cmd === cmd).length;
  return {
    app, view, calls, answered,
    sent: (cmd) => count(calls, cmd),
    done: (cmd) => count(answered, cmd),
    mails: () => mail.messages().slice(mailsBefore),
    // Moves the page's timers on by one period of the jobs, once every run so
    // far has had its answers and ended: a job still running skips the tick.
    // `settled: false` moves them on at once, while a run still waits.
    nextPeriod: async ({ settled = true } = {}) => {
      if (settled) await view.settle();
      await view.context.clock.runFor(FIVE_MINUTES);
    },
    async close() { await view.close(); await app.close(); },
  };
}

const part = (message, type) => message.parts.find((p) => p.content_type === type);

describe('low-stock warning', () => {
  test('one warning lists the products by level; a second run sends nothing new', async () => {
    const shop = await openShop({
      settings: { low_stock_email_enabled: 1, low_stock_email_thresholds: '3,1,0' },
      products: [
        { name: 'Rice', unit: 'kg', purchase_price: 40, stock_qty: 2.5 },
        { name: 'Soap', unit: 'pcs', purchase_price: 20, stock_qty: 0 },
        { name: 'Flour', unit: 'kg', purchase_price: 30, stock_qty: 9 },
        { name: 'Tea', unit: 'box', purchase_price: 90, stock_qty: 3 },
      ],
    });
    try {
      await shop.view.login();
      await until(() => shop.done('mark_stock_alert_sent') === 3);
      const [warning, ...rest] = shop.mails();
      assert.equal(rest.length, 0);
      assert.deepEqual(warning.rcpt_tos, ['shop@example.com']);
      assert.equal(warning.subject, '⚠️ Stock Warning: 3 items need attention — Karim Store');
      assert.equal(warning.content_type, 'text/plain');
      assert.equal(warning.parts[0].text.replace(/\r\n/g, '\n').trimEnd(), [
        'Stock Level Warning — Karim Store', '',
        '🟡 STOCK AT OR BELOW 3:', '  - Rice: 2.5 kg remaining', '  - Tea: 3 box remaining', '',
        '🔴 OUT OF STOCK:', '  - Soap: 0 pcs remaining', '',
        'Please restock these items soon.', '',
        'This is an automated alert from your sales & inventory system.',
      ].join('\n'));
      // Marked in the feed's order with the levels the feed gave.
      assert.deepEqual(shop.answered.filter((c) => c.cmd === 'mark_stock_alert_sent').map((c) => c.args),
        [{ productId: 1, threshold: 3 }, { productId: 2, threshold: 0 }, { productId: 4, threshold: 3 }]);
      assert.deepEqual(await shop.app.invoke('get_pending_stock_alerts'), []);

      await shop.nextPeriod();
      await until(() => shop.done('get_pending_stock_alerts') === 2);
      await until(() => shop.done('get_pending_vendor_order_alerts') === 2);
      assert.equal(shop.sent('send_report_email'), 1);
      assert.equal(shop.mails().length, 1);
      assert.deepEqual(shop.view.errors, []);
    } finally {
      await shop.close();
    }
  });

  test('a refused mail marks nothing, and the warning is tried again at the next run', async () => {
    const shop = await openShop({
      settings: { low_stock_email_enabled: 1, gmail_app_password: 'not the password' },
      products: [{ name: 'Soap', unit: 'pcs', purchase_price: 20, stock_qty: 0 }],
    });
    try {
      await shop.view.login();
      await until(() => shop.done('send_report_email') === 1);
      await shop.nextPeriod();
      await until(() => shop.done('send_report_email') === 2);
      assert.equal(shop.sent('mark_stock_alert_sent'), 0);
      assert.equal(shop.mails().length, 0);
      assert.deepEqual((await shop.app.invoke('get_pending_stock_alerts')).map((a) => a.name), ['Soap']);
    } finally {
      await shop.close();
    }
  });

  test('a run still waiting for its mail is not started again by the next tick', async () => {
    const shop = await openShop({
      settings: { low_stock_email_enabled: 1 },
      products: [{ name: 'Soap', unit: 'pcs', purchase_price: 20, stock_qty: 0 }],
    });
    mail.hold();
    try {
      await shop.view.login();
      await until(() => shop.sent('send_report_email') === 1);
      // The tick comes while the mail is held: the other jobs run again, this one does not.
      await shop.nextPeriod({ settled: false });
      await until(() => shop.sent('get_pending_vendor_order_alerts') === 2);
      assert.equal(shop.sent('get_pending_stock_alerts'), 1);
      mail.release();
      await until(() => shop.done('mark_stock_alert_sent') === 1);
      await shop.nextPeriod();
      await until(() => shop.done('get_pending_stock_alerts') === 2);
      assert.equal(shop.sent('send_report_email'), 1);
      assert.equal(shop.mails().length, 1);
    } finally {
      mail.release();
      await shop.close();
    }
  });
});

describe('vendor auto-orders', () => {
  test('one purchase order per vendor, escaped in HTML, each followed by the owner\'s notice', async () => {
    const awkward = 'Ann "A&B" <Co> \'s';
    const shop = await openShop({
      settings: { vendor_auto_order_enabled: 1, vendor_auto_order_threshold: 3, shop_address: '1 <Main> St' },
      vendors: [
        { name: 'Bob', company: 'Bob & Sons', email: 'bob@example.com', min_purchase_amount: 4 },
        { name: awkward, email: 'ann@example.com', min_purchase_amount: 2.5 },
        { name: 'Nomail', email: '', min_purchase_amount: 5 },
      ],
      products: [
        { name: 'Rice', unit: 'kg', purchase_price: 40, stock_qty: 1, vendor: 1 },
        { name: 'Oil', unit: 'l', purchase_price: 0, stock_qty: 0, vendor: 0 },
        { name: 'Tea <green>', unit: 'b&x', purchase_price: 12, stock_qty: 2, vendor: 1 },
        { name: 'Salt', unit: 'kg', purchase_price: 5, stock_qty: 0, vendor: 2 },
      ],
    });
    try {
      await shop.view.login();
      await until(() => shop.done('mark_vendor_order_alert_sent') === 4);
      const mails = shop.mails();
      assert.deepEqual(mails.map((m) => [m.rcpt_tos[0], m.subject]), [
        ['bob@example.com', 'Purchase Order from Karim Store'],
        ['shop@example.com', '🛒 Auto Order Placed — Bob & Sons'],
        ['ann@example.com', 'Purchase Order from Karim Store'],
        ['shop@example.com', `🛒 Auto Order Placed — ${awkward}`],
      ]);
      const order = mails[2];
      assert.equal(part(order, 'text/plain').text.replace(/\r\n/g, '\n').trimEnd(), [
        'Purchase Order — Karim Store', '', `Dear ${awkward},`, '',
        'We would like to place the following order:', '',
        '- Rice: 2.5 kg x TK40.00 = TK100.00', '- Tea <green>: 2.5 b&x x TK12.00 = TK30.00', '',
        'Grand Total: TK130.00', '', 'Please confirm availability and expected delivery date.', '',
        'Thank you,', 'Karim Store',
      ].join('\n'));
      const html = part(order, 'text/html').text;
      assert.ok(html.includes('<p>Dear Ann &quot;A&amp;B&quot; &lt;Co&gt; &#39;s,</p>'), html);
      assert.ok(html.includes('1 &lt;Main&gt; St') && html.includes('Tea &lt;green&gt;') && html.includes('2.5 b&amp;x'));
      assert.ok(html.includes('TK 130.00'));
      assert.ok(!/<Co>|<green>|<Main>/.test(html));
      const notice = mails[3];
      assert.match(part(notice, 'text/plain').text, new RegExp(`^Vendor: ${awkward} \\(${awkward}\\)$`, 'm'));
      assert.ok(part(notice, 'text/html').text.includes(
        '<strong>Vendor:</strong> Ann &quot;A&amp;B&quot; &lt;Co&gt; &#39;s (Ann &quot;A&amp;B&quot; &lt;Co&gt; &#39;s)'));
      // The product of the vendor without an address is settled too: nothing is left to order.
      assert.deepEqual(await shop.app.invoke('get_pending_vendor_order_alerts'), []);
      assert.deepEqual(shop.view.errors, []);
    } finally {
      await shop.close();
    }
  });

  test('when the vendors cannot be read nothing is sent or marked, and the next run orders', async () => {
    const shop = await openShop({
      settings: { vendor_auto_order_enabled: 1, vendor_auto_order_threshold: 3 },
      vendors: [{ name: 'Bob', email: 'bob@example.com', min_purchase_amount: 4 }],
      products: [{ name: 'Oil', unit: 'l', purchase_price: 10, stock_qty: 0, vendor: 0 }],
    });
    // The one fault the back end cannot be made to give on cue: its answer to get_vendors.
    const failVendors = (route) => (route.request().postDataJSON().cmd === 'get_vendors'
      ? route.fulfill({ json: { ok: false, error: 'database is locked' } }) : route.fallback());
    await shop.view.page.route('**/invoke', failVendors);
    try {
      await shop.view.login();
      await until(() => shop.done('get_vendors') === 1);
      await until(() => shop.done('get_pending_stock_alerts') === 1 && shop.done('get_all_products') === 1);
      await shop.view.page.unroute('**/invoke', failVendors);
      assert.equal(shop.sent('send_custom_email'), 0);
      assert.equal(shop.sent('mark_vendor_order_alert_sent'), 0);
      assert.equal((await shop.app.invoke('get_pending_vendor_order_alerts')).length, 1);

      await shop.nextPeriod();
      await until(() => shop.done('mark_vendor_order_alert_sent') === 1);
      assert.deepEqual(shop.mails().map((m) => m.rcpt_tos[0]), ['bob@example.com', 'shop@example.com']);
    } finally {
      await shop.close();
    }
  });
});

describe('scheduled reports', () => {
  let folder;
  before(() => { folder = mkdtempSync(path.join(tmpdir(), 'qt-sync-')); });
  after(() => rmSync(folder, { recursive: true, force: true }));

  test('the daily mail, the report file and the monthly report go once at their slot', async () => {
    // The back end's clock decides the slot: its zone is set so that its local
    // time is about midday now. The page's clock, at 01:30 on 15 June in Dhaka
    // (still the 14th in UTC), names the files.
    const { zone, now } = middayZone();
    const slot = pad2(now.getUTCHours()) + ':' + pad2(now.getUTCMinutes());
    const shop = await openShop({
      serverEnv: { TZ: zone },
      settings: {
        daily_report_time_1: slot, drive_report_time_1: slot, monthly_report_day: now.getUTCDate(),
        monthly_report_time: slot, gdrive_backup_folder: folder,
      },
      clock: '2025-06-14T19:30:00Z',
      timezoneId: 'Asia/Dhaka',
    });
    try {
      await shop.view.login();
      await until(() => shop.mails().length === 2);
      const [daily, monthly] = shop.mails();
      assert.equal(daily.subject, 'Karim Store — Daily Sales Report — 2025-06-14');
      assert.deepEqual(daily.rcpt_tos, ['shop@example.com']);
      assert.match(daily.parts[0].text, /^Karim Store\r?\nDaily Sales Report — 2025-06-14\r?\n\r?\nToday's Sales: TK 0\.00/);
      assert.equal(daily.parts[1].filename, 'Daily_Sales_Report_2025-06-14.xlsx');
      assert.equal(daily.parts[1].content_type, XLSX_TYPE);
      assert.equal(monthly.subject, 'Karim Store — Monthly Report — June');
      assert.match(monthly.parts[0].text, /^Karim Store\r?\nMonthly Sales Report — June \(through 2025-06-14\)\r?\n/);
      assert.equal(monthly.parts[1].filename, 'Monthly report June.xlsx');
      assert.equal(monthly.parts[1].bytes.subarray(0, 2).toString(), 'PK');

      const reports = path.join(folder, 'sales inventory report');
      for (const name of ['sales_inventory_report_2025-06-14_0130.xlsx', 'Monthly report June.xlsx']) {
        assert.equal(readFileSync(path.join(reports, name)).subarray(0, 2).toString(), 'PK', name);
      }
      const asked = (cmd) => shop.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
      // The dashboard asks for its week (from the 8th) besides the jobs.
      const reportsAsked = () => asked('get_sales_report').filter((a) => a.startDate !== '2025-06-08');
      // The browser reports the page's calls on its own channel, which may lag
      // behind the mails the server already has: wait for the last of them.
      await until(() => reportsAsked().length >= 3);
      assert.deepEqual(reportsAsked(), [
        { startDate: '2025-06-14', endDate: '2025-06-14' },
        { startDate: '2025-06-14', endDate: '2025-06-14' },
        { startDate: '2025-06-01', endDate: '2025-06-14' },
      ]);
      assert.deepEqual(asked('check_monthly_slot_due'), [{ markerKey: 'monthly', targetDay: now.getUTCDate(), targetTime: slot }]);

      // Five minutes later the window is still open, but each slot has had its turn.
      await shop.nextPeriod();
      await until(() => shop.done('check_monthly_slot_due') === 2);
      assert.deepEqual(asked('check_time_slot_due').map((a) => a.markerKey),
        ['daily_report_1', 'drive_report_1', 'daily_report_1', 'drive_report_1']);
      assert.equal(reportsAsked().length, 3);
      assert.equal(shop.mails().length, 2);
      assert.ok(!existsSync(path.join(reports, 'sales_inventory_report_2025-06-14_0135.xlsx')));
      assert.deepEqual(shop.view.errors, []);
    } finally {
      await shop.close();
    }
  });
});

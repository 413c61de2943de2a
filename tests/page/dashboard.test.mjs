// The dashboard against the real back end: an empty shop, then a busy one
// with figures worked out by hand (cards, tiles, ring, best sellers, bars,
// the invoice feed, the low-stock and near-expiry lists with their tags).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { answerOf, startApp } from './harness.mjs';
import { saveSale } from './shop-fixture.mjs';

const texts = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
const styles = (page, ids, property) => page.evaluate(([list, name]) =>
  list.map((id) => document.getElementById(id).style[name]), [ids, property]);
const GREEN = 'rgb(22, 163, 74)';

// The UTC date `days` after today, as the back end compares expiry dates.
const utcDate = (days) => new Date(Date.now() + days * 86400000).toISOString().slice(0, 10);

describe('dashboard', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
  });
  after(async () => { await app?.close(); });

  // Logs in and waits until the stats, the week's report and the invoice feed have been drawn.
  async function openDashboard(viewport) {
    const view = await app.openPage(viewport ? { viewport } : {});
    const drawn = Promise.all([answerOf(view.page, 'get_sales_report'), answerOf(view.page, 'get_invoices')]);
    await view.login();
    await drawn;
    return view;
  }

  async function shots(view, name) {
    for (const [theme, width, height] of [['light', 1280, 800], ['dark', 1280, 800], ['light', 1000, 650], ['dark', 1000, 650]]) {
      await view.page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await view.page.setViewportSize({ width, height });
      await view.screenshot(`dashboard-${name}-${theme}-${width}`);
    }
  }

  test('an empty shop shows zeros in green, the all-good lines and the empty ring', async () => {
    const view = await openDashboard();
    const page = view.page;
    try {
      assert.deepEqual(await texts(page, [
        'statTodaySales', 'statTodayCount', 'statWeekGP', 'statMonthNP', 'statTotalProducts', 'statDailyOpCost',
        'dash2LowStockTitle', 'dash2LowStockSub', 'dash2ExpiryTitle', 'dash2ExpirySub', 'dash2WeekTitle', 'dash2WeekSub',
        'dash2DonutTotal', 'dash2DonutHealthyPct', 'dash2LegendHealthy', 'dash2LegendLow', 'dash2LegendExpiry',
        'lowStockList', 'expiryList', 'dash2TopProducts', 'dash2RecentInvoices', 'dash2WeekBars',
      ]), [
        'TK 0.00', '0 invoices', 'Gross Profit: TK 0.00', 'Net Profit: TK 0.00', '0', 'Daily Op. Cost: TK 0.00',
        'All good 👍', 'Nothing to restock right now', 'All good 👍', 'No expiry alerts', 'TK 0.00', '0 invoices so far',
        '0', '0%', '0%', '0%', '0%',
        'No low-stock products 👍', 'No products expiring soon 👍', 'No sales yet this week', 'No invoices yet', '',
      ]);
      assert.deepEqual(await page.evaluate(() => ['statTodayGP', 'statTodayNP', 'statMonthNP']
        .map((id) => getComputedStyle(document.getElementById(id)).color)), [GREEN, GREEN, GREEN]);
      assert.deepEqual(await styles(page, ['dash2LowStockBar', 'dash2ExpiryBar', 'dash2WeekBar'], 'width'), ['0%', '0%', '4%']);
      assert.equal(await page.$eval('#dash2Donut', (el) => el.style.background), '');
      assert.ok(await page.locator('#expiryUrgentBadge').isHidden());
      await shots(view, 'empty');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });

  test('a busy shop: figures, tiles, ring, best sellers, bars, feed and the tags of both lists', async () => {
    await app.login();
    const product = (name, { unit = 'pcs', purchase = 10, sale = 15, stock = 10, alert = 0, expiry = null } = {}) =>
      app.invoke('add_product', {
        product: { name, unit, purchase_price: purchase, sale_price: sale, stock_qty: stock, low_stock_alert: alert, expiry_date: expiry },
      });
    const rice = { id: await product('Rice', { unit: 'kg', purchase: 50, sale: 60, stock: 20 }), name: 'Rice' };
    const sugar = { id: await product('Sugar', { unit: 'kg', purchase: 80, sale: 100, stock: 20 }), name: 'Sugar' };
    // Low stock: 2 left after the sale is at most its own alert of 5; 1 is at most the shop's 3.
    const apple = { id: await product('apple', { stock: 4, alert: 5 }), name: 'apple' };
    await product('Milk <b>', { unit: 'ltr', stock: 1 });
    await product('Yogurt', { stock: 4, expiry: utcDate(0) });
    await product('Bread', { stock: 5, expiry: utcDate(1) });
    await product('Cheese', { stock: 6, expiry: utcDate(8) });
    await product('Oil', { stock: 10 });
    await app.invoke('add_expense', { expense: { name: 'Rent', category: 'Rent', amount: 30, frequency: 'daily' } });
    // Sales 250 (courier 50 passed through), cost of goods 2×50 + 80 + 2×10 = 200.
    await saveSale(app, {
      number: 'INV-A', customer: '<i>Rahim</i>', courier: 50,
      lines: [{ ...rice, qty: 2, price: 60 }, { ...sugar, qty: 1, price: 100 }, { ...apple, qty: 2, price: 15 }],
    });
    await app.invoke('logout');

    let view = await openDashboard();
    try {
      assert.deepEqual(await texts(view.page, ['statTodayCount', 'statWeekCount', 'dash2WeekSub']),
        ['1 invoice', '1 invoice', '1 invoice so far']);
    } finally {
      await view.close();
    }

    await app.login();
    // Sales 60, cost of goods 50.
    await saveSale(app, { number: 'INV-B', lines: [{ ...rice, qty: 1, price: 60 }] });
    await app.invoke('logout');

    view = await openDashboard();
    const page = view.page;
    try {
      // Today: sales 310, gross 60, net 60 - 30; the week's net 60 - 7×30; the month's 60 - 900.
      assert.deepEqual(await texts(page, [
        'statTodaySales', 'statTodayCount', 'statTodayGP', 'statTodayNP', 'statWeekNP', 'statMonthSales', 'statMonthNP',
        'statTotalProducts', 'statDailyOpCost',
      ]), [
        'TK 310.00', '2 invoices', 'Gross Profit: TK 60.00', 'Net Profit: TK 30.00', 'Net Profit: TK -150.00',
        'TK 310.00', 'Net Profit: TK -840.00', '8', 'Daily Op. Cost: TK 30.00',
      ]);
      assert.deepEqual(await styles(page, ['statTodayNP', 'statWeekNP', 'statMonthGP'], 'color'),
        [GREEN, 'var(--danger)', GREEN]);

      assert.deepEqual(await texts(page, [
        'dash2LowStockTitle', 'dash2LowStockSub', 'dash2ExpiryTitle', 'dash2ExpirySub', 'dash2WeekTitle', 'dash2WeekSub',
      ]), [
        '2 items running low', 'Milk <b>, apple', '3 items expiring soon', 'Yogurt, Bread', 'TK 310.00', '2 invoices so far',
      ]);
      assert.deepEqual(await styles(page, ['dash2LowStockBar', 'dash2ExpiryBar', 'dash2WeekBar'], 'width'), ['40%', '60%', '100%']);

      // 8 products, 2 low, 3 expiring: 37.5 %, 25 %, 37.5 %.
      assert.deepEqual(await texts(page, ['dash2DonutTotal', 'dash2DonutHealthyPct', 'dash2LegendHealthy', 'dash2LegendLow', 'dash2LegendExpiry']),
        ['8', '38%', '38%', '25%', '38%']);
      assert.equal(await page.$eval('#dash2Donut', (el) => el.style.background),
        'conic-gradient(rgb(124, 92, 255) 0deg, rgb(124, 92, 255) 37.5%, rgb(255, 140, 105) 37.5%, rgb(255, 140, 105) 62.5%, rgb(91, 155, 255) 62.5%, rgb(91, 155, 255) 100%)');

      assert.deepEqual(await page.locator('.dash2-rank-item').evaluateAll((items) => items.map((item) => [
        item.querySelector('.dash2-avatar').textContent, item.querySelector('.dash2-avatar').style.background,
        item.querySelector('.dash2-rank-name').textContent, item.querySelector('.dash2-rank-sub').textContent,
        item.querySelector('.dash2-rank-value').textContent,
      ])), [
        ['R', 'rgb(34, 181, 115)', 'Rice', '3 sold', 'TK 180.00'],
        ['A', 'rgb(91, 155, 255)', 'apple', '2 sold', 'TK 30.00'],
        ['S', 'rgb(244, 114, 182)', 'Sugar', '1 sold', 'TK 100.00'],
      ]);

      // One day: sales 310 is the scale; net profit 30 is 30/310 of 120 px.
      const weekday = new Date(`${utcDate(0)}T00:00:00`).toLocaleDateString('en-US', { weekday: 'short' });
      assert.deepEqual(await page.locator('.dash2-bar-group').evaluateAll((groups) => groups.map((g) => [
        g.querySelector('.dash2-bar-sales').style.height, g.querySelector('.dash2-bar-sales').title,
        parseFloat(g.querySelector('.dash2-bar-profit').style.height).toFixed(3), g.querySelector('.dash2-bar-profit').title,
        g.querySelector('.dash2-bar-day').textContent,
      ])), [['120px', 'Sales: TK 310.00', (30 / 310 * 120).toFixed(3), 'Net Profit: TK 30.00', weekday]]);

      assert.deepEqual(await page.locator('.dash2-feed-item').evaluateAll((items) => items.map((item) => [
        item.querySelector('.dash2-feed-name').textContent, item.querySelector('.dash2-feed-amount').textContent,
        item.querySelector('.dash2-feed-sub').textContent,
      ])), [
        ['Walk-in Customer', 'TK 60.00', 'INV-B · 2025-01-01'],
        ['<i>Rahim</i>', 'TK 300.00', 'INV-A · 2025-01-01'],
      ]);

      const items = (list) => page.locator(`#${list} .dash-item`).evaluateAll((rows) => rows.map((row) =>
        [row.querySelector('.dash-item-name').textContent, row.querySelector('.tag').className, row.querySelector('.tag').textContent]));
      assert.deepEqual(await items('lowStockList'), [['Milk <b>', 'tag low', '1 ltr left'], ['apple', 'tag low', '2 pcs left']]);
      assert.deepEqual(await items('expiryList'), [
        ['Yogurt 4 pcs', 'tag expiry', '⚡ 0 days left!'],
        ['Bread 5 pcs', 'tag expiry', '⚡ 1 day left!'],
        ['Cheese 6 pcs', 'tag low', `${utcDate(8)} (8d)`],
      ]);
      assert.equal(await page.textContent('#expiryUrgentBadge'), 'URGENT');
      assert.ok(await page.locator('#expiryUrgentBadge').isVisible());
      await shots(view, 'busy');
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });
});

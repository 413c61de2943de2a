// The Reports screen against the real back end: periods at the edges of the
// local and the UTC day (a browser ahead of UTC and one behind), the
// breakdown and tables of a busy week, its workbook read back cell by cell,
// the report mail (its command intercepted) and the failure paths.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { startApp, until, waitForToast } from './harness.mjs';
import { moveRow, saveSale } from './shop-fixture.mjs';
import { cells, rowCells, summaryCells, XLSX } from './workbook-cells.mjs';

// 00:30 on 1 June at UTC+6: UTC is still on 31 May.
const DHAKA = { timezoneId: 'Asia/Dhaka', now: '2025-05-31T18:30:00Z' };
// 21:00 on 31 August at UTC-5: UTC is already on 1 September.
const BOGOTA = { timezoneId: 'America/Bogota', now: '2025-09-01T02:00:00Z' };

const texts = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).textContent), ids);
const rowTexts = (page, body) => page.locator(`#${body} tr`).evaluateAll((rows) =>
  rows.map((tr) => Array.from(tr.cells).map((td) => td.textContent)));

describe('reports screen', () => {
  let app;
  let view;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    const product = (name, purchase, sale) => app.invoke('add_product', {
      product: { name, unit: 'pcs', purchase_price: purchase, sale_price: sale, stock_qty: 100, low_stock_alert: 0 },
    });
    const tea = { id: await product('Tea', 30, 40), name: 'Tea' };
    const biscuit = { id: await product('Biscuit', 8, 10), name: 'Biscuit' };
    await app.invoke('add_expense', { expense: { name: 'Rent', category: 'Rent', amount: 30, frequency: 'daily' } });

    // Around 31 May (UTC): sales 168.50 (tax 8.50, discount 10, courier 60 passed through), cost of goods 130.
    const sales = [
      ['2025-05-31 18:00:00', { lines: [{ ...tea, qty: 3, price: 40 }, { ...biscuit, qty: 5, price: 10 }], tax: 8.5, discount: 10, courier: 60 }],
      ['2025-05-30 12:00:00', { lines: [{ ...tea, qty: 1, price: 40 }] }],
      ['2025-06-01 02:00:00', { lines: [{ ...biscuit, qty: 2, price: 10 }] }],
      // Around 1 September (UTC).
      ['2025-09-01 01:00:00', { lines: [{ ...tea, qty: 2, price: 40 }] }],
      ['2025-08-01 00:00:00', { lines: [{ ...biscuit, qty: 1, price: 10 }] }],
      ['2025-07-31 23:59:59', { lines: [{ ...tea, qty: 1, price: 40 }] }],
    ];
    for (const [index, [createdAt, sale]] of sales.entries()) {
      moveRow(app, 'invoices', await saveSale(app, { number: `INV-${index}`, ...sale }), createdAt);
    }
    const wastageId = await app.invoke('add_wastage', {
      entry: { product_id: biscuit.id, product_name: 'Biscuit', qty: 2, purchase_price_each: 8, total_loss: 0,
        status: 'write_off', credit_amount: 0 },
    });
    moveRow(app, 'wastage', wastageId, '2025-05-31 10:00:00');
    await app.invoke('logout');
  });
  after(async () => { await app?.close(); });
  afterEach(async () => {
    if (!view) return;
    const errors = view.errors;
    await view.close();
    view = null;
    assert.deepEqual(errors.filter((e) => !/Failed to load resource/.test(e)), []);
  });

  async function openReports(options = {}) {
    view = await app.openPage(options);
    await view.login();
    await view.page.click('.navbtn[data-view="reports"]');
    await view.page.locator('#reportRangeLabel').filter({ hasText: /^Data / }).waitFor();
    return view.page;
  }

  async function choose(page, period, label) {
    await page.click(`.report-period-btn[data-period="${period}"]`);
    await page.locator('#reportRangeLabel').filter({ hasText: new RegExp(`^${label}$`) }).waitFor();
  }

  const asked = (page) => {
    const ranges = [];
    page.on('request', (request) => {
      const body = JSON.parse(request.postData() || '{}');
      if (body.cmd === 'get_sales_report') ranges.push([body.args.startDate, body.args.endDate]);
    });
    return ranges;
  };

  test('periods at the edges of the local and the UTC day ask for UTC dates and show their sales', async () => {
    let page = await openReports(DHAKA);
    const dhaka = asked(page);
    assert.equal(await page.textContent('#reportRangeLabel'), 'Data for 2025-05-31');
    assert.deepEqual(await texts(page, ['repTotalSales', 'repTotalInvoices']), ['TK 168.50', '1']);
    assert.deepEqual(await page.$eval('#reportStartDate', (el) => el.value), '2025-05-31');
    await choose(page, 'week', 'Data from 2025-05-25 to 2025-05-31');
    assert.deepEqual(await texts(page, ['repTotalSales', 'repTotalInvoices']), ['TK 208.50', '2']);
    await choose(page, 'month', 'Data for 2025-05-31');
    assert.deepEqual(dhaka, [['2025-05-25', '2025-05-31'], ['2025-05-31', '2025-05-31']]);
    assert.deepEqual(await page.$$eval('.report-period-btn.active', (list) => list.map((b) => b.dataset.period)), ['month']);
    await view.close();

    page = await openReports(BOGOTA);
    assert.equal(await page.textContent('#reportRangeLabel'), 'Data for 2025-09-01');
    assert.deepEqual(await texts(page, ['repTotalSales', 'repTotalInvoices']), ['TK 80.00', '1']);
    await choose(page, 'month', 'Data from 2025-08-01 to 2025-09-01');
    assert.deepEqual(await texts(page, ['repTotalSales', 'repTotalInvoices']), ['TK 90.00', '2']);
    assert.deepEqual(await page.$eval('#reportEndDate', (el) => el.value), '2025-09-01');
  });

  test('a busy week: breakdown with courier as pass-through, day table, top products and the workbook', async () => {
    const page = await openReports(DHAKA);
    await choose(page, 'week', 'Data from 2025-05-25 to 2025-05-31');
    assert.deepEqual(await texts(page, [
      'repTotalSales', 'repTotalInvoices', 'repAvgInvoice', 'repTaxDiscount', 'repCalcSales', 'repCostOfGoods',
      'repGrossProfit', 'repGrossMargin', 'repCourierCollected', 'repCourierExpense', 'repCourierNet', 'repCalcCost',
      'repWastageLoss', 'repNetProfit', 'repProfitMargin',
    ]), [
      'TK 208.50', '2', 'TK 104.25', 'TK 8.50 / TK 10.00', 'TK 208.50', 'TK 160.00',
      'TK 48.50', '23.3%', 'TK 60.00', '(TK 60.00)', 'TK 0.00', 'TK 210.00',
      'TK 16.00', 'TK -177.50', '-85.1%',
    ]);
    assert.deepEqual(await page.evaluate(() => ['repGrossProfit', 'repNetProfit', 'repProfitMargin']
      .map((id) => document.getElementById(id).className)), ['right profit-positive', 'right profit-negative', 'right profit-negative']);
    // The day without a write-off shows a dash; net profit = gross - 30 a day - that day's write-off.
    assert.deepEqual(await rowTexts(page, 'reportDailyBody'), [
      ['2025-05-30', 'TK 40.00', 'TK 30.00', 'TK 10.00', 'TK 30.00', '—', 'TK -20.00', '1'],
      ['2025-05-31', 'TK 168.50', 'TK 130.00', 'TK 38.50', 'TK 30.00', 'TK 16.00', 'TK -7.50', '1'],
    ]);
    assert.deepEqual(await rowTexts(page, 'reportTopProductsBody'), [['Biscuit', '5', 'TK 50.00'], ['Tea', '4', 'TK 160.00']]);

    for (const [theme, size] of [['light', [1280, 800]], ['dark', [1000, 650]], ['dark', [1280, 800]]]) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.setViewportSize({ width: size[0], height: size[1] });
      await view.screenshot(`reports-busy-${theme}-${size[0]}`);
    }

    view.savePath = '/tmp/reports/week.xlsx';
    await page.click('#reportExportExcelBtn');
    await waitForToast(page, 'File saved: /tmp/reports/week.xlsx');
    assert.deepEqual(view.saveDialogs,
      [{ defaultPath: 'Sales_Report_2025-05-25_to_2025-05-31.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }] }]);
    const book = XLSX.read(view.written[0].bytes, { type: 'buffer' });
    assert.deepEqual(book.SheetNames, ['Summary', 'Daily Breakdown', 'Top Products']);
    assert.deepEqual(cells(book.Sheets.Summary), summaryCells(
      ['2025-05-25 to 2025-05-31', 208.5, 2, 104.25, 8.5, 10, 160, 48.5, '23.3%', 60, 210, 16, -177.5, '-85.1%']));
    assert.deepEqual(cells(book.Sheets['Daily Breakdown']), [
      ...rowCells(0, ['Date', 'Sales', 'Cost of Goods', 'Gross Profit', 'Daily Operating Cost', 'Wastage Loss', 'Net Profit', 'Invoices']),
      ...rowCells(1, ['2025-05-30', 40, 30, 10, 30, 0, -20, 1]),
      ...rowCells(2, ['2025-05-31', 168.5, 130, 38.5, 30, 16, -7.5, 1]),
    ]);
    assert.deepEqual(cells(book.Sheets['Top Products']), [
      ...rowCells(0, ['Product', 'Qty Sold', 'Revenue (BDT)']), ...rowCells(1, ['Biscuit', 5, 50]), ...rowCells(2, ['Tea', 4, 160]),
    ]);
  });

  test('the report mail: subject, body, workbook attached, busy button and each kind of answer', async () => {
    await app.login();
    const settings = await app.invoke('get_shop_settings');
    await app.invoke('save_shop_settings', { settings: { ...settings, currency: 'USD' } });
    await app.invoke('logout');
    try {
      const page = await openReports(DHAKA);
      await choose(page, 'week', 'Data from 2025-05-25 to 2025-05-31');

      const sent = [];
      let answer;
      let release = () => {};
      await page.route('**/invoke', async (route) => {
        const body = JSON.parse(route.request().postData());
        if (body.cmd !== 'send_report_email') return route.continue();
        sent.push(body.args.payload);
        await new Promise((resolve) => { release = resolve; });
        return route.fulfill({ json: answer });
      });
      const send = async (value) => {
        answer = value;
        const before = sent.length;
        await page.click('#reportSendEmailBtn');
        await until(() => sent.length > before);
        release();
      };

      answer = { ok: true, value: { success: true, message: 'Report sent successfully to shop@example.com' } };
      await page.click('#reportSendEmailBtn');
      await until(() => sent.length === 1);
      assert.deepEqual(await page.$eval('#reportSendEmailBtn', (b) => [b.disabled, b.textContent]), [true, 'Sending...']);
      release();
      await waitForToast(page, '✅ Report sent successfully to shop@example.com', { error: false });
      assert.deepEqual(await page.$eval('#reportSendEmailBtn', (b) => [b.disabled, b.textContent]),
        [false, '📧 Email This Report (Gmail)']);

      const mail = sent[0];
      assert.equal(mail.subject, 'Sales Report: 2025-05-25 to 2025-05-31');
      assert.equal(mail.attachment_filename, 'Sales_Report_2025-05-25_to_2025-05-31.xlsx');
      assert.equal(mail.body, [
        'Hi,',
        '',
        'Please find attached the sales report for 2025-05-25 to 2025-05-31.',
        '',
        'SUMMARY',
        '-------',
        'Total Sales       : $ 208.50  (product revenue, excl. courier)',
        'Cost of Goods     : $ 160.00',
        'Gross Profit      : $ 48.50 (23.3%)',
        'Courier Collected : $ 60.00  (pass-through, net effect 0)',
        'Operating Cost    : $ 210.00',
        'Net Profit / Loss : $ -177.50 (-85.1%)',
        'Total Invoices    : 2',
        '',
        'This is an automated report from your sales & inventory system.',
      ].join('\n'));
      const attached = Buffer.from(mail.attachment_data_base64, 'base64');
      assert.equal(attached.subarray(0, 2).toString(), 'PK');
      const book = XLSX.read(attached, { type: 'buffer' });
      assert.deepEqual(book.SheetNames, ['Summary', 'Daily Breakdown', 'Top Products']);
      assert.equal(book.Sheets.Summary.B5.v, 208.5);
      assert.equal(book.Sheets['Top Products'].C1.v, 'Revenue (USD)');
      assert.equal(await page.textContent('#repTotalSales'), '$ 208.50');

      const notSet = 'Gmail address or App Password is not set. Please go to Shop Settings → Email / Report Settings and fill them in.';
      await send({ ok: true, value: { success: false, message: notSet } });
      await page.locator('#view-settings').waitFor({ state: 'visible' });
      assert.deepEqual(view.confirms, [`❌ ${notSet}\n\nGo to Shop Settings now?`]);

      await page.click('.navbtn[data-view="reports"]');
      await page.locator('#reportRangeLabel').filter({ hasText: /^Data / }).waitFor();
      view.confirmAnswer = false;
      await send({ ok: true, value: { success: false, message: 'Recipient email is not set. Please add your shop email in Shop Settings.' } });
      await until(() => view.confirms.length === 2);
      await page.locator('#reportSendEmailBtn:not([disabled])').waitFor();
      assert.ok(await page.locator('#view-reports').isVisible());

      await send({ ok: true, value: { success: false, message: 'Failed to send email: 535 bad login' } });
      await until(() => view.messages.length === 1);
      assert.deepEqual(view.messages, ['❌ Email failed:\n\nFailed to send email: 535 bad login']);

      await send({ ok: false, error: 'poisoned lock: another task failed inside' });
      await waitForToast(page, 'Email failed: poisoned lock: another task failed inside', { error: true });
      assert.equal(await page.textContent('#reportSendEmailBtn'), '📧 Email This Report (Gmail)');
    } finally {
      await app.login();
      const settings = await app.invoke('get_shop_settings');
      await app.invoke('save_shop_settings', { settings: { ...settings, currency: 'BDT' } });
      await app.invoke('logout');
    }
  });

  test('custom ranges, a failed load that keeps the last report, and nothing to export before a report', async () => {
    view = await app.openPage();
    const page = view.page;
    await view.login();
    let failure = 'database is locked';
    await page.route('**/invoke', (route) => {
      const body = JSON.parse(route.request().postData());
      if (body.cmd !== 'get_sales_report' || failure === null) return route.continue();
      return route.fulfill({ json: { ok: false, error: failure } });
    });
    await page.click('.navbtn[data-view="reports"]');
    await waitForToast(page, 'Failed to load report: database is locked', { error: true });
    assert.equal(await page.textContent('#reportRangeLabel'), 'Failed to load report.');
    await page.click('#reportExportExcelBtn');
    await waitForToast(page, 'No report loaded yet', { error: true });
    await page.click('#reportSendEmailBtn');
    await waitForToast(page, 'No report loaded yet', { error: true });
    assert.deepEqual([view.saveDialogs, await page.$eval('#reportSendEmailBtn', (b) => b.disabled)], [[], false]);

    failure = null;
    await page.fill('#reportStartDate', '2025-05-30');
    await page.fill('#reportEndDate', '');
    await page.click('#reportCustomBtn');
    await waitForToast(page, 'Please pick both a start and end date', { error: true });
    await page.fill('#reportEndDate', '2025-05-29');
    await page.click('#reportCustomBtn');
    await waitForToast(page, 'Start date must be before the end date', { error: true });
    await page.fill('#reportEndDate', '2025-05-30');
    await page.click('#reportCustomBtn');
    await page.locator('#reportRangeLabel').filter({ hasText: /^Data for 2025-05-30$/ }).waitFor();
    assert.deepEqual(await texts(page, ['repTotalSales', 'repTotalInvoices']), ['TK 40.00', '1']);
    assert.equal(await page.locator('.report-period-btn.active').count(), 0);

    failure = 'disk I/O error';
    await page.click('.report-period-btn[data-period="month"]');
    await waitForToast(page, 'Failed to load report: disk I/O error', { error: true });
    assert.equal(await page.textContent('#reportRangeLabel'), 'Failed to load report.');
    assert.deepEqual(await texts(page, ['repTotalSales', 'repTotalInvoices']), ['TK 40.00', '1']);
    view.savePath = '/tmp/reports/kept.xlsx';
    await page.click('#reportExportExcelBtn');
    await waitForToast(page, 'File saved: /tmp/reports/kept.xlsx');
    assert.equal(XLSX.read(view.written[0].bytes, { type: 'buffer' }).Sheets.Summary.B2.v, '2025-05-30 to 2025-05-30');

    // Today's real date has no sales: the look of an empty report.
    failure = null;
    await page.click('.report-period-btn[data-period="today"]');
    await page.locator('#reportDailyBody .empty-msg').filter({ hasText: 'No sales in this period' }).waitFor();
    assert.deepEqual(await rowTexts(page, 'reportTopProductsBody'), [['No product sales in this period']]);
    for (const [theme, size] of [['light', [1000, 650]], ['dark', [1280, 800]]]) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
      await page.setViewportSize({ width: size[0], height: size[1] });
      await view.screenshot(`reports-empty-${theme}-${size[0]}`);
    }
  });
});

// Invoice history against the real back end: the list, the search in memory,
// the viewer with the stored totals, printing the viewer alone, deleting.
import assert from 'node:assert/strict';
import { after, before, beforeEach, afterEach, describe, test } from 'node:test';
import { startApp, until, waitForToast } from './harness.mjs';

const invoice = (number, fields = {}) => ({
  invoice_number: number,
  date: '2024-03-05',
  from_name: 'Karim Store',
  from_address: '12 Lake Road',
  from_contact: '0171 / shop@example.com',
  to_name: '',
  to_address: '',
  to_contact: '',
  items: [{ product_id: null, description: 'Tea <b>', unit: 'pcs', qty: 3, unit_price: 2.5, purchase_price_at_sale: 0 }],
  tax_rate: 0,
  discount_raw: '',
  notes: '',
  subtotal: 7.5,
  tax_amount: 0,
  discount_amount: 0,
  courier_cost: 0,
  grand_total: 7.5,
  ...fields,
});

const rowTexts = (page) => page.locator('#historyTableBody tr').evaluateAll((rows) =>
  rows.map((tr) => Array.from(tr.cells).slice(0, 4).map((td) => td.textContent)));

describe('invoice history', () => {
  let app;
  let view;
  let page;
  let ids;
  let calls;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    ids = {
      walkIn: await app.invoke('save_invoice', { invoice: invoice('INV-20240305-090000') }),
      rahim: await app.invoke('save_invoice', {
        invoice: invoice('INV-20240306-101500', {
          to_name: 'Rahim Uddin', to_address: 'House 4, Banani', to_contact: '0181',
          notes: 'Paid in cash',
          // Stored totals that differ from the lines: the viewer shows these.
          subtotal: 7.5, tax_amount: 0.375, discount_amount: 1.25, courier_cost: 60, grand_total: 66.625,
        }),
      }),
      other: await app.invoke('save_invoice', { invoice: invoice('SALE-7', { to_name: 'Nadia', grand_total: 1234.5 }) }),
    };
  });
  after(async () => { await app?.close(); });

  beforeEach(async () => {
    view = await app.openPage();
    page = view.page;
    calls = [];
    page.on('request', (request) => {
      if (!request.url().endsWith('/invoke')) return;
      const body = request.postDataJSON();
      if (body.cmd === 'get_invoices') calls.push(body.args);
    });
    await view.login();
    // The landing dashboard lists the newest invoices itself: count only what
    // showing History asks for.
    await page.locator('#dash2RecentInvoices .dash2-feed-item').first().waitFor();
    await view.settle();
    calls.length = 0;
    await page.click('.navbtn[data-view="history"]');
    await page.locator('#historyTableBody tr').first().waitFor();
  });
  afterEach(async () => {
    assert.deepEqual(view.errors.filter((e) => !/Failed to load resource/.test(e)), []);
    await view.close();
  });

  test('lists every invoice newest first, a blank customer as walk-in', async () => {
    assert.deepEqual(calls, [{ search: null }]);
    assert.deepEqual(await rowTexts(page), [
      ['SALE-7', '2024-03-05', 'Nadia', 'TK 1234.50'],
      ['INV-20240306-101500', '2024-03-05', 'Rahim Uddin', 'TK 66.63'],
      ['INV-20240305-090000', '2024-03-05', 'Walk-in Customer', 'TK 7.50'],
    ]);
  });

  test('the search filters the loaded list as the back end would, without asking it, and clearing lists everything again', async () => {
    const count = () => page.locator('#historyTableBody tr').count();
    await page.fill('#historySearchInput', 'inv-2');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length === 2);

    await page.fill('#historySearchInput', '  RAHIM ');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length === 1);
    assert.deepEqual((await rowTexts(page))[0], ['INV-20240306-101500', '2024-03-05', 'Rahim Uddin', 'TK 66.63']);

    // "%" and "_" are wildcards, as in the back end's search.
    const cases = [['inv-2024030_-09', 1], ['sale%7', 1], ['2024%0_', 2], ['_', 3], ['walk-in', 0]];
    for (const [text, rows] of cases) {
      await page.fill('#historySearchInput', text);
      const expected = rows === 0 ? 1 : rows;
      await page.waitForFunction((n) => document.querySelectorAll('#historyTableBody tr').length === n, expected);
      if (rows === 0) assert.equal(await page.textContent('#historyTableBody'), 'No invoices found', text);
      assert.equal((await app.invoke('get_invoices', { search: text })).length, rows, `back end agrees on ${text}`);
    }

    await page.fill('#historySearchInput', '');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length === 3);
    assert.equal(await count(), 3);
    assert.deepEqual(calls, [{ search: null }]);
  });

  test('the viewer shows the stored totals and lines, and prints alone', async () => {
    await page.locator('#historyTableBody tr', { hasText: 'Rahim Uddin' }).locator('button', { hasText: 'View' }).click();
    const overlay = page.locator('#invoiceViewOverlay');
    await overlay.waitFor({ state: 'visible' });
    const content = page.locator('#invoiceViewContent');
    assert.equal(await content.locator('h2').textContent(), 'INV-20240306-101500');
    assert.match(await content.locator('.muted').first().textContent(),
      /^Date: 2024-03-05 \u00a0\|\u00a0 Saved: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.deepEqual(await content.locator('tbody tr td').allTextContents(), ['Tea <b>', 'pcs', '3', 'TK 2.50', 'TK 7.50']);
    assert.deepEqual(await content.locator('.totals .row').allTextContents(), [
      'SubtotalTK 7.50', 'TaxTK 0.38', 'DiscountTK 1.25', 'Courier CostTK 60.00', 'TotalTK 66.63',
    ]);
    assert.deepEqual(await content.locator('.box').nth(1).locator('div').allTextContents(),
      ['To', 'Rahim Uddin', 'House 4, Banani', '0181']);
    // The labels read as written, on screen and on paper.
    assert.deepEqual(await content.locator('.box .group-label').allInnerTexts(), ['From', 'To']);
    assert.equal(await content.locator('.view-notes').textContent(), 'Notes: Paid in cash');
    await view.screenshot('history-viewer');

    await page.emulateMedia({ media: 'print' });
    assert.ok(await content.isVisible());
    for (const selector of ['.sidebar', '#historyTableBody', '#historySearchInput', '#invoiceViewClose', '#invoiceViewPrint']) {
      assert.ok(!(await page.locator(selector).isVisible()), `${selector} stays off paper`);
    }
    await view.screenshot('history-viewer-print');
    await page.emulateMedia({ media: 'screen' });

    // Another invoice replaces the content: walk-in customer, no notes line.
    await page.click('#invoiceViewClose');
    assert.ok(await overlay.isHidden());
    await page.locator('#historyTableBody tr', { hasText: 'Walk-in Customer' }).locator('button', { hasText: 'View' }).click();
    await overlay.waitFor({ state: 'visible' });
    assert.equal(await content.locator('.box').nth(1).locator('.party-name').textContent(), 'Walk-in Customer');
    assert.equal(await content.locator('.view-notes').count(), 0);
  });

  test('a declined question deletes nothing; a delete keeps the search filter; a vanished invoice is reported', async () => {
    await page.fill('#historySearchInput', 'sale');
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length === 1);

    view.confirmAnswer = false;
    await page.click('#historyTableBody button[data-action="delete"]');
    await until(() => view.confirms.length === 1);
    await view.settle();
    assert.deepEqual(view.confirms, ['Delete this invoice? (Stock will not be restored)']);
    assert.equal((await app.invoke('get_invoices', { search: null })).length, 3);

    view.confirmAnswer = true;
    const before = calls.length;
    await page.click('#historyTableBody button[data-action="delete"]');
    await waitForToast(page, 'Invoice deleted');
    await page.waitForFunction(() => document.querySelector('#historyTableBody .empty-msg') !== null);
    assert.deepEqual(calls.slice(before), [{ search: null }]);
    assert.equal((await app.invoke('get_invoices', { search: null })).length, 2);

    // An invoice deleted elsewhere while its row still shows.
    await page.fill('#historySearchInput', '');
    const viewFirst = page.locator('#historyTableBody button[data-action="view"]').first();
    await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length === 2);
    await app.invoke('delete_invoice', { id: Number(await viewFirst.getAttribute('data-id')) });
    await viewFirst.click();
    await waitForToast(page, 'Failed to load invoice: Query returned no rows');
    assert.ok(await page.locator('#invoiceViewOverlay').isHidden());
  });
});

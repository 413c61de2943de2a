// Lists that grow with the shop, on a catalogue of a few thousand products
// and a few hundred invoices made through the back end: only the rows in view
// are in the page, yet every row can be reached by scrolling, searching and
// the keyboard, and its buttons work.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp, until } from './harness.mjs';
import { openView, pageErrors, product, vendor } from './fixtures/catalogue.mjs';

const PRODUCTS = 3000;
const INVOICES = 400;
const name = (i) => `Bulk ${String(i).padStart(4, '0')}`;

const rowCount = (page, bodyId) => page.locator(`#${bodyId} tr`).count();
const firstCell = (page, bodyId) => page.locator(`#${bodyId} tr td:first-child`).first().textContent();

async function scrollToEnd(page, scrollerId) {
  await page.locator(`#${scrollerId}`).evaluate((el) => { el.scrollTop = el.scrollHeight; });
}

describe('long lists', () => {
  let app;
  let ids;
  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    await app.invoke('bulk_import_products', {
      products: Array.from({ length: PRODUCTS }, (_, i) => product(name(i + 1), { stock_qty: i % 50 })),
    });
    ids = Object.fromEntries((await app.invoke('get_all_products')).map((p) => [p.name, p.id]));
    const vendorId = await app.invoke('add_vendor', { vendor: vendor('Big Supplier', { company: 'Big Co' }) });
    await app.invoke('set_vendor_products', { vendorId, productIds: Object.values(ids) });
    for (let i = 1; i <= INVOICES; i++) {
      await app.invoke('save_invoice', {
        invoice: {
          invoice_number: `INV-${String(i).padStart(5, '0')}`, date: '2024-03-05', from_name: 'Shop', from_address: '',
          from_contact: '', to_name: i === 1 ? 'Far Customer' : `Customer ${i}`, to_address: '', to_contact: '',
          items: [{ product_id: null, description: 'Tea', unit: 'pcs', qty: 1, unit_price: i, purchase_price_at_sale: 0 }],
          tax_rate: 0, discount_raw: '', notes: '', subtotal: i, tax_amount: 0, discount_amount: 0, courier_cost: 0,
          grand_total: i,
        },
      });
    }
    await app.invoke('logout');
  });
  after(async () => { await app?.close(); });

  test('products: the last row is reached by scrolling and its buttons work, with the page kept small', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'products', 'productsTableBody');
      assert.equal(await firstCell(page, 'productsTableBody'), name(1));
      const drawn = await rowCount(page, 'productsTableBody');
      assert.ok(drawn < 120, `rows drawn at the top: ${drawn}`);
      const nodesAtTop = await page.evaluate(() => document.getElementsByTagName('*').length);

      // Scroll down in steps, as a wheel would: the page never grows.
      for (let step = 0; step < 5; step++) {
        await page.locator('#productsScroll').evaluate((el, s) => { el.scrollTop = (el.scrollHeight * s) / 5; }, step + 1);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        assert.ok(await rowCount(page, 'productsTableBody') < 120);
      }
      const last = page.locator('#productsTableBody tr', { hasText: name(PRODUCTS) });
      await scrollToEnd(page, 'productsScroll');
      await last.waitFor();
      const nodesAtEnd = await page.evaluate(() => document.getElementsByTagName('*').length);
      assert.ok(Math.abs(nodesAtEnd - nodesAtTop) < 400, `nodes ${nodesAtTop} -> ${nodesAtEnd}`);
      assert.ok(await last.isVisible());

      await last.locator('button[data-action="edit"]').click();
      assert.equal(await page.inputValue('#pmName'), name(PRODUCTS));
      await page.click('#productModalCancel');
      view.confirmAnswer = false;
      await last.locator('button[data-action="delete"]').click();
      await until(() => view.confirms.length === 1);
      await view.settle();
      assert.deepEqual(view.confirms, ['Delete this product?']);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test('products: a search finds a row far down and clearing it shows the top again', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'products', 'productsTableBody');
      await page.fill('#productSearchInput', 'bulk 2999');
      await page.waitForFunction(() => document.querySelectorAll('#productsTableBody tr').length === 1);
      assert.equal(await firstCell(page, 'productsTableBody'), name(2999));
      await page.click('#productsTableBody button[data-action="edit"]');
      assert.equal(await page.inputValue('#pmName'), name(2999));
      await page.click('#productModalCancel');

      await page.fill('#productSearchInput', 'no such product');
      await page.waitForFunction(() => document.querySelector('#productsTableBody .empty-msg') !== null);
      await page.fill('#productSearchInput', '');
      await page.waitForFunction(() => document.querySelectorAll('#productsTableBody tr').length > 1);
      assert.equal(await firstCell(page, 'productsTableBody'), name(1));
      assert.ok(await rowCount(page, 'productsTableBody') < 120);
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test('products: tabbing through the row buttons walks on past the rows first drawn', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'products', 'productsTableBody');
      await page.focus('#productsTableBody button[data-action="edit"]');
      // Two buttons a row: 160 presses reach the edit button of row 81. The
      // list draws the rows that scroll in on a frame after the press, as it
      // would for a person: each press waits for the frame after that one.
      const nextFrame = () => page.evaluate(() => new Promise((resolve) => {
        requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
      }));
      for (let i = 0; i < 160; i++) {
        await page.keyboard.press('Tab');
        await nextFrame();
      }
      const focused = await page.evaluate(() => ({ action: document.activeElement.dataset.action, id: document.activeElement.dataset.id }));
      assert.deepEqual(focused, { action: 'edit', id: String(ids[name(81)]) });
      assert.ok(await page.locator(`#productsTableBody button[data-id="${ids[name(81)]}"][data-action="edit"]`).isVisible());
      await page.keyboard.press('Enter');
      assert.equal(await page.inputValue('#pmName'), name(81));
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test("a vendor's product list: the last of its products is reached by scrolling", async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'vendors', 'vendorsTableBody');
      await page.click(`#vendorsTableBody button[data-action="products"]`);
      await page.locator('#vendorProductsModalOverlay').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#vendorProductsModalTitle'), 'Products — Big Co');
      assert.equal(await firstCell(page, 'vendorProductsModalBody'), name(1));
      assert.ok(await rowCount(page, 'vendorProductsModalBody') < 120);
      await scrollToEnd(page, 'vendorProductsScroll');
      await page.locator('#vendorProductsModalBody tr', { hasText: name(PRODUCTS) }).waitFor();
      assert.ok(await rowCount(page, 'vendorProductsModalBody') < 120);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test('history: the oldest invoice is reached by scrolling and by search, and its View works', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'history', 'historyTableBody');
      assert.equal(await firstCell(page, 'historyTableBody'), `INV-${String(INVOICES).padStart(5, '0')}`);
      assert.ok(await rowCount(page, 'historyTableBody') < 120);
      await scrollToEnd(page, 'historyScroll');
      const oldest = page.locator('#historyTableBody tr', { hasText: 'Far Customer' });
      await oldest.waitFor();
      await oldest.locator('button[data-action="view"]').click();
      await page.locator('#invoiceViewOverlay').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#invoiceViewContent h2'), 'INV-00001');
      await page.click('#invoiceViewClose');

      await page.fill('#historySearchInput', 'far cust');
      await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length === 1);
      await page.fill('#historySearchInput', '');
      await page.waitForFunction(() => document.querySelectorAll('#historyTableBody tr').length > 1);
      assert.ok(await rowCount(page, 'historyTableBody') < 120);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });
});

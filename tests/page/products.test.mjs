// The products screen against the real back end: stock and expiry marks, the
// name search, and adding, editing and deleting through the dialog.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp } from './harness.mjs';
import { holdNextCall, openView, pageErrors, product, until, utcDate, vendor, waitForToast } from './fixtures/catalogue.mjs';

// Cells of the products table by product name: stock cell, its badge, expiry cell.
const tableRows = (page) => page.locator('#productsTableBody tr').evaluateAll((rows) =>
  Object.fromEntries(rows.map((tr) => {
    const badge = tr.cells[4].querySelector('span');
    const expiryBadge = tr.cells[7].querySelector('span');
    return [tr.cells[0].textContent, {
      stock: tr.cells[4].textContent,
      badge: badge ? `${badge.className}:${badge.textContent}` : '',
      expiry: tr.cells[7].textContent,
      expiryBadge: expiryBadge ? expiryBadge.className : '',
      vendor: tr.cells[6].textContent,
      category: tr.cells[5].textContent,
    }];
  })));

async function saveShopLevel(app, fields) {
  const settings = await app.invoke('get_shop_settings');
  await app.invoke('save_shop_settings', { settings: { ...settings, ...fields } });
}

describe('products screen', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
  });
  after(async () => { await app?.close(); });

  test('stock badges follow the own or the shop level, expiry marks the next 30 UTC days', async () => {
    await app.login();
    const cases = [
      // name, fields, badge with the shop level 5 on, badge with the shop level off
      ['Empty', { stock_qty: 0, low_stock_alert: 5 }, 'badge-expiry:Out of Stock', 'badge-expiry:Out of Stock'],
      ['Own level', { stock_qty: 2, low_stock_alert: 5 }, 'badge-low:Low', 'badge-low:Low'],
      ['Shop level', { stock_qty: 4, low_stock_alert: 2 }, 'badge-low:Low', ''],
      ['Half unit', { stock_qty: 0.5, low_stock_alert: 0 }, 'badge-low:Low', ''],
      ['Plenty', { stock_qty: 6, low_stock_alert: 5 }, '', ''],
    ];
    for (const [name, fields] of cases) await app.invoke('add_product', { product: product(name, fields) });
    await app.invoke('add_product', { product: product('Expires in 30', { expiry_date: utcDate(30) }) });
    await app.invoke('add_product', { product: product('Expires in 31', { expiry_date: utcDate(31) }) });
    await app.invoke('add_product', { product: product('Expires today', { expiry_date: utcDate(0) }) });
    await app.invoke('add_product', { product: product('Expired', { expiry_date: utcDate(-1) }) });
    await saveShopLevel(app, { low_stock_ui_enabled: 1, low_stock_ui_threshold: 5 });
    await app.invoke('logout');

    for (const [level, column] of [['on', 2], ['off', 3]]) {
      if (level === 'off') await saveShopLevel(app, { low_stock_ui_enabled: 0 });
      const view = await app.openPage();
      try {
        await openView(view, 'products', 'productsTableBody');
        const rows = await tableRows(view.page);
        for (const c of cases) assert.equal(rows[c[0]].badge, c[column], `${c[0]} with the shop level ${level}`);
        assert.equal(rows['Half unit'].stock, level === 'on' ? '0.5 Low' : '0.5');

        assert.deepEqual(
          [rows['Expires today'], rows['Expires in 30'], rows['Expires in 31'], rows.Plenty].map((r) => [r.expiry, r.expiryBadge]),
          [[utcDate(0), 'badge-expiry'], [utcDate(30), 'badge-expiry'], [utcDate(31), ''], ['—', '']]);
        assert.equal(rows.Expired, undefined, 'expired products are not listed');
        assert.equal(rows.Plenty.vendor, '—');
        assert.equal(rows.Plenty.category, '—');
        if (level === 'on') await view.screenshot('products-light');
        assert.deepEqual(pageErrors(view), []);
      } finally {
        await view.close();
      }
    }
  });

  test('the search filters by name in any case; no match shows the empty row', async () => {
    await app.login();
    await app.invoke('add_product', { product: product('paracetamol') });
    await app.invoke('add_product', { product: product('Para Syrup') });
    await app.invoke('logout');
    const view = await app.openPage();
    try {
      await openView(view, 'products', 'productsTableBody');
      const names = () => view.page.locator('#productsTableBody tr td:first-child').allTextContents();
      const all = await names();
      await view.page.fill('#productSearchInput', 'PARA');
      assert.deepEqual(await names(), ['Para Syrup', 'paracetamol']);
      await view.page.fill('#productSearchInput', '   ');
      assert.deepEqual(await names(), all);
      await view.page.fill('#productSearchInput', 'zzz');
      assert.deepEqual(await names(), ['No products yet. Add one with "New Product" or import from Excel.']);
    } finally {
      await view.close();
    }
  });

  test('adds, edits and deletes a product through the dialog', async () => {
    await app.login();
    const acme = await app.invoke('add_vendor', { vendor: vendor('Front Desk', { company: 'Acme Ltd' }) });
    await app.invoke('add_vendor', { vendor: vendor('Solo', { company: '   ' }) });
    await app.invoke('logout');
    const byName = async (name) => (await app.invoke('get_all_products')).find((p) => p.name === name);

    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'products', 'productsTableBody');

      // An empty name sends nothing.
      await page.click('#openAddProductBtn');
      await page.click('#productModalSave');
      await waitForToast(page, 'Please enter a product name', { error: true });
      assert.equal(await page.locator('#productModalOverlay').isVisible(), true);

      assert.deepEqual(await page.locator('#pmVendor option').allTextContents(),
        ['— None —', 'Acme Ltd (Front Desk)', 'Solo']);
      await page.fill('#pmName', '  Napa 500mg  ');
      await page.fill('#pmUnit', ' ');
      await page.fill('#pmSalePrice', '12.5');
      await page.fill('#pmStockQty', '40');
      await page.fill('#pmLowStock', '');
      await page.selectOption('#pmVendor', String(acme));
      await view.screenshot('product-dialog-light');
      await page.click('#productModalSave');
      await waitForToast(page, 'New product added');
      await page.locator('#productModalOverlay').waitFor({ state: 'hidden' });
      await page.locator('#productsTableBody tr', { hasText: 'Napa 500mg' }).waitFor();

      await app.login();
      const added = await byName('Napa 500mg');
      assert.deepEqual(
        [added.unit, added.purchase_price, added.sale_price, added.stock_qty, added.low_stock_alert, added.category, added.expiry_date, added.vendor_id, added.vendor_company],
        ['pcs', 0, 12.5, 40, 0, null, null, acme, 'Acme Ltd']);

      // Edit: the dialog opens on the stored values; a cleared vendor is sent as null.
      await page.click(`#productsTableBody button[data-action="edit"][data-id="${added.id}"]`);
      assert.equal(await page.locator('#productModalTitle').textContent(), 'Edit Product');
      assert.equal(await page.inputValue('#pmVendor'), String(acme));
      await page.fill('#pmCategory', 'Medicine');
      await page.fill('#pmExpiry', utcDate(90));
      await page.selectOption('#pmVendor', '');
      await page.click('#productModalSave');
      await waitForToast(page, 'Product updated');
      await page.locator('#productsTableBody tr', { hasText: 'Medicine' }).waitFor();
      const edited = await byName('Napa 500mg');
      assert.deepEqual([edited.id, edited.category, edited.expiry_date, edited.vendor_id, edited.sale_price],
        [added.id, 'Medicine', utcDate(90), null, 12.5]);

      // Delete: declining keeps the product, agreeing removes it.
      const deleteBtn = `#productsTableBody button[data-action="delete"][data-id="${added.id}"]`;
      view.confirmAnswer = false;
      await page.click(deleteBtn);
      await until(() => view.confirms.length === 1);
      assert.deepEqual(view.confirms, ['Delete this product?']);
      assert.ok(await byName('Napa 500mg'));
      view.confirmAnswer = true;
      await page.click(deleteBtn);
      await waitForToast(page, 'Product deleted');
      await page.locator(deleteBtn).waitFor({ state: 'detached' });
      assert.equal(await byName('Napa 500mg'), undefined);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await app.invoke('logout');
      await view.close();
    }
  });

  test('a product opened for editing before the vendors arrive keeps its vendor on save', async () => {
    await app.login();
    const vendorId = await app.invoke('add_vendor', { vendor: vendor('Late Rep', { company: 'Late Ltd' }) });
    const productId = await app.invoke('add_product', { product: product('Late Vendor Product', { vendor_id: vendorId }) });
    await app.invoke('logout');

    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login();
      // Hold the screen's first vendor list until the dialog is open.
      const release = await holdNextCall(page, 'get_vendors');
      await page.click('.navbtn[data-view="products"]');
      const editBtn = page.locator(`#productsTableBody button[data-action="edit"][data-id="${productId}"]`);
      await editBtn.click();
      assert.equal(await page.inputValue('#pmVendor'), '', 'its vendor is not offered yet');
      release();
      await page.waitForFunction((id) => document.getElementById('pmVendor').value === String(id), vendorId);
      await page.click('#productModalSave');
      await waitForToast(page, 'Product updated');
      await app.login();
      const stored = (await app.invoke('get_all_products')).find((p) => p.id === productId);
      assert.equal(stored.vendor_id, vendorId);
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await app.invoke('logout');
      await view.close();
    }
  });
});

// The vendors screen against the real back end: figures and labels, the
// product picker and saving links, retries after a failed step, and hostile
// texts shown as text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { answerOf, startApp } from './harness.mjs';
import { failNextCall, openView, pageErrors, product, utcDate, vendor, waitForToast } from './fixtures/catalogue.mjs';

const vendorRows = (page) => page.locator('#vendorsTableBody tr').evaluateAll((rows) =>
  Object.fromEntries(rows.map((tr) => [tr.cells[0].textContent, {
    company: tr.cells[1].textContent,
    minimum: tr.cells[5].textContent,
    products: tr.cells[6].textContent,
    productsButton: tr.cells[6].querySelector('button') !== null,
  }])));

const linkedNames = async (app, vendorId) =>
  (await app.invoke('get_vendor_products', { vendorId })).map((p) => p.name);

const chipLabels = (page) => page.locator('#vmProductChips .chip-label').allTextContents();

describe('vendors screen', () => {
  let app;
  const ids = {};

  // The page and these calls share the back end's one session: log in once
  // and never log out while a page is open.
  const addProduct = (name, fields) => app.invoke('add_product', { product: product(name, fields) });
  const addVendor = (name, fields) => app.invoke('add_vendor', { vendor: vendor(name, fields) });
  const vendorByName = async (name) => (await app.invoke('get_vendors')).filter((v) => v.name === name);

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    ids.one = await addVendor('One', { company: 'Solo Supply' });
    ids.three = await addVendor('Three', { company: 'Big "Co"', min_purchase_amount: 50, phone: '01711', email: 'big@example.com' });
    ids.zero = await addVendor('Zero');
    const link = async (vendorId, names) => {
      const productIds = [];
      for (const name of names) productIds.push(await addProduct(name));
      await app.invoke('set_vendor_products', { vendorId, productIds });
    };
    await link(ids.one, ['Omeprazole']);
    await link(ids.three, ['Amoxicillin', 'Cetirizine', 'Bandage']);
  });
  after(async () => { await app?.close(); });

  test('labels, counts, figures and one vendor\'s product list', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'vendors', 'vendorsTableBody');
      await page.waitForFunction(() => document.getElementById('statTotalVendors').textContent === '3');
      assert.deepEqual(await vendorRows(page), {
        One: { company: 'Solo Supply', minimum: '—', products: '1 Product', productsButton: true },
        Three: { company: 'Big "Co"', minimum: '50 units', products: '3 Products', productsButton: true },
        Zero: { company: '—', minimum: '—', products: '0 Products', productsButton: false },
      });
      const figures = await page.evaluate(() => ['statTotalVendors', 'statLargestSupplier', 'statLargestSupplierCount',
        'statSingleProductVendors', 'statMultiProductVendors'].map((id) => document.getElementById(id).textContent));
      assert.deepEqual(figures, ['3', 'Big "Co"', '3 Products', '1', '1']);
      await view.screenshot('vendors-light');

      await page.click(`#vendorsTableBody button[data-action="products"][data-id="${ids.three}"]`);
      await page.locator('#vendorProductsModalOverlay').waitFor();
      assert.equal(await page.locator('#vendorProductsModalTitle').textContent(), 'Products — Big "Co"');
      assert.deepEqual(await page.locator('#vendorProductsModalBody td:first-child').allTextContents(),
        ['Amoxicillin', 'Bandage', 'Cetirizine']);
      await view.screenshot('vendor-products-light');
      await page.click('#vendorProductsModalClose');
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('a new vendor takes picked products; a retry after a failed link step adds no second vendor', async () => {
    await addProduct('Pick Alpha');
    const movedId = await addProduct('Pick Beta');
    await app.invoke('set_vendor_products', { vendorId: ids.zero, productIds: [movedId] });
    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'vendors', 'vendorsTableBody');
      const pickable = answerOf(page, 'get_all_products');
      await page.click('#openAddVendorBtn');
      await page.fill('#vmName', '  Newcomer  ');
      await page.fill('#vmMinPurchase', '');

      const suggestions = () => page.locator('#vmProductSuggestBox:not(.hidden) .s-name').allTextContents();
      // The picker's products arrive after the dialog opens.
      await pickable;
      await page.locator('#vmProductSearch').pressSequentially('PICK');
      await page.waitForFunction(() => document.querySelectorAll('#vmProductSuggestBox .suggest-item').length === 2);
      assert.deepEqual(await suggestions(), ['Pick Alpha', 'Pick Beta']);
      await page.locator('#vmProductSuggestBox .suggest-item', { hasText: 'Pick Beta' }).click();
      assert.deepEqual(await chipLabels(page), ['Pick Beta']);
      assert.equal(await page.inputValue('#vmProductSearch'), '');
      await page.locator('#vmProductSearch').pressSequentially('pick');
      assert.deepEqual(await suggestions(), ['Pick Alpha'], 'a chosen product is not offered again');
      await page.locator('#vmProductSuggestBox .suggest-item').first().click();
      assert.deepEqual(await chipLabels(page), ['Pick Beta', 'Pick Alpha']);
      await page.locator('#vmProductSearch').fill('   ');
      assert.deepEqual(await suggestions(), []);
      await view.screenshot('vendor-dialog-light');

      await failNextCall(page, 'set_vendor_products', 'disk I/O error');
      await page.click('#vendorModalSave');
      await waitForToast(page, 'Failed to save: disk I/O error', { error: true });
      assert.equal(await page.locator('#vendorModalOverlay').isVisible(), true);
      assert.equal((await vendorByName('Newcomer')).length, 1, 'the vendor itself was stored');

      await page.click('#vendorModalSave');
      await page.locator('#vendorModalOverlay').waitFor({ state: 'hidden' });
      const stored = await vendorByName('Newcomer');
      assert.equal(stored.length, 1, 'the retry updated the stored vendor');
      assert.deepEqual([stored[0].company, stored[0].phone, stored[0].min_purchase_amount], ['', null, 0]);
      assert.deepEqual(await linkedNames(app, stored[0].id), ['Pick Alpha', 'Pick Beta']);
      assert.deepEqual(await linkedNames(app, ids.zero), [], 'a picked product moves from its old vendor');
      await page.locator('#vendorsTableBody tr', { hasText: 'Newcomer' }).waitFor();
    } finally {
      await view.close();
    }
  });

  test('editing keeps the loaded links; when they failed to load, saving leaves them alone', async () => {
    const vendorId = await addVendor('Edit Me', { company: 'Editable' });
    const keep = await addProduct('Keep');
    const drop = await addProduct('Drop');
    const expired = await addProduct('Old stock', { expiry_date: utcDate(-3) });
    await app.invoke('set_vendor_products', { vendorId, productIds: [keep, drop, expired] });
    const view = await app.openPage();
    const { page } = view;
    const editBtn = `#vendorsTableBody button[data-action="edit"][data-id="${vendorId}"]`;
    try {
      await openView(view, 'vendors', 'vendorsTableBody');
      await page.click(editBtn);
      await page.waitForFunction(() => document.querySelectorAll('#vmProductChips .chip').length === 3);
      // The expired product is not among the picker's products: its chip reads "#" and the id.
      assert.deepEqual(await chipLabels(page), ['Drop', 'Keep', `#${expired}`]);
      await page.click(`#vmProductChips .chip-remove[data-id="${drop}"]`);
      await page.click('#vendorModalSave');
      await waitForToast(page, 'Vendor updated');
      await page.locator('#vendorModalOverlay').waitFor({ state: 'hidden' });
      assert.deepEqual(await linkedNames(app, vendorId), ['Keep', 'Old stock']);

      await failNextCall(page, 'get_vendor_products', 'database is locked');
      await page.click(editBtn);
      await waitForToast(page, "Failed to load this vendor's products: database is locked", { error: true });
      assert.deepEqual(await chipLabels(page), []);
      await page.fill('#vmPhone', '01999');
      await page.click('#vendorModalSave');
      await waitForToast(page, 'Vendor updated');
      await page.locator('#vendorModalOverlay').waitFor({ state: 'hidden' });
      assert.equal((await vendorByName('Edit Me'))[0].phone, '01999');
      assert.deepEqual(await linkedNames(app, vendorId), ['Keep', 'Old stock'], 'links untouched');
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });

  test('a company and a product name full of quotes, backslashes and mark-up show as text and run nothing', async () => {
    const company = `Evil "Co" \\ 'n' <img src=x onerror="window.__pwned=1"></td><b>bold</b>`;
    const name = `<script>window.__pwned=2</script> "Q" \\' \\" <i>x</i>`;
    const vendorId = await addVendor(`Mal'ory "M"`, { company });
    const productId = await addProduct(name);
    await app.invoke('set_vendor_products', { vendorId, productIds: [productId] });

    const view = await app.openPage();
    const { page } = view;
    try {
      await openView(view, 'vendors', 'vendorsTableBody');
      const row = page.locator('#vendorsTableBody tr', { hasText: 'Evil' });
      assert.equal(await row.locator('td').nth(1).textContent(), company);
      await row.locator('button[data-action="products"]').click();
      await page.locator('#vendorProductsModalOverlay').waitFor();
      assert.equal(await page.locator('#vendorProductsModalTitle').textContent(), `Products — ${company}`);
      assert.equal(await page.locator('#vendorProductsModalBody td').first().textContent(), name);
      await page.click('#vendorProductsModalClose');

      await row.locator('button[data-action="edit"]').click();
      await page.waitForFunction(() => document.querySelectorAll('#vmProductChips .chip').length === 1);
      assert.deepEqual(await chipLabels(page), [name]);
      await page.click('#vendorModalCancel');

      await page.click('.navbtn[data-view="products"]');
      const productRow = page.locator('#productsTableBody tr', { hasText: '"Q"' });
      await productRow.waitFor();
      assert.equal(await productRow.locator('td').first().textContent(), name);
      assert.equal(await productRow.locator('td').nth(6).textContent(), company);
      await productRow.locator('button[data-action="edit"]').click();
      assert.equal(await page.locator('#pmVendor option:checked').textContent(), `${company} (Mal'ory "M")`);
      await page.click('#productModalCancel');

      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.locator('#view-vendors img, #view-products img, #vendorProductsModalOverlay img').count(), 0);

      // Deleting the vendor leaves its product without a visible vendor.
      await page.click('.navbtn[data-view="vendors"]');
      await page.click(`#vendorsTableBody button[data-action="delete"][data-id="${vendorId}"]`);
      await waitForToast(page, 'Vendor deleted');
      await row.waitFor({ state: 'detached' });
      assert.deepEqual(view.confirms, ['Delete this vendor?']);
      await page.click('.navbtn[data-view="products"]');
      await page.waitForFunction(() => [...document.querySelectorAll('#productsTableBody tr')]
        .some((tr) => tr.cells[0].textContent.includes('"Q"') && tr.cells[6].textContent === '—'));
      assert.deepEqual(pageErrors(view), []);
    } finally {
      await view.close();
    }
  });
});

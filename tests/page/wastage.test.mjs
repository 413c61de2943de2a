// The expired & wastage screen against the real back end: the expired list,
// recording a write-off or a pending return with the quantity checks,
// resolving a return each of the three ways, deleting, the totals, and
// hostile names shown as text.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { answerOf, setTheme, startApp, until } from './harness.mjs';
import { failNextCall, pageErrors, product, utcDate, waitForToast } from './fixtures/catalogue.mjs';

const HOSTILE_NAMES = [`O'Brien "Best" <Tea>`, `x'),alert(1),('`];

const SUMMARY_IDS = ['wasteTotalLoss', 'wastePending', 'wasteCredit', 'wasteThisMonth'];

const waitForSummary = (page, figures) => page.waitForFunction(([ids, expected]) =>
  ids.map((id) => document.getElementById(id).textContent).join('|') === expected.join('|'), [SUMMARY_IDS, figures]);

const rowsOf = (page, bodyId) => page.locator(`#${bodyId} tr`).evaluateAll((rows) =>
  rows.map((tr) => [...tr.cells].map((td) => td.textContent)));

// Shows the wastage view and waits until its three parts have answered.
async function openWastage(view) {
  const { page } = view;
  const answers = ['get_expired_products', 'get_wastage_list', 'get_wastage_summary'].map((cmd) => answerOf(page, cmd));
  await page.click('.navbtn[data-view="wastage"]');
  await Promise.all(answers);
}

// Runs a change, waits for its toast and for the screen's reload after it.
async function afterChange(page, action, toast) {
  const reloads = ['get_expired_products', 'get_wastage_list', 'get_wastage_summary'].map((cmd) => answerOf(page, cmd));
  await action();
  await waitForToast(page, toast);
  await Promise.all(reloads);
}

// An expired product's stock: the expired list holds it while the stock is above 0.
const stockOf = async (app, id) => (await app.invoke('get_expired_products')).find((p) => p.id === id)?.stock_qty ?? 0;

describe('expired and wastage screen', () => {
  let app;
  let view;
  let page;
  const addProduct = (name, fields) => app.invoke('add_product', { product: product(name, fields) });
  const expired = (name, fields = {}) => addProduct(name, { expiry_date: utcDate(-3), ...fields });

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    view = await app.openPage();
    page = view.page;
    await view.login();
  });
  after(async () => {
    await view?.close();
    await app?.close();
  });

  test('an empty screen, then the expired products with stock, oldest expiry first', async () => {
    await openWastage(view);
    assert.deepEqual(await rowsOf(page, 'expiredProductsBody'), [['✅ No expired products with remaining stock.']]);
    assert.deepEqual(await rowsOf(page, 'wastageLogBody'), [['No wastage entries yet.']]);
    await waitForSummary(page, ['TK 0.00', 'TK 0.00', 'TK 0.00', 'TK 0.00']);
    await view.screenshot('wastage-empty-light');
    await setTheme(page, 'dark');
    await view.screenshot('wastage-empty-dark');
    await setTheme(page, 'light');

    await expired('Cough Syrup', { stock_qty: 4, purchase_price: 80, category: 'Medicine', unit: 'bottle', expiry_date: utcDate(-10) });
    await expired('Sold Out', { stock_qty: 0 });
    await addProduct('Fresh Milk', { expiry_date: utcDate(5) });
    await openWastage(view);
    assert.deepEqual(await rowsOf(page, 'expiredProductsBody'), [
      ['Cough SyrupMedicine', 'bottle', '4', 'TK 80.00', 'TK 320.00', utcDate(-10), '⚠️ Record'],
    ]);
    assert.deepEqual(pageErrors(view), []);
  });

  test('quantity checks: what is refused and with which message', async () => {
    const id = await expired('Eye Drops', { stock_qty: 5, purchase_price: 20 });
    await openWastage(view);
    await page.click(`#expiredProductsBody button[data-id="${id}"]`);
    assert.equal(await page.locator('#wastageModalTitle').textContent(), 'Record: Eye Drops');
    assert.equal(await page.locator('#wmProductInfo').textContent(), 'Stock: 5 | Purchase Price: TK 20.00 each');
    assert.deepEqual([await page.inputValue('#wmQty'), await page.inputValue('#wmStatus')], ['5', 'write_off']);
    await view.screenshot('wastage-record-dialog-light');

    const refused = [
      ['0', 'Please enter a valid quantity'],
      ['-1', 'Please enter a valid quantity'],
      ['', 'Please enter a valid quantity'],
      ['5.5', 'Cannot exceed available stock (5)'],
      ['6', 'Cannot exceed available stock (5)'],
    ];
    for (const [qty, message] of refused) {
      await page.fill('#wmQty', qty);
      await page.click('#wastageModalSave');
      await waitForToast(page, message, { error: true });
      assert.equal(await page.locator('#wastageModalOverlay').isVisible(), true, qty);
    }
    assert.deepEqual(await app.invoke('get_wastage_list'), [], 'nothing stored');

    // A fraction within the stock is taken; the rest stays listed, the invoice
    // editor's products are fetched again.
    await page.fill('#wmQty', '2.5');
    const products = answerOf(page, 'get_products');
    await afterChange(page, () => page.dblclick('#wastageModalSave'), 'Wastage recorded ✅');
    await products;
    assert.equal(await page.locator('#wastageModalOverlay').isHidden(), true);
    assert.equal(await stockOf(app, id), 2.5);
    const entries = await app.invoke('get_wastage_list');
    assert.equal(entries.length, 1, 'one entry for a double click');
    assert.deepEqual(
      [entries[0].product_name, entries[0].qty, entries[0].total_loss, entries[0].status, entries[0].notes, entries[0].supplier_name],
      ['Eye Drops', 2.5, 50, 'write_off', null, null]);
    const row = page.locator('#expiredProductsBody tr', { hasText: 'Eye Drops' });
    assert.equal(await row.locator('td').nth(2).textContent(), '2.5');
    await waitForSummary(page, ['TK 50.00', 'TK 0.00', 'TK 0.00', 'TK 50.00']);
    assert.deepEqual(await rowsOf(page, 'wastageLogBody'),
      [['Eye Drops', '2.5', '❌ Write-off', 'TK 50.00', '—', utcDate(0), '🗑️']]);

    // A failed save keeps the dialog open with what was typed.
    await page.click(`#expiredProductsBody button[data-id="${id}"]`);
    await page.fill('#wmQty', '1');
    await failNextCall(page, 'add_wastage', 'FOREIGN KEY constraint failed');
    await page.click('#wastageModalSave');
    await waitForToast(page, 'Failed to record wastage: FOREIGN KEY constraint failed', { error: true });
    assert.equal(await page.inputValue('#wmQty'), '1');
    await page.click('#wastageModalCancel');
    assert.deepEqual(pageErrors(view), []);
  });

  test('recording the whole stock as a write-off or a pending return takes the product off the list', async () => {
    const cases = [
      { name: 'Whole Write-off', status: 'write_off', supplier: '', pending: 'TK 0.00', loss: 'TK 30.00' },
      { name: 'Whole Return', status: 'pending_return', supplier: 'ACI Ltd.', pending: 'TK 60.00', loss: '—' },
    ];
    for (const c of cases) {
      const id = await expired(c.name, { stock_qty: 3, purchase_price: c.status === 'write_off' ? 10 : 20 });
      await openWastage(view);
      const before = await page.locator('#wasteTotalLoss').textContent();
      await page.click(`#expiredProductsBody button[data-id="${id}"]`);
      await page.selectOption('#wmStatus', c.status);
      await page.fill('#wmSupplier', c.supplier);
      await page.fill('#wmNotes', 'shelf check');
      await afterChange(page, () => page.click('#wastageModalSave'), 'Wastage recorded ✅');
      assert.equal(await stockOf(app, id), 0, c.name);
      assert.equal(await page.locator('#expiredProductsBody tr', { hasText: c.name }).count(), 0, c.name);
      const log = page.locator('#wastageLogBody tr', { hasText: c.name });
      assert.equal(await log.locator('td').nth(3).textContent(), c.loss, c.name);
      assert.equal(await log.locator('td').nth(4).textContent(), c.supplier || '—', c.name);
      assert.equal(await page.locator('#wastePending').textContent(), c.pending, c.name);
      if (c.status === 'pending_return') {
        assert.deepEqual(await log.locator('button').allTextContents(), ['✏️ Resolve']);
        assert.equal(await page.locator('#wasteTotalLoss').textContent(), before, 'a return is no loss yet');
      }
    }
    assert.deepEqual(pageErrors(view), []);
  });

  test('a pending return is resolved each of the three ways', async () => {
    // Each return: 4 units at 25 each (a value of 100).
    const cases = [
      { name: 'Ret Replaced', status: 'replaced', credit: '15', replacement: '3', label: '✅ Replaced', loss: '—',
        stored: { total_loss: 0, credit_amount: 15 }, stockAfter: 3 },
      { name: 'Ret Credit', status: 'credit_note', credit: '130', replacement: '0', label: '📋 Credit Note', loss: 'TK -30.00',
        stored: { total_loss: -30, credit_amount: 130 }, stockAfter: 0 },
      { name: 'Ret Write-off', status: 'write_off', credit: '0', replacement: '0', label: '❌ Write-off', loss: 'TK 100.00',
        stored: { total_loss: 100, credit_amount: 0 }, stockAfter: 0 },
    ];
    for (const c of cases) {
      c.productId = await expired(c.name, { stock_qty: 4, purchase_price: 25 });
      await app.invoke('add_wastage', { entry: {
        id: null, product_id: c.productId, product_name: c.name, qty: 4, purchase_price_each: 25, total_loss: 100,
        status: 'pending_return', notes: null, supplier_name: 'Supplier A', credit_amount: 0, resolved_at: null,
        created_at: null } });
    }
    await openWastage(view);
    for (const c of cases) {
      const entry = (await app.invoke('get_wastage_list')).find((e) => e.product_name === c.name);
      await page.click(`#wastageLogBody button[data-action="resolve"][data-id="${entry.id}"]`);
      assert.equal(await page.locator('#resolveProductInfo').textContent(), `Product: ${c.name}`);
      assert.deepEqual(
        [await page.inputValue('#resolveStatus'), await page.locator('#resolveReplacedDiv').isVisible(),
          await page.locator('#resolveCreditDiv').isVisible()],
        ['replaced', true, false]);
      // A credit typed while the credit note is chosen is still sent after
      // switching back to another resolution.
      await page.selectOption('#resolveStatus', 'credit_note');
      await page.fill('#resolveCreditAmount', c.credit);
      await page.selectOption('#resolveStatus', 'replaced');
      await page.fill('#resolveReplacedQty', c.replacement);
      await page.selectOption('#resolveStatus', c.status);
      assert.deepEqual(
        [await page.locator('#resolveReplacedDiv').isVisible(), await page.locator('#resolveCreditDiv').isVisible()],
        [c.status === 'replaced', c.status === 'credit_note'], c.name);
      if (c.status === 'credit_note') await view.screenshot('wastage-resolve-dialog-light');
      const products = answerOf(page, 'get_products');
      await afterChange(page, () => page.dblclick('#resolveModalSave'), 'Wastage resolved ✅');
      await products;
      const stored = (await app.invoke('get_wastage_list')).find((e) => e.id === entry.id);
      assert.deepEqual({ status: stored.status, total_loss: stored.total_loss, credit_amount: stored.credit_amount },
        { status: c.status, ...c.stored }, c.name);
      assert.equal(await stockOf(app, c.productId), c.stockAfter, c.name);
      const row = page.locator(`#wastageLogBody tr:has(button[data-id="${entry.id}"])`);
      assert.deepEqual([await row.locator('td').nth(2).textContent(), await row.locator('td').nth(3).textContent(),
        await row.locator('button').textContent()], [c.label, c.loss, '🗑️'], c.name);
    }
    // The replaced product is back on the expired list with its new stock.
    assert.equal(await page.locator('#expiredProductsBody tr', { hasText: 'Ret Replaced' }).locator('td').nth(2).textContent(), '3');
    const summary = await app.invoke('get_wastage_summary');
    assert.equal(await page.locator('#wasteCredit').textContent(), `TK ${summary.total_credit_balance.toFixed(2)}`);
    assert.equal(summary.total_credit_balance, 130);
    assert.deepEqual(pageErrors(view), []);
  });

  test('deleting an entry asks first and gives no stock back', async () => {
    const id = await expired('Delete Me', { stock_qty: 2, purchase_price: 5 });
    await app.invoke('add_wastage', { entry: {
      id: null, product_id: id, product_name: 'Delete Me', qty: 2, purchase_price_each: 5, total_loss: 10,
      status: 'write_off', notes: null, supplier_name: null, credit_amount: 0, resolved_at: null, created_at: null } });
    const entry = (await app.invoke('get_wastage_list')).find((e) => e.product_name === 'Delete Me');
    await openWastage(view);
    const button = `#wastageLogBody button[data-action="delete"][data-id="${entry.id}"]`;
    view.confirms.length = 0;
    view.confirmAnswer = false;
    await page.click(button);
    await until(() => view.confirms.length === 1);
    view.confirmAnswer = true;
    await afterChange(page, () => page.click(button), 'Wastage entry deleted');
    assert.deepEqual(view.confirms, Array(2).fill('Delete this wastage entry? This cannot be undone.'));
    assert.equal((await app.invoke('get_wastage_list')).some((e) => e.id === entry.id), false);
    assert.equal(await stockOf(app, id), 0);
    assert.deepEqual(pageErrors(view), []);
  });

  test('hostile product and supplier names show as written and run nothing', async () => {
    const alerts = [];
    page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.dismiss(); });
    for (const name of HOSTILE_NAMES) {
      const id = await expired(name, { stock_qty: 6, purchase_price: 12, category: name });
      await openWastage(view);
      const row = page.locator(`#expiredProductsBody tr:has(button[data-id="${id}"])`);
      assert.equal(await row.locator('td b').first().textContent(), name);
      assert.equal(await row.locator('td .muted').textContent(), name);
      await page.click(`#expiredProductsBody button[data-id="${id}"]`);
      assert.equal(await page.locator('#wastageModalTitle').textContent(), `Record: ${name}`);
      await page.fill('#wmQty', '2');
      await page.selectOption('#wmStatus', 'pending_return');
      await page.fill('#wmSupplier', name);
      await afterChange(page, () => page.click('#wastageModalSave'), 'Wastage recorded ✅');
      const entry = (await app.invoke('get_wastage_list')).find((e) => e.product_id === id);
      assert.deepEqual([entry.product_name, entry.supplier_name], [name, name]);
      const log = page.locator(`#wastageLogBody tr:has(button[data-id="${entry.id}"])`);
      assert.equal(await log.locator('td').nth(0).textContent(), name);
      assert.equal(await log.locator('td').nth(4).textContent(), name);
      await log.locator('button').click();
      assert.equal(await page.locator('#resolveProductInfo').textContent(), `Product: ${name}`);
      await page.click('#resolveModalCancel');
    }
    await view.screenshot('wastage-full-light');
    await setTheme(page, 'dark');
    await view.screenshot('wastage-full-dark');
    await page.setViewportSize({ width: 1000, height: 650 });
    await view.screenshot('wastage-full-dark-small');
    await page.click('#expiredProductsBody button[data-action="record"]');
    await view.screenshot('wastage-record-dialog-dark-small');
    await page.click('#wastageModalCancel');
    await setTheme(page, 'light');
    await view.screenshot('wastage-full-light-small');
    await page.setViewportSize({ width: 1280, height: 800 });
    assert.deepEqual(alerts, []);
    assert.deepEqual(pageErrors(view), []);
  });
});

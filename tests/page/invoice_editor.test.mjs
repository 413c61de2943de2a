// The invoice editor against the real back end: the figures it stores, the
// product suggestions with their keys, the stock warning, the back end's
// refusal and the Save button's guard against a double click.
import assert from 'node:assert/strict';
import { after, before, beforeEach, afterEach, describe, test } from 'node:test';
import { answerOf, startApp, until, waitForToast, utcDatesSince } from './harness.mjs';

// Dates the page stamps are checked against the UTC dates since the file began.
const started = new Date();

const product = (name, fields = {}) => ({
  name, unit: 'pcs', purchase_price: 1, sale_price: 2, stock_qty: 50, low_stock_alert: 5, ...fields,
});

// Byte order of names, as get_products answers: capitals first.
const PRODUCTS = [
  product('Black Tea', { sale_price: 12.5, purchase_price: 9.25, stock_qty: 3 }),
  product('Chai Tea'),
  product('Earl Grey Tea'),
  product('Green Tea', { unit: 'box', sale_price: 40, purchase_price: 31.5, stock_qty: 20 }),
  product('Herbal Tea'),
  product('Iced Tea'),
  product('Jasmine Tea'),
  product('Mint Tea'),
  product('Oolong Tea'),
  product('Sugar', { unit: 'kg', sale_price: 95, purchase_price: 80 }),
];

async function row(page, index) {
  const tr = page.locator('#itemsBody tr').nth(index);
  return {
    tr,
    desc: tr.locator('.item-desc'),
    unit: tr.locator('.item-unit'),
    qty: tr.locator('.item-qty'),
    price: tr.locator('.item-price'),
    amount: tr.locator('.item-amount'),
    entries: tr.locator('.suggest-item'),
    box: tr.locator('.suggest-box'),
  };
}

// The lines the page would store, as its save call sends them (lines with a
// description and a quantity). The call is answered with an error, so the
// form stays as it is.
async function items(page) {
  let sent;
  await page.route('**/invoke', async (route) => {
    const body = route.request().postDataJSON();
    if (body.cmd !== 'save_invoice') return route.continue();
    sent = body.args.invoice.items;
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'held by the test' }) });
  });
  try {
    await page.click('#saveBtn');
    await waitForToast(page, 'Failed to save invoice: held by the test');
  } finally {
    await page.unroute('**/invoke');
  }
  return sent;
}

// Types lines [description, qty, price] into the first rows, adding rows.
async function fillLines(page, lines) {
  for (let i = 0; i < lines.length; i++) {
    if (i > 0) await page.click('#addItemBtn');
    const r = await row(page, i);
    await r.desc.fill(lines[i][0]);
    await r.qty.fill(lines[i][1]);
    await r.price.fill(lines[i][2]);
  }
}

// The save calls the page sends from now on, as they are sent.
function saveCalls(page) {
  const saves = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke') && request.postDataJSON().cmd === 'save_invoice') saves.push(request);
  });
  return saves;
}

// The editor shows one empty line, as after a reset.
const waitForOneEmptyLine = (page) => page.waitForFunction(() => {
  const descs = document.querySelectorAll('#itemsBody .item-desc');
  return descs.length === 1 && descs[0].value === '';
});

describe('invoice editor', () => {
  let app;
  let view;
  let page;
  let productIds;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    productIds = {};
    for (const p of PRODUCTS) productIds[p.name] = await app.invoke('add_product', { product: p });
  });
  after(async () => { await app?.close(); });

  beforeEach(async () => {
    view = await app.openPage();
    page = view.page;
    const productsLoaded = answerOf(page, 'get_products');
    await view.login();
    await productsLoaded;
    await page.click('.navbtn[data-view="billing"]');
    await page.locator('#view-billing').waitFor({ state: 'visible' });
  });
  afterEach(async () => {
    assert.deepEqual(view.errors.filter((e) => !/Failed to load resource/.test(e)), []);
    await view.close();
  });

  test('stores subtotal, tax, percentage discount, courier and total exactly as computed, then starts afresh', async () => {
    // Chosen so that a differently ordered computation gives other doubles:
    // subtotal * rate / 100 would store 10.511635000000002 as the tax,
    // subtotal * (3.3 / 100) 4.751835000000001 as the discount, and adding
    // the last three terms first 150.0548 as the total.
    const lines = [['Tea sampler ', '3', '19.99'], ['Paper bag', '7', '0.1'], ['Honey jar', '2.5', '33.33']];
    await fillLines(page, lines);
    // A blank row is neither stored nor counted.
    await page.click('#addItemBtn');
    await (await row(page, 3)).desc.fill('');
    await (await row(page, 3)).price.fill('0');
    await page.fill('#toName', 'Rahim Uddin');
    await page.fill('#taxRate', '7.3');
    await page.fill('#discount', '3.3 %');
    await page.fill('#courierCost', '0.3');
    await page.fill('#invDate', '');

    assert.equal(await page.textContent('#subTotal'), 'TK 144.00');
    assert.equal(await page.textContent('#taxAmount'), 'TK 10.51');
    assert.equal(await page.textContent('#discountAmount'), 'TK 4.75');
    assert.equal(await page.textContent('#courierAmount'), 'TK 0.30');
    assert.equal(await page.textContent('#grandTotal'), 'TK 150.05');

    const number = await page.textContent('#invNumber');
    await page.click('#saveBtn');
    await waitForToast(page, 'Invoice saved and stock updated ✅');

    const [summary] = await app.invoke('get_invoices', { search: number });
    const stored = await app.invoke('get_invoice_by_id', { id: summary.id });
    assert.equal(stored.subtotal, 143.995);
    assert.equal(stored.tax_amount, 10.511635);
    assert.equal(stored.discount_amount, 4.751835);
    assert.equal(stored.courier_cost, 0.3);
    assert.equal(stored.grand_total, 150.05480000000003);
    assert.equal(stored.tax_rate, 7.3);
    assert.equal(stored.discount_raw, '3.3 %');
    assert.ok(utcDatesSince(started).includes(stored.date), stored.date);
    assert.equal(stored.from_name, 'Your shop name (set this in Shop Settings)');
    assert.deepEqual(stored.items, [
      { product_id: null, description: 'Tea sampler ', unit: 'pcs', qty: 3, unit_price: 19.99, purchase_price_at_sale: 0 },
      { product_id: null, description: 'Paper bag', unit: 'pcs', qty: 7, unit_price: 0.1, purchase_price_at_sale: 0 },
      { product_id: null, description: 'Honey jar', unit: 'pcs', qty: 2.5, unit_price: 33.33, purchase_price_at_sale: 0 },
    ]);

    // The form starts a new invoice: one empty line, zero totals, fields cleared.
    await waitForOneEmptyLine(page);
    assert.equal(await page.inputValue('#toName'), '');
    assert.equal(await page.inputValue('#discount'), '');
    assert.equal(await page.inputValue('#taxRate'), '0');
    assert.equal(await page.textContent('#grandTotal'), 'TK 0.00');
    assert.ok(utcDatesSince(started).includes(await page.inputValue('#invDate')));
  });

  test('reads the discount as a percentage only when the text ends with %', async () => {
    const r = await row(page, 0);
    await r.desc.fill('Gift box');
    await r.qty.fill('2');
    await r.price.fill('100');
    const cases = [
      ['5%', 10], ['5 %', 10], ['%', 0], ['50', 50], ['abc', 0], ['5%x', 5], ['-10', -10], ['', 0], ['12abc', 12],
    ];
    for (const [text, expected] of cases) {
      await page.fill('#discount', text);
      assert.equal(await page.textContent('#discountAmount'), `TK ${expected.toFixed(2)}`, `discount ${JSON.stringify(text)}`);
      assert.equal(await page.textContent('#grandTotal'), `TK ${(200 - expected).toFixed(2)}`,
        `total with discount ${JSON.stringify(text)}`);
    }
  });

  test('suggests at most 8 products by name in any case, moves the highlight with the keys and picks', async () => {
    const r = await row(page, 0);
    await r.desc.click();
    await page.keyboard.type('TEA');
    await r.box.waitFor({ state: 'visible' });
    // Nine teas match; the first eight in the cache's order are offered.
    assert.deepEqual(await r.entries.locator('.s-name').allTextContents(), [
      'Black Tea', 'Chai Tea', 'Earl Grey Tea', 'Green Tea', 'Herbal Tea', 'Iced Tea', 'Jasmine Tea', 'Mint Tea',
    ]);
    assert.equal(await r.entries.first().locator('.s-meta').textContent(), 'TK 12.5 · stock 3 pcs');

    const active = () => r.box.evaluate((box) =>
      Array.from(box.querySelectorAll('.suggest-item')).findIndex((e) => e.classList.contains('active')));
    await page.keyboard.press('ArrowUp');
    assert.equal(await active(), 7, 'up from no highlight goes to the last');
    await page.keyboard.press('ArrowDown');
    assert.equal(await active(), 0, 'down from the last wraps to the first');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await active(), 2);

    // Escape hides the list but keeps its entries: the keys still pick.
    await page.keyboard.press('Escape');
    assert.ok(await r.box.isHidden());
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');

    assert.equal(await r.unit.inputValue(), 'box');
    assert.equal(await r.price.inputValue(), '40');
    assert.equal(await r.amount.textContent(), 'TK 40.00');
    assert.ok(await r.qty.evaluate((el) => document.activeElement === el), 'the quantity takes the focus');
    await page.keyboard.type('3');
    assert.equal(await r.amount.textContent(), 'TK 120.00');
    assert.deepEqual((await items(page))[0], {
      product_id: productIds['Green Tea'], description: 'Green Tea', unit: 'box', qty: 3, unit_price: 40, purchase_price_at_sale: 31.5,
    });

    // One more letter breaks the link to the product but keeps its price.
    await r.desc.click();
    await page.keyboard.press('End');
    await page.keyboard.type('s');
    const [edited] = await items(page);
    assert.equal(edited.product_id, null);
    assert.equal(edited.description, 'Green Teas');
    assert.equal(edited.unit_price, 40);
    assert.equal(edited.purchase_price_at_sale, 31.5);

    // A press on an entry picks it without the list closing first.
    await page.click('#addItemBtn');
    const second = await row(page, 1);
    await second.desc.click();
    await page.keyboard.type('  sug ');
    await second.entries.first().waitFor({ state: 'visible' });
    await second.entries.first().click();
    assert.equal((await items(page))[1].product_id, productIds['Sugar']);
    assert.equal(await second.desc.inputValue(), 'Sugar');

    // A query of blanks offers nothing.
    await second.desc.fill('   ');
    assert.equal(await second.entries.count(), 0);
    assert.ok(await second.box.isHidden());
  });

  test('warns about a quantity above the stock, and shows the back end refusal with the form unchanged', async () => {
    const r = await row(page, 0);
    await r.desc.click();
    await page.keyboard.type('black');
    await r.entries.first().click();
    await page.keyboard.type('5');

    const danger = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--danger').trim());
    assert.equal(danger, '#dc2626');
    // The border colour eases in: read it once its transitions have ended (one
    // cut short by a later change settles as cancelled).
    const settledBorder = () => r.qty.evaluate(async (el) => {
      await Promise.all(el.getAnimations().map((animation) => animation.finished.catch(() => {})));
      return getComputedStyle(el).borderTopColor;
    });
    assert.equal(await settledBorder(), 'rgb(220, 38, 38)', 'danger border');
    assert.equal(await r.qty.getAttribute('title'), 'Only 3 pcs in stock');

    await r.qty.fill('2');
    assert.equal(await r.qty.evaluate((el) => el.style.borderColor), '');
    assert.equal(await r.qty.getAttribute('title'), '');
    await r.qty.fill('5');

    await page.fill('#toName', 'Karim');
    await page.fill('#discount', '5%');
    const number = await page.textContent('#invNumber');
    const before = await items(page);
    const countBefore = (await app.invoke('get_invoices', { search: null })).length;

    await page.click('#saveBtn');
    await waitForToast(page, 'Failed to save invoice: Not enough stock for "Black Tea". Available: 3, Requested: 5.');
    assert.ok(await page.locator('#toast').evaluate((t) => t.classList.contains('error')));
    assert.equal(await page.textContent('#invNumber'), number);
    assert.deepEqual(await items(page), before);
    assert.equal(await page.inputValue('#toName'), 'Karim');
    assert.equal(await page.inputValue('#discount'), '5%');
    assert.equal(await r.qty.inputValue(), '5');
    assert.equal((await app.invoke('get_invoices', { search: null })).length, countBefore);
    assert.ok(await page.isEnabled('#saveBtn'));

    // Without a valid line nothing is sent.
    await r.qty.fill('0');
    await page.click('#saveBtn');
    await waitForToast(page, 'Please add at least one valid item');
  });

  test('New Invoice and Clear Items change nothing until the question is answered yes', async () => {
    const cases = [
      ['#clearItemsBtn', 'Clear all items?'],
      ['#newInvoiceBtn', 'Start a new invoice? Any unsaved data in the current form will be lost.'],
    ];
    for (const [button, question] of cases) {
      await page.click('#addItemBtn');
      await page.locator('#itemsBody .item-desc').first().fill('Kept line');
      await page.fill('#toName', 'Kept customer');
      const number = await page.textContent('#invNumber');

      view.confirmAnswer = false;
      view.confirms.length = 0;
      await page.click(button);
      await until(() => view.confirms.length === 1);
      await view.settle();
      assert.deepEqual(view.confirms, [question]);
      assert.equal(await page.locator('#itemsBody tr').count(), 2, `${button} declined`);
      assert.equal(await page.locator('#itemsBody .item-desc').first().inputValue(), 'Kept line', `${button} declined`);

      view.confirmAnswer = true;
      await page.click(button);
      await waitForOneEmptyLine(page);
      // Clearing empties only the lines; a new invoice clears the customer too.
      const reset = button === '#newInvoiceBtn';
      assert.equal(await page.inputValue('#toName'), reset ? '' : 'Kept customer', button);
      if (!reset) assert.equal(await page.textContent('#invNumber'), number);
    }
  });

  test('a double click on Save stores one invoice', async () => {
    const saves = saveCalls(page);
    const r = await row(page, 0);
    await r.desc.fill('Counter sale');
    await r.price.fill('10');
    const number = await page.textContent('#invNumber');

    await page.dblclick('#saveBtn');
    await waitForToast(page, 'Invoice saved and stock updated ✅');
    await page.waitForFunction(() => !document.getElementById('saveBtn').disabled);

    assert.equal(saves.length, 1);
    assert.equal((await app.invoke('get_invoices', { search: number })).length, 1);
  });

  test('a row that will not be stored counts in no total and is marked left out', async () => {
    // [description, qty, price]: only the first row is stored.
    const lines = [['Rice', '2', '50'], ['', '1', '30'], ['Oil', '0', '80'], ['Salt', '-1', '20'], ['  ', '3', '5']];
    await fillLines(page, lines);
    await page.fill('#taxRate', '10');
    assert.equal(await page.textContent('#subTotal'), 'TK 100.00');
    assert.equal(await page.textContent('#grandTotal'), 'TK 110.00');
    const marks = await page.locator('#itemsBody tr').evaluateAll((rows) =>
      rows.map((tr) => [tr.classList.contains('item-left-out'), tr.querySelector('.left-out-note')?.textContent ?? null]));
    assert.deepEqual(marks, [[false, null], [true, 'left out'], [true, 'left out'], [true, 'left out'], [true, 'left out']]);
    await view.screenshot('invoice-left-out');

    // Giving a left-out row a description brings it into the totals.
    await (await row(page, 1)).desc.fill('Sugar');
    assert.equal(await page.textContent('#subTotal'), 'TK 130.00');
    assert.equal(await page.locator('#itemsBody tr').nth(1).evaluate((tr) => tr.classList.contains('item-left-out')), false);

    const number = await page.textContent('#invNumber');
    await page.click('#saveBtn');
    await waitForToast(page, 'Invoice saved and stock updated ✅');
    const [summary] = await app.invoke('get_invoices', { search: number });
    const stored = await app.invoke('get_invoice_by_id', { id: summary.id });
    assert.deepEqual(stored.items.map((item) => item.description), ['Rice', 'Sugar']);
    const lineSum = stored.items.reduce((sum, item) => sum + item.qty * item.unit_price, 0);
    assert.equal(stored.subtotal, lineSum);
    assert.equal(stored.grand_total, lineSum + lineSum * (10 / 100));
  });

  test('Save refuses an invoice whose total would be below zero and sends nothing', async () => {
    const saves = saveCalls(page);
    const r = await row(page, 0);
    await r.desc.fill('Gift box');
    await r.qty.fill('2');
    await r.price.fill('100');
    for (const discount of ['150%', '230.01']) {
      await page.fill('#discount', discount);
      await page.click('#saveBtn');
      await waitForToast(page, 'The invoice total cannot be below zero. Please lower the discount.');
      assert.ok(await page.locator('#toast').evaluate((t) => t.classList.contains('error')), discount);
    }
    assert.equal(saves.length, 0);
    assert.equal(await page.inputValue('#discount'), '230.01');

    // A total of exactly zero, with the courier paid for, is a valid invoice.
    await page.fill('#discount', '260');
    await page.fill('#courierCost', '60');
    await page.click('#saveBtn');
    await waitForToast(page, 'Invoice saved and stock updated ✅');
    assert.equal(saves.length, 1);
  });
});

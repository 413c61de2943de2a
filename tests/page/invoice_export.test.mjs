// Exporting and printing the invoice being written: the JSON text and the
// workbook's cells as written through the save dialog, a cancelled dialog,
// an invoice without valid lines, and the billing card on paper.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, beforeEach, afterEach, describe, test } from 'node:test';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { answerOf, shotsDir, startApp, until, waitForToast } from './harness.mjs';

const XLSX = createRequire(import.meta.url)('@e965/xlsx');

describe('invoice export and printing', () => {
  let app;
  let view;
  let page;
  let teaId;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    teaId = await app.invoke('add_product', {
      product: { name: 'Green Tea', unit: 'box', purchase_price: 31.5, sale_price: 40.1, stock_qty: 20, low_stock_alert: 2 },
    });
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

  // A picked product, a line typed by hand with a fractional amount, and a
  // priced line without a description (left out of the items and the totals).
  async function fillInvoice() {
    const rows = page.locator('#itemsBody tr');
    await rows.nth(0).locator('.item-desc').click();
    await page.keyboard.type('green');
    await rows.nth(0).locator('.suggest-item').first().click();
    await page.keyboard.type('2.5');
    await page.click('#addItemBtn');
    await rows.nth(1).locator('.item-desc').fill('Paper "bag"');
    await rows.nth(1).locator('.item-qty').fill('3');
    await rows.nth(1).locator('.item-price').fill('0.1');
    await page.click('#addItemBtn');
    await rows.nth(2).locator('.item-desc').fill('   ');
    await rows.nth(2).locator('.item-price').fill('7');
    await page.fill('#toName', 'Rahim <Uddin>');
    await page.fill('#taxRate', '5');
    await page.fill('#discount', '10');
    await page.fill('#courierCost', '60');
    await page.fill('#notes', 'not exported');
    return page.textContent('#invNumber');
  }

  test('JSON export writes the document with the valid lines and the computed totals', async () => {
    const number = await fillInvoice();
    await page.fill('#invDate', '');
    view.savePath = '/tmp/exports/invoice.json';
    await page.click('#exportJsonBtn');
    await waitForToast(page, 'File saved: /tmp/exports/invoice.json');

    assert.deepEqual(view.saveDialogs, [{ defaultPath: `${number}.json`, filters: [{ name: 'JSON', extensions: ['json'] }] }]);
    assert.equal(view.written.length, 1);
    // subtotal = 2.5 * 40.1 + 3 * 0.1, every figure unrounded.
    assert.equal(view.written[0].text, `{
  "invoice_number": "${number}",
  "date": "",
  "to_name": "Rahim <Uddin>",
  "items": [
    {
      "product_id": ${teaId},
      "description": "Green Tea",
      "unit": "box",
      "qty": 2.5,
      "unit_price": 40.1,
      "purchase_price_at_sale": 31.5
    },
    {
      "product_id": null,
      "description": "Paper \\"bag\\"",
      "unit": "pcs",
      "qty": 3,
      "unit_price": 0.1,
      "purchase_price_at_sale": 0
    }
  ],
  "subtotal": 100.55,
  "taxAmount": 5.0275,
  "discountAmount": 10,
  "courierCost": 60,
  "grandTotal": 155.5775,
  "taxRate": 5
}`);
    // Exporting changes nothing in the editor.
    assert.equal(await page.textContent('#invNumber'), number);
    assert.equal(await page.locator('#itemsBody tr').count(), 3);
  });

  test('Excel export writes one sheet of the valid lines with numbers as numbers', async () => {
    const number = await fillInvoice();
    view.savePath = '/tmp/exports/invoice.xlsx';
    await page.click('#exportExcelBtn');
    await waitForToast(page, 'File saved: /tmp/exports/invoice.xlsx');

    assert.deepEqual(view.saveDialogs, [{ defaultPath: `${number}.xlsx`, filters: [{ name: 'Excel', extensions: ['xlsx'] }] }]);
    const book = XLSX.read(view.written[0].bytes, { type: 'buffer' });
    assert.deepEqual(book.SheetNames, ['Invoice']);
    const sheet = book.Sheets.Invoice;
    assert.deepEqual(XLSX.utils.sheet_to_json(sheet, { header: 1 }), [
      ['Description', 'Unit', 'Qty', 'Unit Price', 'Amount'],
      ['Green Tea', 'box', 2.5, 40.1, 100.25],
      ['Paper "bag"', 'pcs', 3, 0.1, 0.30000000000000004],
    ]);
    assert.equal(sheet['C2'].t, 'n');
    assert.equal(sheet['E3'].t, 'n');
    assert.equal(sheet['A3'].t, 's');
    assert.equal(sheet['!ref'], 'A1:E3');
  });

  test('a cancelled dialog writes nothing, and an invoice without a valid line opens no dialog', async () => {
    await fillInvoice();
    view.savePath = null;
    await page.click('#exportJsonBtn');
    await page.click('#exportExcelBtn');
    await until(() => view.saveDialogs.length === 2);
    await view.settle();
    assert.deepEqual(view.written, []);
    assert.ok(!(await page.textContent('#toast')).startsWith('File saved'));

    // The last line removed leaves an invoice without lines; a new line is empty.
    while (await page.locator('#itemsBody .item-remove').count() > 0) await page.locator('#itemsBody .item-remove').first().click();
    await page.click('#addItemBtn');
    await page.click('#exportJsonBtn');
    await waitForToast(page, 'No valid items to export. Please enter a product name and quantity.');
    await page.click('#exportExcelBtn');
    await waitForToast(page, 'No valid items to export. Please enter a product name and quantity.');
    assert.equal(view.saveDialogs.length, 2);
  });

  test('a failed write is reported after "Failed to save file: " and counts as not saved', async () => {
    await fillInvoice();
    view.savePath = '/tmp/exports/report.xlsx';
    view.writeError = 'No space left on device';
    await page.click('#exportExcelBtn');
    await waitForToast(page, 'Failed to save file: No space left on device');
    assert.ok(await page.locator('#toast').evaluate((t) => t.classList.contains('error')));
    assert.deepEqual(view.written, []);
  });

  test('on paper the billing card shows the invoice and its field values without controls or the sidebar', async () => {
    await fillInvoice();
    await page.emulateMedia({ media: 'print' });
    const visible = (selector) => page.locator(selector).first().isVisible();
    for (const selector of ['#invoiceCard .brand2', '#invNumber', '#fromName', '#itemsTable', '#taxRate', '#discount',
      '#courierCost', '#notes', '#grandTotal']) {
      assert.ok(await visible(selector), `${selector} prints`);
    }
    for (const selector of ['.sidebar', '#saveBtn', '#printBtn', '#addItemBtn', '.item-remove', '#itemsTable th.no-print',
      '#itemsBody tr.item-left-out']) {
      assert.ok(!(await visible(selector)), `${selector} stays off paper`);
    }
    assert.equal(await page.inputValue('#discount'), '10');
    assert.deepEqual(await page.locator('#invoiceCard .meta .small').allInnerTexts(), ['Invoice #', 'Date']);
    await view.screenshot('invoice-print');
    await page.emulateMedia({ media: 'screen' });
  });

  test('an invoice of five lines with notes prints on one A4 page', async () => {
    for (let i = 0; i < 5; i++) {
      if (i > 0) await page.click('#addItemBtn');
      const r = page.locator('#itemsBody tr').nth(i);
      await r.locator('.item-desc').fill(`Basmati rice, premium grade, 5 kg bag ${i + 1}`);
      await r.locator('.item-qty').fill('2');
      await r.locator('.item-price').fill('1250.5');
    }
    await page.fill('#toName', 'Rahim Uddin');
    await page.fill('#toAddress', 'House 12, Road 7, Dhanmondi, Dhaka 1205');
    await page.fill('#toContact', '01711 223344');
    await page.fill('#notes', 'Payment due within 15 days.\nBank: Dutch-Bangla Bank, account 123 456 789.');
    // The print dialog's usual margins; the page's own print rules decide the rest.
    const pdf = await page.pdf({ format: 'A4', margin: { top: '10mm', bottom: '10mm', left: '10mm', right: '10mm' } });
    await writeFile(path.join(shotsDir, 'invoice-five-lines.pdf'), pdf).catch(() => {});
    const pages = pdf.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) ?? [];
    assert.equal(pages.length, 1);
  });
});

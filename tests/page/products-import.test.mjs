// Importing products from a spreadsheet, with workbooks written here by the
// same library the page uses: the header and number rules, the toasts, .xls.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { answerOf, startApp } from './harness.mjs';
import { XLSX, openView, pageErrors, product, until, waitForToast } from './fixtures/catalogue.mjs';
import { markedBytes, xmlWorkbook } from './workbook-cells.mjs';

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// A workbook of the given sheets, each an array of rows (the first the header
// row); a cell may be a plain value or a SheetJS cell object.
function workbook(sheets, bookType = 'xlsx') {
  const book = XLSX.utils.book_new();
  for (const [name, rows] of Object.entries(sheets)) {
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), name);
  }
  return XLSX.write(book, { type: 'buffer', bookType });
}

// The product lists the page sends to bulk_import_products, as they leave it.
function recordImports(page) {
  const sent = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/invoke')) return;
    const body = JSON.parse(request.postData() || '{}');
    if (body.cmd === 'bulk_import_products') sent.push(body.args.products);
  });
  return sent;
}

const chooseFile = (page, name, buffer, mimeType = XLSX_TYPE) =>
  page.setInputFiles('#productsFileInput', { name, mimeType, buffer });

const imported = (name, fields) => ({
  id: null, name, unit: 'pcs', purchase_price: 0, sale_price: 0, stock_qty: 0, low_stock_alert: 5,
  category: null, expiry_date: null, created_at: null, ...fields,
});

describe('product spreadsheet import', () => {
  let app;
  let view;
  let page;
  let sent;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    await app.invoke('add_product', { product: product('GAMMA', { unit: 'pcs', purchase_price: 4, sale_price: 6, stock_qty: 7 }) });
    await app.invoke('logout');
    view = await app.openPage();
    page = view.page;
    sent = recordImports(page);
    await openView(view, 'products', 'productsTableBody');
  });
  after(async () => {
    await view?.close();
    await app?.close();
  });

  test('maps headers and numbers by the rules and imports exactly the named rows', async () => {
    const dateCell = { t: 'n', v: 45688, z: 'yyyy-mm-dd' };
    const file = workbook({
      Products: [
        // " PRODUCT " and " price " match by trimmed lower case; the leftmost
        // "Price" column wins over " price "; Product_Name matches nothing.
        ['Name', ' PRODUCT ', 'Sale Price', 'Price', ' price ', 'Qty', 'Cost', 'Low Stock', 'Unit', 'Category', 'Expiry', 'Product_Name'],
        ['Alpha', '', 20, 99, 77, 10, 12.5, 3, 'box', 'Medicine', dateCell, 'x'],
        ['', 'Beta', '', '1,250.00', 55, '12.5 kg', 0, 0, '', '', '', ''],
        ['', '', 5, 5, 5, 5, 5, 5, 'pcs', '', '', 'No name here'],
        ['gamma', '', 30, '', '', 999, 999, '', 'strip', '', '', ''],
        ['Delta', '', 'TK 50', 40, '', '', '', '', 0, 0, '2025-02-01', ''],
      ],
    });
    await chooseFile(page, 'products.xlsx', file);
    await waitForToast(page, '4 products imported/updated');
    await page.locator('#productsTableBody tr', { hasText: 'Delta' }).waitFor();

    assert.deepEqual(sent, [[
      imported('Alpha', { unit: 'box', purchase_price: 12.5, sale_price: 20, stock_qty: 10, low_stock_alert: 3, category: 'Medicine', expiry_date: '45688' }),
      imported('Beta', { sale_price: 1, stock_qty: 12.5 }),
      imported('gamma', { unit: 'strip', purchase_price: 999, sale_price: 30, stock_qty: 999 }),
      imported('Delta', { expiry_date: '2025-02-01' }),
    ]]);

    // The back end has one session, shared with the page: read back without logging out.
    const stored = (await app.invoke('get_all_products'))
      .map((p) => [p.name, p.unit, p.purchase_price, p.sale_price, p.stock_qty, p.low_stock_alert]);
    // A name known with other capitals changes only its unit and sale price.
    assert.deepEqual(stored, [
      ['Alpha', 'box', 12.5, 20, 10, 3],
      ['Beta', 'pcs', 0, 1, 12.5, 5],
      ['Delta', 'pcs', 0, 0, 0, 5],
      ['GAMMA', 'strip', 4, 30, 7, 5],
    ]);
    assert.equal(await page.inputValue('#productsFileInput'), '', 'the file input is emptied');
    assert.deepEqual(pageErrors(view), []);
  });

  test('files without usable rows report and send nothing', async () => {
    const cases = [
      ['header row only, products on a later sheet', workbook({ Empty: [['Name', 'Price']], More: [['Name'], ['Omega']] }),
        'No data found in the Excel file'],
      ['no column names a product', workbook({ Sheet1: [['Product_Name', 'Price'], ['Omega', 5]] }),
        'No valid product rows found. Check your column names (name, unit, price, stock).'],
    ];
    const before = sent.length;
    for (const [what, file, toast] of cases) {
      await chooseFile(page, 'bad.xlsx', file);
      await waitForToast(page, toast, { error: true });
      assert.equal(sent.length, before, what);
    }
    // A file the library cannot open as a workbook.
    await chooseFile(page, 'broken.xlsx', Buffer.from('PK\u0003\u0004 not really a zip archive'));
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('Excel import failed: '));
    assert.equal(sent.length, before);
  });

  test('an .xls workbook imports, and choosing the same file again imports it again', async () => {
    const file = workbook({ Sheet1: [['Item', 'Rate', 'Stock', 'UOM'], ['Xls One', 8, 3, 'kg'], ['Xls Two', 9.5, 4, '']] }, 'biff8');
    const before = sent.length;
    for (let round = 1; round <= 2; round++) {
      await chooseFile(page, 'legacy.xls', file, 'application/vnd.ms-excel');
      await until(() => sent.length === before + round);
      await waitForToast(page, '2 products imported/updated');
    }
    assert.deepEqual(sent[before], [
      imported('Xls One', { unit: 'kg', sale_price: 8, stock_qty: 3 }),
      imported('Xls Two', { sale_price: 9.5, stock_qty: 4 }),
    ]);
    const names = (await app.invoke('get_all_products')).map((p) => p.name).filter((n) => n.startsWith('Xls'));
    assert.deepEqual(names, ['Xls One', 'Xls Two']);
  });

  test('names beyond U+FFFF reach the catalogue as openpyxl and LibreOffice files hold them', async () => {
    // openpyxl stores them as character references (&#134071;), LibreOffice as
    // the characters themselves; fixtures/workbooks/README.md says how each was made.
    const names = ['\u{20BB7}野家 Bento', 'Tea \u{1F375} cup'];
    for (const writer of ['openpyxl', 'libreoffice']) {
      const before = sent.length;
      const file = readFileSync(new URL(`./fixtures/workbooks/astral-names-${writer}.xlsx`, import.meta.url));
      const answered = answerOf(page, 'bulk_import_products');
      await chooseFile(page, `astral-${writer}.xlsx`, file);
      await answered;
      await waitForToast(page, '2 products imported/updated');
      assert.deepEqual(sent[before], [
        imported(names[0], { unit: 'box', sale_price: 10.36, stock_qty: 4, category: 'Food \u{1F371}' }),
        imported(names[1], { sale_price: 2.5, stock_qty: 12, category: 'Drinks' }),
      ], writer);
      const stored = (await app.invoke('get_all_products')).map((p) => p.name).filter((n) => names.includes(n));
      assert.deepEqual(stored.sort(), [...names].sort(), writer);
    }
    assert.deepEqual(pageErrors(view), []);
  });

  test('an XML workbook that a text editor saved behind a byte-order mark imports whole', async () => {
    for (const encoding of ['utf-8', 'utf-16le']) {
      const name = `Tea \u{1F375} 野 cup (${encoding})`;
      const file = markedBytes(xmlWorkbook('Products', [['Name', 'Price'], [`Tea &#127861; 野 cup (${encoding})`, '2.5']]), encoding);
      const answered = answerOf(page, 'bulk_import_products');
      await chooseFile(page, `marked-${encoding}.xls`, file, 'application/vnd.ms-excel');
      await answered;
      await waitForToast(page, '1 products imported/updated');
      const stored = (await app.invoke('get_all_products'))
        .filter((p) => p.name.endsWith(`(${encoding})`)).map((p) => [p.name, p.sale_price]);
      assert.deepEqual(stored, [[name, 2.5]], encoding);
    }
    assert.deepEqual(pageErrors(view), []);
  });
});

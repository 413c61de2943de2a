// The list screens and dialogs at the window's real sizes (its opening size
// and its smallest): row actions and the leading columns inside the window
// without sideways scrolling, one scroll bar per list screen, and every
// dialog's buttons in view. Long texts make the columns fight for room.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { setTheme, startApp } from './harness.mjs';
import { saveSale } from './shop-fixture.mjs';
import { product, utcDate, vendor } from './fixtures/catalogue.mjs';

const SIZES = [{ width: 1000, height: 650 }, { width: 1280, height: 800 }];

const LONG = 'Extra Long Product Name For Testing Narrow Windows';

// The shop counts in the currency whose symbol is the widest of the page's
// list, and one sale of twelve digits (and eleven of tax) makes every total of
// the day, the week and the month as long as a big shop's.
const CURRENCY = 'KWD';
const BIG_SALE = 876543210987.65;

// Each list screen: how to show it and which table to measure. `single`: the
// screen holds one list, which then is the only thing that scrolls; a screen
// of two lists scrolls as a whole, never inside them.
const SCREENS = [
  { name: 'products', view: 'products', body: 'productsTableBody', single: true },
  { name: 'vendors', view: 'vendors', body: 'vendorsTableBody', single: true },
  { name: 'history', view: 'history', body: 'historyTableBody', single: true },
  { name: 'expenses', view: 'costs', body: 'expensesTableBody', single: true },
  { name: 'employees', view: 'costs', body: 'employeesTableBody', single: true, tab: 'employees' },
  { name: 'wastage-expired', view: 'wastage', body: 'expiredProductsBody' },
  { name: 'wastage-log', view: 'wastage', body: 'wastageLogBody' },
];

// What does not fit, measured from the bounding boxes of the first row.
function measure(bodyId) {
  const body = document.getElementById(bodyId);
  const row = body.querySelector('tr');
  const scroller = body.closest('.table-scroll');
  const box = scroller.getBoundingClientRect();
  const problems = [];
  const inside = (el, what) => {
    const r = el.getBoundingClientRect();
    if (r.left < Math.max(0, box.left) - 0.5 || r.right > Math.min(innerWidth, box.right) + 0.5) {
      problems.push(`${what} at ${Math.round(r.left)}..${Math.round(r.right)}`);
    }
  };
  for (const button of row.querySelectorAll('.row-actions button')) inside(button, `button "${button.title || button.textContent}"`);
  if (row.querySelectorAll('.row-actions button').length === 0) problems.push('no row actions');
  inside(row.cells[0], 'first column');
  inside(row.cells[1], 'second column');
  if (scroller.scrollWidth > scroller.clientWidth + 1) problems.push(`table scrolls sideways by ${scroller.scrollWidth - scroller.clientWidth}`);
  const page = document.scrollingElement;
  if (page.scrollWidth > innerWidth + 1) problems.push(`page scrolls sideways by ${page.scrollWidth - innerWidth}`);
  return { problems, pageScrolls: page.scrollHeight > innerHeight + 1, tableScrolls: scroller.scrollHeight > scroller.clientHeight + 1 };
}

// Every sidebar entry that reads less than its whole label, in its plain and
// its open state, and every amount ("KWD 12345.50") in the shown view that is
// drawn on more than one line or is wider than its box (whether the box cuts
// it with an ellipsis or lets it spill out).
function cutTexts(symbol) {
  const problems = [];
  for (const button of document.querySelectorAll('.navbtn:not(.hidden)')) {
    const active = button.classList.contains('active');
    for (const state of [false, true]) {
      button.classList.toggle('active', state);
      if (button.scrollWidth > button.clientWidth) problems.push(`entry "${button.textContent}" is cut (open: ${state})`);
    }
    button.classList.toggle('active', active);
  }
  const view = document.querySelector('.view:not(.hidden)');
  const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (const match of node.data.matchAll(new RegExp(`${symbol} -?\\d+\\.\\d\\d`, 'g'))) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      const where = node.parentElement.id || node.parentElement.className;
      if (lines.size > 1) problems.push(`"${match[0]}" in ${where} breaks`);
      let box = node.parentElement;
      while (getComputedStyle(box).display === 'inline') box = box.parentElement;
      if (box.scrollWidth > box.clientWidth) problems.push(`"${match[0]}" in ${where} overflows its box`);
    }
  }
  return problems;
}

// Resizes the page's window and waits for the first frame at the new width:
// the page's resize handlers have run before that frame's animation callbacks.
async function resize(page, viewport) {
  await page.setViewportSize(viewport);
  await page.evaluate((width) => new Promise((resolve) => {
    const frame = () => requestAnimationFrame(() => (innerWidth === width ? resolve() : frame()));
    frame();
  }), viewport.width);
}

describe('window sizes', () => {
  let app;

  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.login();
    await app.invoke('save_shop_settings', { settings: { ...await app.invoke('get_shop_settings'), currency: CURRENCY } });
    const vendorIds = [];
    for (let i = 0; i < 6; i++) {
      vendorIds.push(await app.invoke('add_vendor', { vendor: vendor(`Rahim Uddin Chowdhury ${i}`, {
        company: `Square Pharmaceuticals and General Trading Ltd. ${i}`, phone: '+880 1711 223344',
        email: `orders.department${i}@squarepharmaceuticals.example.com`,
        address: 'House 12, Road 7, Dhanmondi Residential Area, Dhaka 1205, Bangladesh', min_purchase_amount: 500,
      }) }));
    }
    const productIds = [];
    for (let i = 0; i < 60; i++) {
      productIds.push(await app.invoke('add_product', { product: product(`${LONG} ${i}`, {
        unit: 'packet', purchase_price: 12345.5, sale_price: 23456.75, stock_qty: i % 3 === 0 ? 2 : 12000,
        category: 'Household Cleaning Supplies', vendor_id: vendorIds[i % vendorIds.length], expiry_date: utcDate(10),
      }) }));
    }
    for (const [i, vendorId] of vendorIds.entries()) {
      await app.invoke('set_vendor_products', { vendorId, productIds: productIds.slice(i * 10, i * 10 + 10) });
    }
    for (let i = 0; i < 40; i++) {
      await saveSale(app, { number: `INV-20250101-1200${String(i).padStart(2, '0')}`,
        customer: 'Mohammad Abdur Rahman Khan of Dhanmondi', lines: [{ id: null, name: 'Service', qty: 1, price: 123456.78 }] });
    }
    await saveSale(app, { number: 'INV-20250101-120099', customer: 'Dhaka Wholesale Traders',
      lines: [{ id: null, name: 'Service', qty: 1, price: BIG_SALE }], tax: BIG_SALE / 10 });
    for (let i = 0; i < 30; i++) {
      await app.invoke('add_expense', { expense: { id: null, name: `Shop rent for the main floor ${i}`,
        category: 'Rent and Utilities', amount: 45000, frequency: 'monthly',
        notes: 'Paid to the landlord by bank transfer before the fifth of each month', created_at: null } });
      await app.invoke('add_employee', { employee: { id: null, name: `Mohammad Karim Hossain ${i}`,
        designation: 'Senior Sales Assistant', salary: 25000, salary_frequency: 'monthly', phone: '+880 1811 556677',
        joining_date: null, active: true, created_at: null } });
    }
    for (let i = 0; i < 12; i++) {
      const id = await app.invoke('add_product', { product: product(`${LONG} expired ${i}`, {
        purchase_price: 12345.5, stock_qty: 900, expiry_date: utcDate(-3 - i) }) });
      await app.invoke('add_wastage', { entry: { id: null, product_id: id, product_name: `${LONG} expired ${i}`, qty: 4,
        purchase_price_each: 12345.5, total_loss: 49382, status: 'pending_return', notes: null,
        supplier_name: 'Square Pharmaceuticals and General Trading Ltd.', credit_amount: 0, resolved_at: null, created_at: null } });
    }
  });
  after(async () => { await app?.close(); });

  // Runs `visit` on a fresh, logged-in page at each of the window's sizes.
  async function atEverySize(visit) {
    for (const viewport of SIZES) {
      const view = await app.openPage({ viewport });
      try {
        await view.login();
        await visit(view, `${viewport.width}x${viewport.height}`, viewport);
      } finally {
        await view.close();
      }
    }
  }

  test('row actions and the leading columns fit the window, with one scroll bar', async () => {
    const failures = [];
    await atEverySize(async (view, size) => {
      const { page } = view;
      for (const screen of SCREENS) {
        await page.click(`.navbtn[data-view="${screen.view}"]`);
        if (screen.tab) await page.click(`.cost-tab-btn[data-tab="${screen.tab}"]`);
        await page.locator(`#${screen.body} tr .row-actions button`).first().waitFor();
        const { problems, pageScrolls, tableScrolls } = await page.evaluate(measure, screen.body);
        if (screen.single && pageScrolls) problems.push('the page scrolls as well as the table');
        if (screen.single && !tableScrolls) problems.push('the long list does not scroll in its table');
        if (!screen.single && tableScrolls) problems.push('the list scrolls inside the scrolling screen');
        for (const problem of problems) failures.push(`${screen.name} ${size}: ${problem}`);
        if (!screen.name.startsWith('wastage-log')) {
          for (const theme of ['light', 'dark']) {
            await setTheme(page, theme);
            await view.screenshot(`size-${screen.name}-${size}-${theme}`);
          }
          await setTheme(page, 'light');
        }
      }
      assert.deepEqual(view.errors.filter((e) => !/Failed to load resource/.test(e)), []);
    });
    assert.deepEqual(failures, []);
  });

  test('every sidebar entry reads whole and no amount breaks, at both sizes and in both themes', async () => {
    const failures = [];
    await atEverySize(async (view, size, viewport) => {
      const { page } = view;
      // What each screen with amounts shows once it has drawn them.
      const drawn = {
        dashboard: () => page.locator(`#statDailyOpCost:not(:text-is("Daily Op. Cost: ${CURRENCY} 0.00"))`).waitFor(),
        reports: () => page.locator('#reportDailyBody tr').first().waitFor({ state: 'attached' }),
        ...Object.fromEntries(Object.entries({ products: 'productsTableBody', wastage: 'expiredProductsBody',
          vendors: 'vendorsTableBody', history: 'historyTableBody', costs: 'expensesTableBody' })
          .map(([name, body]) => [name, () => page.locator(`#${body} tr .row-actions button`).first().waitFor()])),
      };
      const views = await page.$$eval('.navbtn', (buttons) => buttons.map((b) => b.dataset.view));
      for (const name of views) {
        await page.click(`.navbtn[data-view="${name}"]`);
        await drawn[name]?.();
        for (const theme of ['light', 'dark']) {
          await setTheme(page, theme);
          for (const problem of await page.evaluate(cutTexts, CURRENCY)) failures.push(`${name} ${size} ${theme}: ${problem}`);
          if (drawn[name]) await view.screenshot(`whole-${name}-${size}-${theme}`);
        }
        await setTheme(page, 'light');
        if (drawn[name]) {
          // The window resized on a drawn screen: its figures fit the new room as well.
          await resize(page, SIZES.find((other) => other !== viewport));
          for (const problem of await page.evaluate(cutTexts, CURRENCY)) failures.push(`${name} ${size} resized: ${problem}`);
          await resize(page, viewport);
        }
      }
    });
    assert.deepEqual(failures, []);
  });

  test('every dialog shows its buttons inside the smallest window', async () => {
    const viewport = SIZES[0];
    const view = await app.openPage({ viewport });
    const { page } = view;
    // Each dialog: the screen, the button that opens it, its overlay.
    const dialogs = [
      ['products', '#openAddProductBtn', 'productModalOverlay'],
      ['vendors', '#openAddVendorBtn', 'vendorModalOverlay'],
      ['vendors', '#vendorsTableBody tr:first-child td:nth-child(7) button', 'vendorProductsModalOverlay'],
      ['history', '#historyTableBody tr:first-child .row-actions button', 'invoiceViewOverlay'],
      ['costs', '#openAddExpenseBtn', 'expenseModalOverlay'],
      ['costs', '#openAddEmployeeBtn', 'employeeModalOverlay'],
      ['wastage', '#expiredProductsBody tr:first-child .row-actions button', 'wastageModalOverlay'],
      ['wastage', '#wastageLogBody tr:first-child .row-actions button', 'resolveModalOverlay'],
    ];
    const failures = [];
    try {
      await view.login();
      for (const [screen, opener, overlay] of dialogs) {
        await page.click(`.navbtn[data-view="${screen}"]`);
        if (opener === '#openAddEmployeeBtn') await page.click('.cost-tab-btn[data-tab="employees"]');
        await page.locator(opener).first().click();
        await page.locator(`#${overlay}`).waitFor({ state: 'visible' });
        const hidden = await page.evaluate((id) => {
          const out = [];
          for (const button of document.querySelectorAll(`#${id} .modal-actions button`)) {
            const r = button.getBoundingClientRect();
            const onTop = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (r.top < 0 || r.bottom > innerHeight || r.right > innerWidth || !button.contains(onTop)) out.push(button.textContent);
          }
          return out;
        }, overlay);
        for (const text of hidden) failures.push(`${overlay}: "${text}" out of view`);
        await view.screenshot(`size-dialog-${overlay}`);
        await page.evaluate((id) => {
          // Closes the dialog the way its own last button does not: every
          // dialog has a cancel or close button first among its actions.
          document.querySelector(`#${id} .modal-actions button`).click();
        }, overlay);
        await page.locator(`#${overlay}`).waitFor({ state: 'hidden' });
      }
      assert.deepEqual(view.errors.filter((e) => !/Failed to load resource/.test(e)), []);
    } finally {
      await view.close();
    }
    assert.deepEqual(failures, []);
  });
});

// Page benchmark (not a test): how the stored page copes with a big shop, in
// Debian's Chromium against build/page-test-server.
//
//   node bench/page_bench.mjs [--db FILE] [--products N] [--invoices N] [--runs N]
//
// --db copies an existing shop file (for instance the one bench_catalogue_bench
// keeps in build/bench-cache/); otherwise a shop of --products products
// (default 20000) and --invoices invoices of five lines (default 50000) is
// generated with the sqlite3 tool into the program's own schema. QT_BUILD_DIR
// names the build folder (default ./build). Reports, as the median of --runs
// page loads (default 3): History opened -> first rows visible, Products
// opened -> first rows visible, the Products search per key (median and max),
// the page's element count, the renderer's JavaScript heap and its peak
// resident memory (VmHWM).
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { descendants, memoryMiB, standIn, startServer } from './page_server.mjs';

const { values: options } = parseArgs({
  options: {
    db: { type: 'string' },
    products: { type: 'string', default: '20000' },
    invoices: { type: 'string', default: '50000' },
    runs: { type: 'string', default: '3' },
  },
});
const buildDir = path.resolve(process.env.QT_BUILD_DIR || 'build');
const ADMIN = { name: 'Bench', email: 'bench@example.com', password: 'bench-password-1' };
const SEARCH = 'product 1999';

// The same shape of shop as bench/catalogue_bench.cpp builds, in plain SQL.
function generateShop(file, products, invoices) {
  const sql = `PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY; BEGIN;
INSERT INTO vendors (name, company) VALUES ('Ann', 'Acme'), ('Bob', 'Bolt'), ('Cy', '');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${products})
INSERT INTO products (name, unit, purchase_price, sale_price, stock_qty, low_stock_alert, category, expiry_date, vendor_id)
SELECT 'Product ' || i || CASE WHEN i % 3 THEN ' pack' ELSE ' Loose' END, 'pcs', 10 + i % 90, 15 + i % 120,
       CASE WHEN i % 10 = 0 THEN 2 ELSE 1e9 END, 5, CASE WHEN i % 2 THEN 'grocery' ELSE 'household' END,
       CASE i % 7 WHEN 0 THEN '2020-01-01' WHEN 1 THEN '2099-12-31' END, CASE WHEN i % 4 THEN 1 + i % 3 END FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${invoices})
INSERT INTO invoices (invoice_number, date, from_name, from_address, from_contact, to_name, to_address, to_contact,
  tax_rate, discount_raw, notes, subtotal, tax_amount, discount_amount, courier_cost, grand_total, created_at)
SELECT printf('INV-2025%04d-%06d', i % 365, i), printf('2025-%02d-%02d', 1 + (i % 365) % 12, 1 + (i % 365) % 28),
       'Corner Shop', 'Main Road 1', '555 / shop@example.com', CASE WHEN i % 4 THEN 'Customer ' || (i % 5000) ELSE '' END,
       '', '', 5, '0', '', 500, 25, 0, 0, 525, printf('2025-%02d-%02d 10:00:00', 1 + (i % 365) % 12, 1 + (i % 365) % 28)
FROM n;
WITH RECURSIVE line(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM line WHERE k < 4)
INSERT INTO invoice_items (invoice_id, product_id, description, unit, qty, unit_price, purchase_price_at_sale)
SELECT invoices.id, 1 + (invoices.id * 7919 + k * 104729) % ${products},
       'Product ' || (1 + (invoices.id * 7919 + k * 104729) % ${products}), 'pcs', 1 + k, 20, 12 FROM invoices, line;
COMMIT; PRAGMA journal_mode = DELETE;`;
  execFileSync('sqlite3', [file], { input: sql });
}

// The peak resident memory of this run's Chromium renderers, in MiB.
function rendererPeakMiB() {
  return Math.max(0, ...descendants('--type=renderer').map((pid) => {
    try {
      return memoryMiB(pid);
    } catch {
      return 0;  // a renderer that ended meanwhile
    }
  }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measureOnce(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({ content: standIn });
  const page = await context.newPage();
  // The page before windowing took minutes on a big shop.
  page.setDefaultTimeout(600000);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  let heapPeak = 0;
  const sampleHeap = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    heapPeak = Math.max(heapPeak, metrics.find((m) => m.name === 'JSHeapUsedSize').value);
  };
  await page.goto(url);
  await page.fill('#authLoginEmail', ADMIN.email);
  await page.fill('#authLoginPassword', ADMIN.password);
  await page.click('#authLoginBtn');
  await page.locator('#authGate').waitFor({ state: 'hidden' });
  await page.locator('.navbtn.active').waitFor();
  await page.waitForTimeout(300);

  // The time to the first rows, and the part of it spent waiting for the
  // back end's longest answer (the list itself).
  const opened = async (view, cell) => {
    const clickedAt = await page.evaluate(() => performance.now());
    const started = Date.now();
    await page.click(`.navbtn[data-view="${view}"]`);
    await page.locator(cell).first().waitFor();
    const ms = Date.now() - started;
    const answerMs = await page.evaluate((since) => Math.max(0, ...performance.getEntriesByType('resource')
      .filter((e) => e.name.endsWith('/invoke') && e.startTime >= since).map((e) => e.responseEnd - e.startTime)), clickedAt);
    await sampleHeap();
    return [ms, Math.round(answerMs)];
  };
  const result = {};
  [result.historyMs, result.historyAnswerMs] = await opened('history', '#historyTableBody tr td.inv-no');
  result.historyNodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  [result.productsMs, result.productsAnswerMs] = await opened('products', '#productsTableBody tr td.cell-strong');
  // Let a page that draws in the background finish before counting.
  await page.waitForTimeout(1500);
  result.productsNodes = await page.evaluate(() => document.getElementsByTagName('*').length);
  result.keys = await page.evaluate(async (query) => {
    const input = document.getElementById('productSearchInput');
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const times = [];
    const scripts = [];
    for (const text of [...Array.from(query, (_, i) => query.slice(0, i + 1)), '']) {
      const started = performance.now();
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      scripts.push(performance.now() - started);
      await frame();
      times.push(performance.now() - started);
    }
    return { times, scripts };
  }, SEARCH);
  await sampleHeap();
  result.heapMiB = heapPeak / 1048576;
  result.rendererMiB = rendererPeakMiB();
  await context.close();
  return result;
}

const folder = mkdtempSync(path.join(tmpdir(), 'qt-page-bench-'));
const dataDir = path.join(folder, 'data', 'com.qorvane.tallwick');
try {
  mkdirSync(dataDir, { recursive: true });
  let shop;
  if (options.db) {
    copyFileSync(options.db, path.join(dataDir, 'qorvane_billing.sqlite'));
    shop = options.db;
  } else {
    // The program's start-up writes the schema; the shop is then filled in.
    await (await startServer(buildDir, folder)).stop();
    const started = Date.now();
    generateShop(path.join(dataDir, 'qorvane_billing.sqlite'), Number(options.products), Number(options.invoices));
    shop = `${options.products} products, ${options.invoices} invoices (generated in ${Date.now() - started} ms)`;
  }
  const server = await startServer(buildDir, folder);
  try {
    if (!(await server.invoke('has_any_users'))) await server.invoke('create_admin_account', ADMIN);
    await server.invoke('logout');
    const browser = await chromium.launch({ executablePath: process.env.QT_CHROMIUM || '/usr/bin/chromium', headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
    const runs = [];
    try {
      for (let i = 0; i < Number(options.runs); i++) runs.push(await measureOnce(browser, server.url));
    } finally {
      await browser.close();
    }
    const keys = runs.flatMap((r) => r.keys.times);
    const keyScripts = runs.flatMap((r) => r.keys.scripts);
    const pick = (name) => median(runs.map((r) => r[name]));
    console.log(`shop: ${shop}; page from ${buildDir}; median of ${runs.length} loads`);
    console.log(`History opened -> first rows visible: ${pick('historyMs')} ms, of which the back end's answer `
      + `${pick('historyAnswerMs')} ms (${pick('historyNodes')} elements)`);
    console.log(`Products opened -> first rows visible: ${pick('productsMs')} ms, of which the back end's longest answer `
      + `${pick('productsAnswerMs')} ms (${pick('productsNodes')} elements)`);
    console.log(`Products search per key, to the next frame: median ${median(keys).toFixed(1)} ms, max ${Math.max(...keys).toFixed(1)} ms;`
      + ` the page's script alone: median ${median(keyScripts).toFixed(1)} ms, max ${Math.max(...keyScripts).toFixed(1)} ms`);
    console.log(`renderer: JS heap peak ${pick('heapMiB').toFixed(0)} MiB, resident peak ${pick('rendererMiB').toFixed(0)} MiB`);
  } finally {
    await server.stop();
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

// The real program in its window, driven through WebKitWebDriver: the page
// served from qorvane://app/ under its policy, the bridge into the back end,
// the save dialog's hold on file writing, the calls' order around a dialog,
// long answers across a reload, the window's lock on navigation and the
// toolkit's colours following the page's theme.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { policyProbe, policyProbeExpected } from '../support/policy_probe.mjs';
import { buildDir, folderEnv, startWindow } from './webdriver.mjs';

// The toolkit's dark preference, which also draws the opened list of a
// drop-down, shows in the page as its preferred colour scheme. Waits until it
// is `dark`, then answers it.
const preferredScheme = (window, dark) => window.execute(`
  const scheme = matchMedia('(prefers-color-scheme: dark)');
  if (scheme.matches !== arguments[0]) await new Promise((changed) => scheme.addEventListener('change', changed, { once: true }));
  return scheme.matches ? 'dark' : 'light';`, [dark]);

describe('the window', () => {
  let window;
  before(async () => { window = await startWindow(); });
  after(async () => { await window?.close(); });

  test('opens the stored page from the app scheme, titled, at its configured size', async () => {
    assert.equal(await window.title(), 'Qorvane Tallwick');
    assert.match(await window.url(), /^qorvane:\/\/app\/(index\.html)?$/);
    const rect = await window.command('GET', '/window/rect');
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    const shrunk = await window.command('POST', '/window/rect', { width: 600, height: 400 });
    assert.ok(shrunk.width >= 1000 && shrunk.height >= 650, `shrunk to ${shrunk.width}x${shrunk.height}`);
    await window.command('POST', '/window/rect', { width: 1280, height: 800 });
  });

  test('the object is there before the page starts: the login gate has asked the back end', async () => {
    // The gate calls has_any_users from the page's start handler; on a fresh
    // folder it then shows the first-account form.
    await window.waitFor("return !document.getElementById('authSetupBox')?.classList.contains('hidden');", 'the first-account form');
    const described = await window.execute(`
      const own = Object.getOwnPropertyDescriptor(window, '__QORVANE__');
      return { configurable: own.configurable, writable: own.writable,
               services: [typeof __QORVANE__.invoke, typeof __QORVANE__.dialog.save, typeof __QORVANE__.dialog.message,
                          typeof __QORVANE__.dialog.confirm, typeof __QORVANE__.fs.writeTextFile, typeof __QORVANE__.fs.writeFile] };`);
    assert.deepEqual(described, { configurable: false, writable: false, services: Array(6).fill('function') });
    await window.screenshot('window');
  });

  test('invoke reaches the back end through the bridge and rejects with the plain error text', async () => {
    const answers = await window.execute(`
      const hasUsers = await __QORVANE__.invoke('has_any_users');
      const failure = await __QORVANE__.invoke('nope', {}).then(() => 'resolved', (error) => error);
      return { hasUsers, failure, type: typeof failure };`);
    assert.deepEqual(answers, { hasUsers: false, failure: 'Command nope not found', type: 'string' });
  });

  test('writes only to the path the last save dialog returned', async () => {
    const chosen = path.join(window.folder, 'export.xlsx');
    const other = path.join(window.folder, 'other.txt');
    window.setAnswers({ save: chosen });
    const outcome = await window.execute(`
      const [chosen, other] = arguments;
      const settle = (promise) => promise.then(() => 'written', (error) => error);
      const picked = await __QORVANE__.dialog.save({ defaultPath: 'export.xlsx', filters: [{ name: 'Excel', extensions: ['xlsx'] }] });
      const elsewhere = await settle(__QORVANE__.fs.writeTextFile(other, 'x'));
      const text = await settle(__QORVANE__.fs.writeTextFile(chosen, 'first ✓'));
      const bytes = await settle(__QORVANE__.fs.writeFile(chosen, new Uint8Array([0, 1, 2, 254, 255])));
      return { picked, elsewhere, text, bytes };`, [chosen, other]);
    assert.deepEqual(outcome, {
      picked: chosen,
      elsewhere: `Not allowed to write ${other}: it was not chosen in the save dialog`,
      text: 'written',
      bytes: 'written',
    });
    assert.equal(existsSync(other), false);
    assert.deepEqual([...readFileSync(chosen)], [0, 1, 2, 254, 255]);

    // A cancelled dialog withdraws the earlier choice.
    window.setAnswers({ save: null });
    const cancelled = await window.execute(`
      const picked = await __QORVANE__.dialog.save({ defaultPath: 'again.xlsx' });
      const write = await __QORVANE__.fs.writeTextFile(arguments[0], 'late').then(() => 'written', (error) => error);
      return { picked, write };`, [chosen]);
    assert.deepEqual(cancelled, { picked: null, write: `Not allowed to write ${chosen}: it was not chosen in the save dialog` });
    assert.deepEqual([...readFileSync(chosen)], [0, 1, 2, 254, 255]);
  });

  test('a confirmation dialog holds the calls after it until it is answered', async () => {
    window.setAnswers({ confirm: false });
    const order = await window.execute(`
      const settled = [];
      const asked = __QORVANE__.dialog.confirm('Delete?').then((answer) => settled.push('confirm:' + answer));
      const called = __QORVANE__.invoke('has_any_users').then(() => settled.push('invoke'), () => settled.push('invoke'));
      await Promise.all([asked, called]);
      return settled;`);
    assert.deepEqual(order, ['confirm:false', 'invoke']);
  });

  test('the policy blocks eval, inline handlers and inline scripts in the page, and allows style attributes', async () => {
    assert.deepEqual(await window.execute(`return await ${policyProbe};`), policyProbeExpected);
  });

  test('refuses malformed messages to the bridge and keeps serving', async () => {
    const outcome = await window.execute(`
      const post = (value) => window.webkit.messageHandlers.qorvane.postMessage(value)
        .then((text) => JSON.parse(text), (error) => 'rejected');
      // Nesting deep enough to exhaust the stack when the arguments are written out again.
      const deep = JSON.stringify({ op: 'invoke', cmd: 'has_any_users', args: {} })
        .replace('{}', '['.repeat(300000) + ']'.repeat(300000));
      return [await post('not json'), await post('{"op":"fly"}'), await post('[1]'), await post(deep), await post(42),
              await __QORVANE__.invoke('has_any_users')];`);
    // A text that is no call at all says what is wrong with it; a call of an
    // operation the bridge does not have is refused as such.
    const refused = { ok: false, error: 'unknown bridge call' };
    const [notJson, unknownOp, notObject, tooDeep, ...rest] = outcome;
    assert.equal(notJson.ok, false);
    assert.match(notJson.error, /^the call names no command: /);
    assert.deepEqual([unknownOp, notObject], [refused, refused]);
    assert.equal(tooDeep.ok, false);
    assert.match(tooDeep.error, /^invalid arguments for command `has_any_users`: .*nested deeper than/);
    assert.deepEqual(rest, ['rejected', false]);
  });

  test('refuses to navigate away from the app', async () => {
    for (const target of ['https://example.com/', 'file:///etc/passwd', 'http://127.0.0.1:9/']) {
      await window.execute(`location.href = arguments[0]; await new Promise((r) => setTimeout(r, 300)); return true;`, [target]);
      assert.match(await window.url(), /^qorvane:\/\/app\//, target);
      assert.equal(await window.execute('return typeof window.__QORVANE__.invoke;'), 'function');
    }
    // Anything the table does not hold is answered 404.
    const missing = await window.execute(`return (await fetch('qorvane://app/nope.js')).status;`);
    assert.equal(missing, 404);
  });

  test("the toolkit's colours follow the page's theme as the user switches it", async () => {
    const switchTo = (dark) => window.execute(`
      const toggle = document.getElementById('themeToggleInput');
      if (toggle.checked !== arguments[0]) toggle.click();
      return document.documentElement.getAttribute('data-theme');`, [dark]);
    assert.equal(await preferredScheme(window, false), 'light');
    assert.equal(await switchTo(true), 'dark');
    assert.equal(await preferredScheme(window, true), 'dark');
    assert.equal(await switchTo(false), 'light');
    assert.equal(await preferredScheme(window, false), 'light');
  });

  test('after a reload the bridge is there again', async () => {
    // The old page is marked, so the wait cannot end on it before the reload starts.
    await window.execute('window.beforeReload = true; setTimeout(() => location.reload(), 0); return true;');
    await window.waitFor("return !window.beforeReload && document.readyState === 'complete' && typeof window.__QORVANE__?.invoke === 'function';", 'the reloaded page');
    assert.equal(await window.execute("return await __QORVANE__.invoke('has_any_users');"), false);
  });
});

describe('a long answer', () => {
  let window;
  before(async () => {
    window = await startWindow();
    await window.execute(`
      await __QORVANE__.invoke('create_admin_account', { name: 'Boss', email: 'boss@shop.com', password: 'secret1' });
      const products = Array.from({ length: 3000 }, (_, i) => ({
        name: 'Çay ✓ ' + i + ' ' + 'x'.repeat(60), unit: 'pcs', purchase_price: 1.5, sale_price: 2.25, stock_qty: 10, low_stock_alert: 1 }));
      await __QORVANE__.invoke('bulk_import_products', { products });
      return true;`);
  });
  after(async () => { await window?.close(); });

  test('reaches the page whole, in its order among the calls around it', async () => {
    const outcome = await window.execute(`
      const settled = [];
      const long = __QORVANE__.invoke('get_products').then((rows) => { settled.push('long'); return rows; });
      const short = __QORVANE__.invoke('has_any_users').then(() => settled.push('short'));
      const failed = __QORVANE__.invoke('nope').catch((error) => settled.push(error));
      const rows = await long;
      await Promise.all([short, failed]);
      return { settled, count: rows.length, size: JSON.stringify(rows).length,
               names: rows.filter((row) => row.name === 'Çay ✓ 2999 ' + 'x'.repeat(60)).length, price: rows[0].sale_price };`);
    assert.deepEqual(outcome.settled, ['long', 'short', 'Command nope not found']);
    assert.equal(outcome.count, 3000);
    assert.ok(outcome.size > 256 * 1024, `the answer is ${outcome.size} characters`);
    assert.deepEqual([outcome.names, outcome.price], [1, 2.25]);
    // Nothing else is served where long answers are fetched.
    assert.equal(await window.execute("return (await fetch('qorvane://app/__answer/1')).status;"), 404);
  });

  test("a reload drops the old page's long answers, stored or still to come, and the new page's calls work", async () => {
    // A held confirmation keeps the call after it waiting until the new page is there.
    window.setAnswers({ confirm: true, hold: true });
    const unread = await window.execute(`
      const post = (call) => window.webkit.messageHandlers.qorvane.postMessage(JSON.stringify(call)).then(JSON.parse);
      const products = { op: 'invoke', cmd: 'get_products', args: {} };
      const stored = await post(products);  // stored for this page, never fetched
      __QORVANE__.dialog.confirm('Wait?');
      post(products);  // answered for this page after it has gone
      window.beforeReload = true;
      setTimeout(() => location.reload(), 0);
      return stored.fetch;`);
    await window.waitFor("return !window.beforeReload && document.readyState === 'complete' && typeof window.__QORVANE__?.invoke === 'function';", 'the reloaded page');
    window.setAnswers({ confirm: true });
    const outcome = await window.execute(`
      const [stored] = arguments;
      // Calls are served in order: once this is answered, so is the old page's waiting call.
      await __QORVANE__.invoke('has_any_users');
      // The old page's waiting answer would have been stored under the next number.
      const waited = stored.replace(/[0-9]+$/, (number) => String(Number(number) + 1));
      const statuses = [(await fetch(stored)).status, (await fetch(waited)).status];
      const rows = await __QORVANE__.invoke('get_products');
      return { statuses, count: rows.length };`, [unread]);
    assert.deepEqual(outcome, { statuses: [404, 404], count: 3000 });
  });

  test('an answer the page cannot fetch fails its call with an error text', async () => {
    // The page forbids itself every fetch; the bridge's fetch of the answer then fails.
    const failure = await window.execute(`
      const policy = document.createElement('meta');
      policy.httpEquiv = 'Content-Security-Policy';
      policy.content = "connect-src 'none'";
      document.head.append(policy);
      const error = await __QORVANE__.invoke('get_products').then(() => 'resolved', (error) => error);
      const short = await __QORVANE__.invoke('has_any_users');
      return { type: typeof error, error: String(error), short };`);
    assert.equal(failure.type, 'string');
    assert.match(failure.error, /^The answer to this call could not be read: /);
    assert.equal(failure.short, true);
  });
});

describe('a restart of the window', () => {
  test('keeps the local storage (the theme) and the data folder', async () => {
    const first = await startWindow();
    const folder = first.folder;
    try {
      await first.execute("localStorage.setItem('qorvane_theme', 'dark'); return true;");
      await first.closeKeepingFolder();
      const second = await startWindow({ folder });
      try {
        assert.equal(await second.execute("return localStorage.getItem('qorvane_theme');"), 'dark');
        assert.equal(await preferredScheme(second, true), 'dark', "the toolkit's colours start in the kept theme");
        assert.ok(existsSync(path.join(second.dataDir, 'webview', 'data')), 'the web data lives in the data folder');
      } finally {
        await second.closeKeepingFolder();
      }
    } finally {
      rmSync(folder, { recursive: true, force: true, maxRetries: 25, retryDelay: 200 });
    }
  });
});

describe('start-up', () => {
  test('a database that cannot be opened ends the program with its message alone and no window', () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'qt-window-'));
    try {
      // A folder where the database file should be.
      mkdirSync(path.join(folder, 'data', 'com.qorvane.tallwick', 'qorvane_billing.sqlite'), { recursive: true });
      const run = spawnSync(path.join(buildDir, 'qorvane-tallwick'), [], { env: folderEnv(folder), encoding: 'utf8', timeout: 60000 });
      assert.notEqual(run.status, 0);
      assert.match(run.stderr, /^could not open database: /m);
      // The window made before the failed setup goes without a complaint from GTK.
      assert.doesNotMatch(run.stderr, /CRITICAL|gtk_main_quit/);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

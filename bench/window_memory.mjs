// Window memory benchmark (not a test): the program's peak resident memory in
// its real window against page-test-server's, for the same answers, on the
// benchmark's shop (100,000 products, 250,000 invoices) after opening Dashboard,
// History and Products.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/window_memory.mjs [--db FILE] [--runs N]
//
// --db is the shop file (default: the one bench_catalogue_bench keeps in
// build/bench-cache/; run that benchmark once first). QORVANE_BUILD_DIR names
// the build folder (default ./build). The window is driven by WebKitWebDriver,
// the page test server by Debian's Chromium with the page tests' stand-in for
// the bridge. Reports, as the median of --runs starts of each (default 3): the
// peak resident memory (VmHWM) of the program, of its web process, and of
// page-test-server, and what each held at the login form before any long answer.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { buildDir, startWindow } from '../tests/window/webdriver.mjs';
import { descendants, memoryMiB, standIn, startServer } from './page_server.mjs';

const { values: options } = parseArgs({
  options: {
    db: { type: 'string', default: path.join(buildDir, 'bench-cache', 'shop-100k-250k.sqlite') },
    runs: { type: 'string', default: '3' },
  },
});
const ADMIN = { name: 'Bench', email: 'bench@example.com', password: 'bench-password-1' };
// Each screen, and what shows that its answers arrived and were drawn.
const SCREENS = [
  ['dashboard', '#dash2RecentInvoices .dash2-feed-item'],
  ['history', '#historyTableBody tr td.inv-no'],
  ['products', '#productsTableBody tr td.cell-strong'],
];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

if (!existsSync(options.db)) {
  console.error(`no shop at ${options.db}: run build/bench_catalogue_bench once, or give --db`);
  process.exit(2);
}

// A fresh HOME with a copy of the shop as the program's database.
function shopFolder() {
  const folder = mkdtempSync(path.join(tmpdir(), 'qt-window-memory-'));
  const dataDir = path.join(folder, 'data', 'com.qorvane.tallwick');
  mkdirSync(dataDir, { recursive: true });
  copyFileSync(options.db, path.join(dataDir, 'qorvane_billing.sqlite'));
  return folder;
}

const peakMiB = (pid) => memoryMiB(pid, 'VmHWM');
// What the program holds before any long answer: at the login form.
const floorMiB = (pid) => memoryMiB(pid, 'VmRSS');

// The shop's administrator, made through the back end and logged out again, so
// both sides start at the login form.
async function addAdministrator(folder) {
  const server = await startServer(buildDir, folder);
  try {
    if (!(await server.invoke('has_any_users'))) await server.invoke('create_admin_account', ADMIN);
    await server.invoke('logout');
  } finally {
    await server.stop();
  }
}

// The same steps in the window's page, as scripts for WebKitWebDriver.
const loginScript = (admin) => `
  document.getElementById('authLoginEmail').value = ${JSON.stringify(admin.email)};
  document.getElementById('authLoginPassword').value = ${JSON.stringify(admin.password)};
  document.getElementById('authLoginBtn').click();
  return true;`;
const openScript = (view) => `document.querySelector('.navbtn[data-view="${view}"]').click(); return true;`;
const shownScript = (cell) => `return document.querySelector(${JSON.stringify(cell)}) !== null;`;
const loggedInScript = "return document.getElementById('authGate')?.classList.contains('hidden') === true;";

async function measureServer(browser) {
  const folder = shopFolder();
  try {
    await addAdministrator(folder);
    const server = await startServer(buildDir, folder);
    try {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.addInitScript({ content: standIn });
      const page = await context.newPage();
      page.setDefaultTimeout(600000);
      await page.goto(server.url);
      await page.locator('#authLoginBtn').waitFor();
      const floor = floorMiB(server.pid);
      await page.fill('#authLoginEmail', ADMIN.email);
      await page.fill('#authLoginPassword', ADMIN.password);
      await page.click('#authLoginBtn');
      await page.locator('#authGate').waitFor({ state: 'hidden' });
      for (const [view, cell] of SCREENS) {
        await page.click(`.navbtn[data-view="${view}"]`);
        await page.locator(cell).first().waitFor();
      }
      const peak = peakMiB(server.pid);
      await context.close();
      return { server: peak, serverFloor: floor };
    } finally {
      await server.stop();
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

async function measureWindow() {
  const folder = shopFolder();
  try {
    await addAdministrator(folder);
    const window = await startWindow({ folder });
    try {
      const until = (script, what) => window.waitFor(script, what, 600000);
      await until("return document.getElementById('authLoginBtn') !== null;", 'the login form');
      const [program] = descendants(path.join(buildDir, 'qorvane-tallwick'));
      const floor = floorMiB(program);
      await window.execute(loginScript(ADMIN));
      await until(loggedInScript, 'the login');
      for (const [view, cell] of SCREENS) {
        await window.execute(openScript(view));
        await until(shownScript(cell), view);
      }
      const webProcesses = descendants('WebKitWebProcess');
      return { program: peakMiB(program), programFloor: floor, web: Math.max(0, ...webProcesses.map(peakMiB)) };
    } finally {
      await window.closeKeepingFolder();
    }
  } finally {
    rmSync(folder, { recursive: true, force: true, maxRetries: 25, retryDelay: 200 });
  }
}

const browser = await chromium.launch({ executablePath: process.env.QT_CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
const runs = [];
try {
  // Interleaved, so a busy machine weighs on both sides alike.
  for (let i = 0; i < Number(options.runs); i++) {
    runs.push({ ...(await measureServer(browser)), ...(await measureWindow()) });
  }
} finally {
  await browser.close();
}
const pick = (name) => median(runs.map((r) => r[name])).toFixed(0);
console.log(`shop: ${options.db}; program from ${buildDir}; median of ${runs.length} starts of each, after ${SCREENS.map(([v]) => v).join(', ')}`);
console.log(`peak resident memory: window program ${pick('program')} MiB (its web process ${pick('web')} MiB), `
  + `page-test-server ${pick('server')} MiB`);
console.log(`resident at the login form, before any long answer: window program ${pick('programFloor')} MiB, `
  + `page-test-server ${pick('serverFloor')} MiB`);
for (const run of runs) {
  console.log(`  run: program ${run.program.toFixed(0)} (floor ${run.programFloor.toFixed(0)}), web ${run.web.toFixed(0)}, `
    + `server ${run.server.toFixed(0)} (floor ${run.serverFloor.toFixed(0)}) MiB`);
}

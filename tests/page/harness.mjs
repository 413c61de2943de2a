// Shared harness of the browser tests: the real back end behind
// build/page-test-server, Debian's Chromium driven by playwright-core, and a
// stand-in for the window's window.__QORVANE__ whose dialogs the test answers.
// The API is described in README.md beside this file; keep it stable.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.QORVANE_BUILD_DIR || path.resolve(here, '../../build');
export const shotsDir = process.env.QORVANE_SHOTS_DIR || path.join(buildDir, 'shots');
const chromiumPath = process.env.QORVANE_CHROMIUM || '/usr/bin/chromium';

// The account the helpers create and log in with unless told otherwise.
export const ADMIN = Object.freeze({ name: 'Test Owner', email: 'owner@example.com', password: 'secret123' });

// The text a write to a path the last save dialog did not return is refused with
// (the window answers the same).
export const writeRefusedText = (filePath) => `Not allowed to write ${filePath}: it was not chosen in the save dialog`;

// A failed command from Node: message is the back end's error text, unchanged.
export class InvokeError extends Error {}

const launchArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
];

// Runs before any script of every page: the stand-in for the window's object.
// invoke posts to the server; dialogs and file writing go to the test through
// the __qtTestBridge binding and answer {ok, value} or {ok: false, error}.
// Every call and bridge operation under way is tracked, so that the test can
// wait until the page has done all it will do (view.settle).
const standInScript = `(() => {
  const pending = new Set();
  const track = (promise) => {
    pending.add(promise);
    const done = () => pending.delete(promise);
    promise.then(done, done);
    return promise;
  };
  // A turn of the task queue by a message, which a test's fake clock leaves alone.
  const Channel = MessageChannel;
  const turn = () => new Promise((resolve) => {
    const channel = new Channel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
  // Resolves once no call is under way after a turn of the task queue, so the
  // steps that follow an answer have run and started any call they make.
  const idle = async () => {
    for (;;) {
      await turn();
      if (pending.size === 0) return;
      await Promise.allSettled([...pending]);
    }
  };
  Object.defineProperty(window, '__qtIdle', { value: idle, enumerable: false });
  const bridge = (op, payload) => track(window.__qtTestBridge(op, payload)
    .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error))));
  const toBase64 = (bytes) => {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  };
  const api = {
    invoke(cmd, args = {}) {
      return track(fetch('/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd, args: args ?? {} }),
      }).then((response) => response.json(), (failure) => Promise.reject(String(failure)))
        .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error))));
    },
    dialog: Object.freeze({
      save(options = {}) { return bridge('save', options ?? {}); },
      message(text) { bridge('message', String(text)); return Promise.resolve(); },
      confirm(text) { return bridge('confirm', String(text)); },
    }),
    fs: Object.freeze({
      writeTextFile(path, text) { return bridge('writeText', { path, text: String(text) }); },
      writeFile(path, bytes) {
        const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
        return bridge('writeBytes', { path, base64: toBase64(view) });
      },
    }),
  };
  Object.defineProperty(window, '__QORVANE__', { value: Object.freeze(api), enumerable: false, configurable: false, writable: false });
})();`;

async function startServer(folder, extraArgs, extraEnv) {
  const env = {
    ...process.env,
    ...extraEnv,
    HOME: folder,
    XDG_DATA_HOME: path.join(folder, 'data'),
    XDG_CONFIG_HOME: path.join(folder, 'config'),
  };
  delete env.USERPROFILE;  // the Documents folder then comes from HOME
  const child = spawn(path.join(buildDir, 'page-test-server'), ['--port', '0', ...extraArgs], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`page-test-server exited with ${code} before listening: ${stderr}`)));
    lines.once('line', (line) => {
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line from page-test-server: ${line}`));
    });
  });
  child.removeAllListeners('exit');
  return { child, url, stderr: () => stderr };
}

// Starts the real back end on a fresh HOME/XDG folder and a headless Chromium.
// One per test file as a rule: call close() in after(). `serverArgs` go to
// page-test-server as they are (the mail options of a test SMTP server).
// serverEnv adds to the back end's environment (for instance its TZ).
export async function startApp({ serverArgs = [], serverEnv = {} } = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), 'qt-page-'));
  const server = await startServer(folder, serverArgs, serverEnv);
  let browser;
  try {
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: launchArgs });
  } catch (failure) {
    server.child.kill('SIGTERM');
    throw failure;
  }

  const app = {
    url: server.url,
    folder,
    dataDir: path.join(folder, 'data', 'com.qorvane.tallwick'),
    browser,

    // Calls a command directly (setting up and reading back data). Resolves with
    // its JSON value; rejects with an InvokeError whose message is the error text.
    async invoke(cmd, args = {}) {
      const response = await fetch(new URL('invoke', server.url), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ cmd, args }),
      });
      const answer = await response.json();
      if (!answer.ok) throw new InvokeError(answer.error);
      return answer.value;
    },

    // Creates the administrator unless one exists, then logs the back end out again.
    // The back end has one session for the whole server: the page and these calls share it.
    async createAdmin(user = ADMIN) {
      if (!(await app.invoke('has_any_users'))) {
        await app.invoke('create_admin_account', { name: user.name, email: user.email, password: user.password });
        await app.invoke('logout');
      }
      return user;
    },

    // Logs the back end's one session in as this account (the page shares it).
    login: (user = ADMIN) => app.invoke('login', { email: user.email, password: user.password }),

    // Creates an account of that role (as the administrator), then logs out again.
    async createUser(user, admin = ADMIN) {
      await app.createAdmin(admin);
      await app.login(admin);
      try {
        await app.invoke('create_user', { name: user.name, email: user.email, password: user.password, role: user.role });
      } finally {
        await app.invoke('logout');
      }
      return user;
    },

    // Opens the page in a fresh browser context with the stand-in object.
    openPage: (options = {}) => openPage(app, options),

    async close() {
      await browser.close().catch(() => {});
      server.child.kill('SIGTERM');
      await new Promise((resolve) => (server.child.exitCode !== null ? resolve() : server.child.once('exit', resolve)));
      rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },

    serverStderr: server.stderr,
  };
  return app;
}

async function openPage(app, { path: pagePath = '', viewport = { width: 1280, height: 800 }, timezoneId, now, clock } = {}) {
  const context = await app.browser.newContext({ viewport, ...(timezoneId ? { timezoneId } : {}) });
  // A fixed instant for the page's clock (its dates only; timers still run).
  if (now !== undefined) await context.clock.setFixedTime(now);
  // A fake clock from that instant: it runs on, and the test moves the page's
  // timers ahead with context.clock.runFor / fastForward.
  if (clock !== undefined) await context.clock.install({ time: clock });
  const page = await context.newPage();
  const view = {
    page,
    context,
    // What the page's console and uncaught errors said (CSP refusals included).
    errors: [],
    // Answer of the next save dialogs: a path, or null for a cancelled dialog.
    savePath: null,
    // Answer of the next confirmation dialogs.
    confirmAnswer: true,
    // Options the page passed to each dialog.save, in order.
    saveDialogs: [],
    // What the page wrote: {path, text} or {path, bytes: Buffer}, in order.
    written: [],
    // Texts of dialog.message and dialog.confirm, in order.
    messages: [],
    confirms: [],
    // The path the last save dialog returned (null after a cancel).
    lastSavedPath: null,
    // When set, every file write fails with this error text (a full disk).
    writeError: null,

    // Fills the login gate's form and waits until the gate closes and the start
    // of work has shown its landing view (it switches there once the settings
    // arrive, over any view opened before). Reloads first when the gate shows
    // the first-account form (the account was made after load).
    async login(user = ADMIN) {
      if (await page.locator('#authLoginBox').isHidden()) {
        await page.reload();
        await page.locator('#authLoginBox').waitFor({ state: 'visible' });
      }
      await page.fill('#authLoginEmail', user.email);
      await page.fill('#authLoginPassword', user.password);
      // The start of work asks for the daily backup in the same task that then
      // shows the landing view: once that call is out, a later evaluate runs
      // after the switch.
      const started = page.waitForRequest((request) => new URL(request.url()).pathname === '/invoke'
        && JSON.parse(request.postData() || '{}').cmd === 'run_auto_backup_if_needed');
      await page.click('#authLoginBtn');
      await page.locator('#authGate').waitFor({ state: 'hidden' });
      await started;
      await page.evaluate(() => 0);
    },

    // Writes the page's picture to <shots>/<name>.png and answers the file's path.
    async screenshot(name) {
      mkdirSync(shotsDir, { recursive: true });
      const file = path.join(shotsDir, `${name}.png`);
      await page.screenshot({ path: file });
      return file;
    },

    // Waits until the page has acted on every answer so far: its calls and
    // dialogs have their answers and the steps after them have run. The way to
    // see that something did not happen (a declined question, a cancelled
    // dialog) without waiting for a time.
    settle: () => page.evaluate(() => window.__qtIdle()),

    close: () => context.close(),
  };

  page.on('console', (message) => {
    if (message.type() === 'error') view.errors.push(message.text());
  });
  page.on('pageerror', (failure) => view.errors.push(String(failure)));

  await context.exposeFunction('__qtTestBridge', (op, payload) => {
    switch (op) {
    case 'save':
      view.saveDialogs.push(payload);
      view.lastSavedPath = view.savePath;
      return { ok: true, value: view.savePath };
    case 'message':
      view.messages.push(payload);
      return { ok: true, value: null };
    case 'confirm':
      view.confirms.push(payload);
      return { ok: true, value: Boolean(view.confirmAnswer) };
    case 'writeText':
    case 'writeBytes':
      if (view.lastSavedPath === null || payload.path !== view.lastSavedPath) {
        return { ok: false, error: writeRefusedText(payload.path) };
      }
      if (view.writeError !== null) return { ok: false, error: String(view.writeError) };
      view.written.push(op === 'writeText'
        ? { path: payload.path, text: payload.text }
        : { path: payload.path, bytes: Buffer.from(payload.base64, 'base64') });
      return { ok: true, value: null };
    default:
      return { ok: false, error: `unknown stand-in operation ${op}` };
    }
  });
  await context.addInitScript({ content: standInScript });
  await page.goto(new URL(pagePath, app.url).href, { waitUntil: 'load' });
  return view;
}

// Waits until the toast shows exactly this text; with `error` given, also
// that it is (true) or is not (false) the error toast.
export async function waitForToast(page, text, { error } = {}) {
  await page.waitForFunction(
    ([expected, isError]) => {
      const toast = document.getElementById('toast');
      return toast.classList.contains('show') && toast.textContent === expected &&
        (isError === null || toast.classList.contains('error') === isError);
    },
    [text, error ?? null],
    { timeout: 30000 }
  );
}

// Polls a condition of the test's own state (recorded writes, calls) until it holds.
// The UTC dates from `since` to now. A date that the page or the back end
// stamped in between is one of them, even when a run goes over midnight.
export function utcDatesSince(since) {
  return [...new Set([since, new Date()].map((moment) => moment.toISOString().slice(0, 10)))];
}

export async function until(condition, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Resolves with the Playwright Response once the page has the whole answer of
// its next call of `cmd`, and the page's tasks queued behind it have run.
// Start waiting before the action that makes the call.
export async function answerOf(page, cmd, timeout = 30000) {
  const response = await page.waitForResponse((r) => new URL(r.url()).pathname === '/invoke'
    && JSON.parse(r.request().postData() || '{}').cmd === cmd, { timeout });
  await response.finished();
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return response;
}

// Switches the page's theme ("light" or "dark") for a screenshot and waits
// until the colours' transitions have ended.
export async function setTheme(page, theme) {
  await page.evaluate(async (t) => {
    document.documentElement.dataset.theme = t;
    // A transition cut short by a later style change settles as cancelled.
    await Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => {})));
  }, theme);
}

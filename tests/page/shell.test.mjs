// The page's frame: the login gate, the sidebar of each role, log-out, the
// theme and the shared helpers, against the real back end.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ADMIN, startApp, utcDatesSince } from './harness.mjs';

// Dates the page stamps are checked against the UTC dates since the file began.
const started = new Date();

const ALL_NAV_TEXTS = [
  '🏠 Dashboard', '🧾 New Invoice', '📦 Products', '⚠️ Expired & Wastage', '🏭 Vendors', '📜 Invoice History',
  '📊 Reports', '💸 Cost Factors', '💾 Backup & Restore', '🤖 Automation Settings', '👤 User Management',
  '⚙️ Shop Settings',
];

const MANAGER = Object.freeze({ name: 'Mina Manager', email: 'manager@example.com', password: 'manager123', role: 'manager' });
const CASHIER = Object.freeze({ name: 'cashier jones', email: 'cashier@example.com', password: 'cashier123', role: 'cashier' });

// The commands the page sent, in order, read from its requests to /invoke.
function recordCommands(page) {
  const commands = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && new URL(request.url()).pathname === '/invoke') {
      commands.push(JSON.parse(request.postData()).cmd);
    }
  });
  return commands;
}

// What the frame shows after a login: visible sidebar buttons, the active
// one, the visible views and the user footer.
async function frameState(page) {
  return page.evaluate(() => ({
    nav: [...document.querySelectorAll('.navbtn')].filter((b) => b.offsetParent !== null).map((b) => b.textContent.trim()),
    active: [...document.querySelectorAll('.navbtn.active')].map((b) => b.dataset.view),
    views: [...document.querySelectorAll('.view')].filter((v) => !v.classList.contains('hidden')).map((v) => v.id),
    name: document.getElementById('currentUserName').textContent,
    role: document.getElementById('currentUserRole').innerText,
  }));
}

// The login gate closes before the start of work has shown the landing view:
// wait for it, so what a test reads is the started frame.
async function waitForLanding(page, landing) {
  await page.waitForFunction((name) => document.querySelector('.navbtn.active')?.dataset.view === name
    && !document.getElementById(`view-${name}`).classList.contains('hidden'), landing);
}

async function toastState(page) {
  return page.evaluate(() => {
    const toast = document.getElementById('toast');
    return { text: toast.textContent, show: toast.classList.contains('show'), error: toast.classList.contains('error') };
  });
}

// Clicks a view's sidebar button, even one the role does not see (a hidden
// button still takes a script's click): the shell itself must refuse.
const showView = (page, name) => page.evaluate((view) => document.querySelector(`.navbtn[data-view="${view}"]`).click(), name);

describe('first start', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app?.close(); });

  test('a failing has_any_users leaves the gate without a form and with the failure text', async () => {
    const view = await app.openPage();
    try {
      await view.page.route('**/invoke', (route) => (JSON.parse(route.request().postData()).cmd === 'has_any_users'
        ? route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'disk is gone' }) })
        : route.continue()));
      await view.page.reload();
      await view.page.locator('#authStatusMsg', { hasText: 'Failed' }).waitFor();
      assert.equal(await view.page.textContent('#authStatusMsg'), 'Failed to load the login system: disk is gone');
      assert.equal(await view.page.textContent('#authGateTitle'), 'Sign In');
      assert.ok(await view.page.locator('#authSetupBox').isHidden());
      assert.ok(await view.page.locator('#authLoginBox').isHidden());
    } finally {
      await view.close();
    }
  });

  test('asks for the administrator, refuses incomplete forms without a call, then logs the new admin in', async () => {
    const view = await app.openPage();
    const { page } = view;
    const commands = recordCommands(page);
    try {
      await page.locator('#authSetupBox').waitFor();
      assert.equal(await page.textContent('#authGateTitle'), 'Welcome to Qorvane Tallwick');
      assert.equal(await page.textContent('#authStatusMsg'), "Let's set up your Admin (owner) account first.");
      assert.ok(await page.locator('#authLoginBox').isHidden());
      assert.deepEqual(await page.locator('#authSetupBox label.small').allTextContents(),
        ['Your Name', 'Email', 'Password', 'Confirm Password']);
      assert.equal(await page.getAttribute('#authSetupPassword', 'placeholder'), 'At least 6 characters');
      assert.equal(await page.getAttribute('#authSetupConfirm', 'placeholder'), 'Re-enter password');

      const refused = [
        { name: '   ', email: 'a@example.com', password: 'secret123', confirm: 'secret123', error: 'Please fill in all fields.' },
        { name: 'Ann', email: '  ', password: 'secret123', confirm: 'secret123', error: 'Please fill in all fields.' },
        { name: 'Ann', email: 'a@example.com', password: '', confirm: '', error: 'Please fill in all fields.' },
        { name: 'Ann', email: 'a@example.com', password: 'secret123', confirm: 'secret124', error: 'Passwords do not match.' },
        { name: 'Ann', email: 'a@example.com', password: 'secret123', confirm: '', error: 'Passwords do not match.' },
      ];
      for (const c of refused) {
        await page.fill('#authSetupName', c.name);
        await page.fill('#authSetupEmail', c.email);
        await page.fill('#authSetupPassword', c.password);
        await page.fill('#authSetupConfirm', c.confirm);
        await page.click('#authSetupBtn');
        assert.equal(await page.textContent('#authSetupError'), c.error, JSON.stringify(c));
        assert.ok(await page.locator('#authSetupError').isVisible());
      }
      // Enter in a complete form submits nothing: only the button acts.
      await page.fill('#authSetupName', ADMIN.name);
      await page.fill('#authSetupEmail', ADMIN.email);
      await page.fill('#authSetupPassword', ADMIN.password);
      await page.fill('#authSetupConfirm', ADMIN.password);
      await page.press('#authSetupConfirm', 'Enter');
      assert.equal(await app.invoke('has_any_users'), false);
      // Recording starts after the page's own has_any_users: nothing was sent since.
      assert.deepEqual(commands, []);

      const backupAsked = page.waitForRequest((request) => new URL(request.url()).pathname === '/invoke'
        && JSON.parse(request.postData()).cmd === 'run_auto_backup_if_needed');
      await page.click('#authSetupBtn');
      await page.locator('#authGate').waitFor({ state: 'hidden' });
      await backupAsked;
      assert.deepEqual(await frameState(page), {
        nav: ALL_NAV_TEXTS, active: ['dashboard'], views: ['view-dashboard'], name: ADMIN.name, role: 'Admin',
      });
      assert.equal(await app.invoke('has_any_users'), true);
      // The settings are awaited before the first screen: they come right after the account.
      assert.deepEqual(commands.slice(0, 2), ['create_admin_account', 'get_shop_settings']);

      await page.reload();
      await page.locator('#authLoginBox').waitFor();
      assert.equal(await page.textContent('#authGateTitle'), 'Sign In');
      assert.equal(await page.textContent('#authStatusMsg'), 'Please log in to continue.');
      assert.ok(await page.locator('#authSetupBox').isHidden());
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
    }
  });
});

describe('accounts, roles and log-out', () => {
  let app;
  before(async () => {
    app = await startApp();
    await app.createAdmin();
    await app.createUser(MANAGER);
    await app.createUser(CASHIER);
  });
  after(async () => { await app?.close(); });

  test('a wrong password shows the refusal, keeps the fields and gives the button back', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await page.locator('#authLoginBox').waitFor();
      await page.fill('#authLoginEmail', '  ');
      await page.fill('#authLoginPassword', 'whatever');
      await page.click('#authLoginBtn');
      assert.equal(await page.textContent('#authLoginError'), 'Please enter your email and password.');

      await page.fill('#authLoginEmail', ADMIN.email);
      await page.fill('#authLoginPassword', 'not-the-password');
      await page.click('#authLoginBtn');
      await page.locator('#authLoginError', { hasText: '❌' }).waitFor();
      assert.equal(await page.textContent('#authLoginError'), '❌ Incorrect email or password.');
      assert.equal(await page.inputValue('#authLoginEmail'), ADMIN.email);
      assert.equal(await page.inputValue('#authLoginPassword'), 'not-the-password');
      assert.equal(await page.textContent('#authLoginBtn'), '🔓 Log In');
      assert.ok(await page.isEnabled('#authLoginBtn'));
      assert.ok(await page.locator('#authGate').isVisible());
    } finally {
      await view.close();
    }
  });

  test('each role sees exactly its sidebar and lands on its first view', async () => {
    const roles = [
      { user: ADMIN, nav: ALL_NAV_TEXTS, landing: 'dashboard', role: 'Admin' },
      {
        user: MANAGER,
        nav: ['🏠 Dashboard', '🧾 New Invoice', '📦 Products', '⚠️ Expired & Wastage', '🏭 Vendors', '💾 Backup & Restore', '🤖 Automation Settings'],
        landing: 'dashboard',
        role: 'Manager',
      },
      // The footer capitalises each word of the stored label.
      { user: CASHIER, nav: ['🧾 New Invoice', '📦 Products'], landing: 'billing', role: 'Cashier / Sales Man' },
    ];
    for (const r of roles) {
      const view = await app.openPage();
      try {
        await view.login(r.user);
        await waitForLanding(view.page, r.landing);
        assert.deepEqual(await frameState(view.page), {
          nav: r.nav, active: [r.landing], views: [`view-${r.landing}`], name: r.user.name, role: r.role,
        }, r.user.email);
        if (r.user === ADMIN) await view.screenshot('shell-admin-light');
      } finally {
        await view.close();
        await app.invoke('logout');
      }
    }
  });

  test('a view the role may not open is refused with the error toast and nothing changes', async () => {
    const cases = [
      { user: MANAGER, landing: 'dashboard', refused: ['users', 'reports', 'settings'], allowed: 'vendors' },
      { user: CASHIER, landing: 'billing', refused: ['dashboard', 'users', 'backup'], allowed: 'products' },
      { user: ADMIN, landing: 'dashboard', refused: [], allowed: 'users' },
    ];
    for (const c of cases) {
      const view = await app.openPage();
      const { page } = view;
      try {
        await view.login(c.user);
        await waitForLanding(page, c.landing);
        const start = await frameState(page);
        for (const viewName of c.refused) {
          await page.evaluate(() => document.getElementById('toast').classList.remove('show', 'error'));
          await showView(page, viewName);
          assert.deepEqual(await toastState(page), { text: "You don't have access to this page.", show: true, error: true },
            `${c.user.role} ${viewName}`);
          assert.deepEqual(await frameState(page), start);
        }
        await showView(page, c.allowed);
        const shown = await frameState(page);
        assert.deepEqual([shown.active, shown.views], [[c.allowed], [`view-${c.allowed}`]]);
      } finally {
        await view.close();
        await app.invoke('logout');
      }
    }
  });

  test('showing the billing view adds a first line only to an invoice without lines', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login(CASHIER);
      await waitForLanding(page, 'billing');
      // The start of work drew the first line; showing the view again adds none.
      const lines = () => page.locator('#itemsBody tr').count();
      assert.equal(await lines(), 1);
      await page.click('[data-view="products"]');
      await page.click('[data-view="billing"]');
      assert.equal(await lines(), 1);
      await page.click('#itemsBody .item-remove');
      assert.equal(await lines(), 0);
      await page.click('[data-view="billing"]');
      assert.equal(await lines(), 1);
      assert.match(await page.inputValue('#invDate'), /^\d{4}-\d{2}-\d{2}$/);
      assert.ok(utcDatesSince(started).includes(await page.inputValue('#invDate')));
      assert.match(await page.textContent('#invNumber'), /^INV-\d{8}-\d{6}$/);
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test('the login gate and an open dialog keep the page beneath out of reach of mouse and keyboard', async () => {
    const view = await app.openPage();
    const { page } = view;
    // Where the focus is: inside the element, on nothing, or elsewhere.
    const focusWithin = (id) => page.evaluate((within) => {
      const active = document.activeElement;
      if (!active || active === document.body) return 'nothing';
      return document.getElementById(within).contains(active) ? 'inside' : active.id || active.className;
    }, id);
    try {
      await page.locator('#authLoginBox').waitFor();
      for (let i = 0; i < 8; i++) {
        await page.keyboard.press('Tab');
        assert.ok(['inside', 'nothing'].includes(await focusWithin('authGate')), `tab ${i}`);
      }
      assert.equal(await page.evaluate(() => document.getElementById('appShell').inert), true);

      await view.login(MANAGER);
      await waitForLanding(page, 'dashboard');
      assert.equal(await page.evaluate(() => document.getElementById('appShell').inert), false);
      await page.click('[data-view="products"]');
      await page.click('#openAddProductBtn');
      assert.equal(await focusWithin('productModalOverlay'), 'inside');
      for (let i = 0; i < 14; i++) {
        await page.keyboard.press('Tab');
        assert.ok(['inside', 'nothing'].includes(await focusWithin('productModalOverlay')), `tab ${i}`);
      }
      // Neither Escape nor a click beside the dialog closes it, and the sidebar takes no click.
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 5);
      const navBox = await page.locator('[data-view="vendors"]').boundingBox();
      await page.mouse.click(navBox.x + 10, navBox.y + navBox.height / 2);
      assert.ok(await page.locator('#productModalOverlay').isVisible());
      assert.equal(await page.locator('.navbtn.active').getAttribute('data-view'), 'products');
      assert.equal(await page.evaluate(() => document.querySelector('main.content').inert || document.getElementById('appShell').inert), true);

      await page.click('#productModalCancel');
      assert.ok(await page.locator('#productModalOverlay').isHidden());
      assert.equal(await page.evaluate(() => document.querySelectorAll('[inert]').length), 0);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'openAddProductBtn');
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test('log-out ends the session and reloads into the login gate, even when the back end fails', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login(MANAGER);
      await page.click('#logoutBtn');
      await page.locator('#authLoginBox').waitFor();
      assert.equal(await app.invoke('get_current_session'), null);
      assert.equal(await page.textContent('#currentUserName'), '—');

      await view.login(CASHIER);
      await page.route('**/invoke', (route) => (JSON.parse(route.request().postData()).cmd === 'logout'
        ? route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'database is locked' }) })
        : route.continue()));
      await page.click('#logoutBtn');
      await page.locator('#authLoginBox').waitFor();
      assert.ok(await page.locator('#authGate').isVisible());
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });

  test('names full of mark-up and quotes are shown as text and run nothing', async () => {
    const hostile = `<img src=x onerror="window.__pwned=1">"Q" & 'R' </b>`;
    const hostileUser = { name: hostile, email: 'hostile@example.com', password: 'hostile123', role: 'cashier' };
    await app.createUser(hostileUser);
    await app.login();
    const settings = await app.invoke('get_shop_settings');
    await app.invoke('save_shop_settings', { settings: { ...settings, shop_name: hostile } });
    await app.invoke('logout');

    const view = await app.openPage();
    const { page } = view;
    try {
      await view.login(hostileUser);
      await waitForLanding(page, 'billing');
      assert.equal(await page.textContent('#currentUserName'), hostile);
      assert.equal(await page.locator('.sidebar img').count(), 0);
      if (await page.locator('#fromName').count()) assert.equal(await page.inputValue('#fromName'), hostile);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.deepEqual(view.errors, []);
    } finally {
      await view.close();
      await app.invoke('logout');
    }
  });
});

describe('theme and helpers', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app?.close(); });

  const themeState = (page) => page.evaluate(() => ({
    attribute: document.documentElement.getAttribute('data-theme'),
    checked: document.getElementById('themeToggleInput').checked,
    label: document.getElementById('themeToggleLabel').textContent,
    stored: localStorage.getItem('qorvane_theme'),
  }));

  test('the first start is light and stores it; the dark choice survives a reload from the first paint', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      assert.deepEqual(await themeState(page), { attribute: 'light', checked: false, label: '☀️ Light Mode', stored: 'light' });
      await app.createAdmin();
      await view.login();
      await page.click('.theme-toggle .toggle-switch');
      assert.deepEqual(await themeState(page), { attribute: 'dark', checked: true, label: '🌙 Dark Mode', stored: 'dark' });
      await page.reload();
      assert.deepEqual(await themeState(page), { attribute: 'dark', checked: true, label: '🌙 Dark Mode', stored: 'dark' });
      // Without the page's script the head script alone paints dark.
      await page.route('**/app.js', (route) => route.abort());
      await page.reload();
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
    } finally {
      await view.close();
    }
  });

  test('a stored value other than exactly "dark" gives light and is replaced by "light"', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      for (const stored of ['Dark', 'DARK', ' dark', '', 'light', 'blue']) {
        await page.evaluate((value) => localStorage.setItem('qorvane_theme', value), stored);
        await page.reload();
        assert.deepEqual(await themeState(page), { attribute: 'light', checked: false, label: '☀️ Light Mode', stored: 'light' },
          JSON.stringify(stored));
      }
    } finally {
      await view.close();
    }
  });

  test('on paper every component takes the light colours, whichever theme is on screen', async () => {
    const view = await app.openPage();
    const { page } = view;
    try {
      // One sample of each component that has its own dark colours.
      await page.evaluate(() => {
        const sample = document.createElement('div');
        sample.id = 'printSample';
        sample.innerHTML = `
          <p>text</p>
          <div class="card"><span class="muted">muted</span></div>
          <table class="data-table"><thead><tr><th>head</th></tr></thead><tbody><tr><td>cell</td></tr></tbody></table>
          <span class="badge-low">low</span><span class="badge-expiry">expiry</span>
          <span class="tag low">low</span><span class="tag expiry">expiry</span>
          <span class="chip">chip <button type="button" class="chip-remove">x</button></span>
          <label class="chk-pill"><input type="checkbox"> off</label>
          <label class="chk-pill"><input type="checkbox" checked> on</label>
          <label class="toggle-switch"><input type="checkbox"><span class="toggle-slider"></span></label>
          <div class="stat-value profit-positive">1</div><div class="stat-value profit-negative">-1</div>
          <div class="settings-callout">note</div><div class="settings-callout warn">warn</div>
          <div class="dash2-blue">a</div><div class="dash2-purple">b</div><div class="dash2-peach">c</div>
          <div class="dash2-green">d</div><div class="dash2-mini-blue">e</div><div class="dash2-mini-purple">f</div>
          <div class="dash2-mini-peach">g</div>
          <button type="button" class="btn ghost">ghost</button><input type="text" readonly value="read-only">`;
        document.querySelector('main.content').appendChild(sample);
      });
      const colours = () => page.evaluate(() => [...document.querySelectorAll('#printSample *')].map((el) => {
        const style = getComputedStyle(el);
        const knob = getComputedStyle(el, '::before');
        return `${el.tagName}.${el.className}: ${style.color} / ${style.backgroundColor} / ${style.borderBottomColor}`
          + (el.classList.contains('toggle-slider') ? ` / knob ${knob.backgroundColor}` : '');
      }));
      await page.emulateMedia({ media: 'print' });
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
      const light = await colours();
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
      const dark = await colours();
      assert.deepEqual(dark, light);
    } finally {
      await view.close();
    }
  });

});

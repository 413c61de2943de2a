// The stored page as the server gives it: every stored file with its content
// type and the policy, the page loading under that policy without an error,
// and the stand-in bridge reaching the real back end.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp } from './harness.mjs';

describe('stored page', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app?.close(); });

  test('serves the five stored files with their content types and the policy, and 404 for anything else', async () => {
    const cases = [
      ['', 200, 'text/html'],
      ['index.html', 200, 'text/html'],
      ['app.js', 200, 'text/javascript'],
      ['style.css', 200, 'text/css'],
      ['app-logo.png', 200, 'image/png'],
      ['vendor/xlsx.full.min.js', 200, 'text/javascript'],
      ['app.js?v=2', 200, 'text/javascript'],
      ['nope.html', 404, null],
      ['vendor/', 404, null],
    ];
    for (const [address, status, type] of cases) {
      const response = await fetch(new URL(address, app.url));
      assert.equal(response.status, status, address);
      if (type) assert.match(response.headers.get('content-type'), new RegExp(`^${type}`), address);
      const policy = response.headers.get('content-security-policy');
      assert.match(policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')?;/, address);
      assert.doesNotMatch(policy, /unsafe-eval|script-src[^;]*unsafe-inline/, address);
    }
  });

  test('loads under the policy with no console error and runs the inline script of its head', async () => {
    const view = await app.openPage();
    try {
      // A refused inline theme script (a wrong hash in the policy) would be a console error here.
      assert.deepEqual(view.errors, []);
      assert.equal(await view.page.title(), 'Qorvane Tallwick');
      await view.screenshot('page-load');
    } finally {
      await view.close();
    }
  });

  test('the policy blocks eval, inline handlers and foreign scripts', async () => {
    const view = await app.openPage();
    try {
      // Code evaluated by the driver itself may eval; the checks run later, from a
      // timer, as the page's own code would.
      const outcome = await view.page.evaluate(() => new Promise((resolve) => {
        setTimeout(() => {
          let evalBlocked = false;
          try { eval('1 + 1'); } catch { evalBlocked = true; }
          let functionBlocked = false;
          try { new Function('return 1')(); } catch { functionBlocked = true; }
          window.__inlineRan = false;
          const button = document.createElement('button');
          button.setAttribute('onclick', 'window.__inlineRan = true');
          document.body.appendChild(button);
          button.click();
          button.remove();
          const inline = document.createElement('script');
          inline.textContent = 'window.__inlineScriptRan = true';
          document.head.appendChild(inline);
          resolve({ evalBlocked, functionBlocked, inlineRan: window.__inlineRan, inlineScriptRan: window.__inlineScriptRan === true });
        }, 0);
      }));
      assert.deepEqual(outcome, { evalBlocked: true, functionBlocked: true, inlineRan: false, inlineScriptRan: false });
    } finally {
      await view.close();
    }
  });

  test('invoke reaches the back end: answers from a fresh folder and rejects with the plain error text', async () => {
    const view = await app.openPage();
    try {
      const answers = await view.page.evaluate(async () => {
        const q = window.__QORVANE__;
        const hasUsers = await q.invoke('has_any_users');
        const failure = await q.invoke('nope', {}).then(() => 'resolved', (error) => error);
        return { hasUsers, failure, failureType: typeof failure };
      });
      assert.deepEqual(answers, { hasUsers: false, failure: 'Command nope not found', failureType: 'string' });
    } finally {
      await view.close();
    }
  });
});

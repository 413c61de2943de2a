// The stored page as the server gives it: every stored file with its content
// type and the policy, the page loading under that policy without an error,
// and the stand-in bridge reaching the real back end.
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import { policyProbe, policyProbeExpected } from '../support/policy_probe.mjs';
import { startApp } from './harness.mjs';

// Sends raw bytes and answers the status line and body of the reply. The
// request is the client's last word (a half close), and the reply counts once
// its status line is in: a server that refuses before reading all of a
// request may reset the connection after its answer, which ends the reply.
function rawRequest(url, bytes) {
  return new Promise((resolve, reject) => {
    const socket = connect(Number(new URL(url).port), '127.0.0.1');
    const chunks = [];
    const reply = () => {
      const text = Buffer.concat(chunks).toString('utf8');
      return { status: text.slice(0, text.indexOf('\r\n')), body: text.slice(text.indexOf('\r\n\r\n') + 4) };
    };
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', (failure) => (reply().status.startsWith('HTTP/') ? resolve(reply()) : reject(failure)));
    socket.on('end', () => resolve(reply()));
    socket.end(bytes);
  });
}

describe('stored page', () => {
  let app;
  before(async () => { app = await startApp(); });
  after(async () => { await app?.close(); });

  test('serves the five stored files with their content types and the policy, and 404 for anything else', async () => {
    const cases = [
      ['', 200, 'text/html'],
      ['index.html', 200, 'text/html'],
      ['app.js', 200, 'text/javascript'],
      ['theme-early.js', 200, 'text/javascript'],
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
      assert.match(policy, /script-src 'self';/, address);
      assert.doesNotMatch(policy, /unsafe-eval|script-src[^;]*unsafe-inline/, address);
    }
  });

  test('loads under the policy with no console error, and without the spreadsheet library until it is used', async () => {
    const view = await app.openPage();
    try {
      assert.deepEqual(view.errors, []);
      assert.equal(await view.page.evaluate(() => typeof window.XLSX), 'undefined');
      assert.equal(await view.page.locator('script[src*="xlsx"]').count(), 0);
      assert.equal(await view.page.title(), 'Qorvane Tallwick');
      await view.screenshot('page-load');
    } finally {
      await view.close();
    }
  });

  test('the policy blocks eval, inline handlers and inline scripts, and allows style attributes', async () => {
    const view = await app.openPage();
    try {
      assert.deepEqual(await view.page.evaluate(policyProbe), policyProbeExpected);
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

  test('the server answers malformed requests without failing and keeps serving', async () => {
    const host = 'Host: 127.0.0.1\r\n';
    const post = (body) => `POST /invoke HTTP/1.1\r\n${host}Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
    const deep = (levels) => JSON.stringify({ cmd: 'has_any_users', args: {} }).replace('{}', '['.repeat(levels) + ']'.repeat(levels));
    const cases = [
      ['GARBAGE\r\n\r\n', '400 Bad Request'],
      ['GET /index.html HTTP/1.1\r\n\r\n', '400 Bad Request'],  // no Host
      [`POST /invoke HTTP/1.1\r\n${host}Content-Length: -1\r\n\r\n`, '400 Bad Request'],
      // Refused at once, without waiting for a body that never comes.
      [`POST /invoke HTTP/1.1\r\n${host}Content-Length: 99999999999\r\n\r\n{}`, '413 Payload Too Large'],
      [`POST /invoke HTTP/1.1\r\n${host}Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n`, '400 Bad Request'],
      [post('not json'), '400 Bad Request'],
      [post('{"args":{}}'), '400 Bad Request'],
      [post('{"cmd":7}'), '400 Bad Request'],
      // Nesting deep enough to exhaust the stack when the arguments are written
      // out again: the command it names answers what is wrong with its text.
      [post(deep(300000)), '200 OK'],
      [`GET /invoke HTTP/1.1\r\n${host}\r\n`, '405 Method Not Allowed'],
      [`DELETE /index.html HTTP/1.1\r\n${host}\r\n`, '405 Method Not Allowed'],
      [post(deep(20)), '200 OK'],
    ];
    for (const [request, status] of cases) {
      const reply = await rawRequest(app.url, request);
      assert.equal(reply.status.replace(/^HTTP\/1\.[01] /, ''), status, request.slice(0, 60));
    }
    assert.equal(await app.invoke('has_any_users'), false);
  });

  test('a client that never reads a large answer holds up no other', async () => {
    // One request for the largest stored file, far more than the socket
    // buffers between us hold, so the server cannot finish writing it while
    // this client reads nothing. Exactly one request: the server ends the
    // connection after its answer, and bytes it never read would turn that end
    // into a reset.
    const socket = connect(Number(new URL(app.url).port), '127.0.0.1');
    const failures = [];
    socket.on('error', (failure) => failures.push(failure));
    const chunks = [];
    const ended = new Promise((resolve) => socket.once('close', resolve));
    const started = new Promise((resolve) => socket.once('data', (chunk) => {
      chunks.push(chunk);
      socket.pause();  // reads nothing more until the other clients are served
      resolve();
    }));
    socket.write('GET /vendor/xlsx.full.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    await started;
    try {
      assert.equal(await app.invoke('has_any_users'), false);
      const page = await fetch(app.url);
      assert.equal(page.status, 200);
      await page.arrayBuffer();
    } finally {
      // The stalled answer still arrives whole once it is read.
      socket.on('data', (chunk) => chunks.push(chunk));
      socket.resume();
      await ended;
    }
    assert.deepEqual(failures, []);
    const reply = Buffer.concat(chunks);
    const headEnd = reply.indexOf('\r\n\r\n');
    const head = reply.subarray(0, headEnd).toString('latin1');
    assert.match(head, /^HTTP\/1\.1 200 /);
    const length = Number(/\r\nContent-Length: (\d+)/i.exec(head)[1]);
    assert.ok(length > 512 * 1024, `the stored file is ${length} bytes`);
    assert.equal(reply.length - headEnd - 4, length);
  });
});

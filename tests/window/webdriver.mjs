// A small WebDriver client for the real window: starts WebKitWebDriver and the
// program (build/qorvane-tallwick --automation) on a private HOME/XDG folder.
// Needs a display (the ctest command runs it under xvfb-run -a).
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const buildDir = process.env.QORVANE_BUILD_DIR || path.resolve(here, '../../build');
export const shotsDir = process.env.QORVANE_SHOTS_DIR || path.join(buildDir, 'shots');

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The environment of a program run on its own HOME folder, with the data and
// configuration folders inside it.
export function folderEnv(folder) {
  return { ...process.env, HOME: folder, XDG_DATA_HOME: path.join(folder, 'data'), XDG_CONFIG_HOME: path.join(folder, 'config') };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The state letter of a process, or null when it is gone.
function processState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0];
  } catch {
    return null;
  }
}

// Every process below `pid`: the program the driver started and its web processes.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try { stat = readFileSync(`/proc/${entry}/stat`, 'utf8'); } catch { continue; }
    const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.pop()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// Waits until each process has ended (a zombie has ended: only its parent's
// reaping is left).
async function untilEnded(pids) {
  for (const pid of pids) {
    for (;;) {
      const state = processState(pid);
      if (state === null || state === 'Z' || state === 'X') break;
      await sleep(50);
    }
  }
}

// Starts WebKitWebDriver and waits until it answers. It tells no one when it
// listens, so its status is asked again after each refused connection, until
// it answers or exits. The port was free when picked, but another program may
// take it first: the driver then exits, and starts again on another port.
async function startDriver(env) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let log = '';
    driver.stdout.on('data', (chunk) => { log += chunk; });
    driver.stderr.on('data', (chunk) => { log += chunk; });
    let exited = false;
    const exit = new Promise((resolve) => driver.once('exit', () => { exited = true; resolve(); }));
    const base = `http://127.0.0.1:${port}`;
    for (;;) {
      const answered = await fetch(`${base}/status`).then((response) => response.ok, () => false);
      if (answered && !exited) return { driver, base, driverLog: () => log };
      if (exited) break;
      await Promise.race([sleep(50), exit]);
    }
    if (attempt === 5) throw new Error(`WebKitWebDriver did not start on port ${port}:\n${log}`);
  }
}

// Starts the driver and a session on the program. `answers` is the initial
// content of the test-only dialog answers file ({"save": path|null, "confirm": bool};
// with "hold": true a dialog stays open until the file no longer holds it).
// `folder` reuses a HOME folder of an earlier window (it is then kept on close).
export async function startWindow({ answers = {}, folder: reused = null } = {}) {
  const folder = reused ?? mkdtempSync(path.join(tmpdir(), 'qt-window-'));
  const answersFile = path.join(folder, 'dialog-answers.json');
  writeFileSync(answersFile, JSON.stringify(answers));
  const env = {
    ...folderEnv(folder),
    XDG_CACHE_HOME: path.join(folder, 'cache'),
    // The web process may still be writing its shader cache while the folder is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  delete env.USERPROFILE;
  const { driver, base, driverLog } = await startDriver(env);

  async function request(method, route, body) {
    const response = await fetch(base + route, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
    }
    return answer.value;
  }

  let created;
  try {
    created = await request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': {
            binary: path.join(buildDir, 'qorvane-tallwick'),
            args: ['--automation', '--test-dialog-answers', answersFile],
          },
        },
      },
    });
  } catch (failure) {
    driver.kill('SIGTERM');
    throw new Error(`no session on the program: ${failure.message}\n${driverLog()}`);
  }
  const session = `/session/${created.sessionId}`;

  const window = {
    folder,
    dataDir: path.join(folder, 'data', 'com.qorvane.tallwick'),
    request,
    command: (method, route, body) => request(method, session + route, body),
    title: () => request('GET', `${session}/title`),
    url: () => request('GET', `${session}/url`),
    // Runs an async script in the page: the body gets `done` as its last argument.
    execute: (body, args = []) => request('POST', `${session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done({ thrown: String(e) }));`,
      args,
    }),
    setAnswers: (next) => writeFileSync(answersFile, JSON.stringify(next)),
    // Asks the page until the body answers true. A page that is loading may
    // refuse a script; that counts as not yet.
    async waitFor(body, what, timeoutMs = 60000) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        let refusal = null;
        const value = await window.execute(body).catch((failure) => { refusal = failure; });
        if (value === true) return;
        if (Date.now() > until) throw new Error(`timed out waiting for ${what}${refusal ? `: ${refusal.message}` : ''}`);
        await sleep(100);
      }
    },
    async screenshot(name) {
      const png = await request('GET', `${session}/screenshot`);
      mkdirSync(shotsDir, { recursive: true });
      const file = path.join(shotsDir, `${name}.png`);
      writeFileSync(file, Buffer.from(png, 'base64'));
      return file;
    },
    async close() {
      await window.closeKeepingFolder();
      if (!reused) rmSync(folder, { recursive: true, force: true, maxRetries: 25, retryDelay: 200 });
    },
    // Closes the window but keeps its folder for another start.
    // The next start on the same folder waits until the program and its web
    // processes have ended, so no two programs share the web data folder.
    async closeKeepingFolder() {
      const processes = descendants(driver.pid);
      await request('DELETE', session).catch(() => {});
      await untilEnded(processes.slice(0, 1));  // the program, which ends with its window
      driver.kill('SIGTERM');
      await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.once('exit', resolve)));
      await untilEnded(processes);
    },
    driverLog,
  };
  return window;
}

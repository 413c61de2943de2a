// What the page benchmarks share: page-test-server on a private HOME, the
// page tests' stand-in for the window's bridge, and the peak memory of the
// processes a benchmark started.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';

// The environment of a program run on its own HOME folder, with the data and
// configuration folders inside it.
export function serverEnv(folder) {
  const env = { ...process.env, HOME: folder, XDG_DATA_HOME: path.join(folder, 'data'), XDG_CONFIG_HOME: path.join(folder, 'config') };
  delete env.USERPROFILE;
  return env;
}

export async function startServer(buildDir, folder) {
  const child = spawn(path.join(buildDir, 'page-test-server'), ['--port', '0'], { env: serverEnv(folder), stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`page-test-server exited with ${code}`)));
    createInterface({ input: child.stdout }).once('line', resolve);
  });
  child.removeAllListeners('exit');
  const url = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line)[1];
  const invoke = async (cmd, args = {}) => {
    const answer = await (await fetch(new URL('invoke', url), { method: 'POST', body: JSON.stringify({ cmd, args }) })).json();
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  };
  const stop = () => new Promise((resolve) => { child.once('exit', resolve); child.kill('SIGTERM'); });
  return { pid: child.pid, url, invoke, stop };
}

export const standIn = `Object.defineProperty(window, '__QORVANE__', { value: Object.freeze({
  invoke: (cmd, args = {}) => fetch('/invoke', { method: 'POST', body: JSON.stringify({ cmd, args }) })
    .then((r) => r.json()).then((a) => (a.ok ? a.value : Promise.reject(a.error))),
  dialog: { save: async () => null, message: () => {}, confirm: async () => false },
  fs: { writeTextFile: async () => {}, writeFile: async () => {} },
}) });`;

// A field of /proc/PID/status in MiB: VmHWM (the peak resident memory) or VmRSS.
export function memoryMiB(pid, field = 'VmHWM') {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]) / 1024;
}

// The processes below this one whose command line holds `marker`.
export function descendants(marker) {
  const parents = new Map();
  const matching = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      parents.set(Number(entry), Number(/PPid:\s+(\d+)/.exec(status)[1]));
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(marker)) matching.push(Number(entry));
    } catch {
      // a process that ended meanwhile
    }
  }
  const ours = (pid) => {
    for (let at = parents.get(pid); at > 1; at = parents.get(at) ?? 0) if (at === process.pid) return true;
    return false;
  };
  return matching.filter(ours);
}

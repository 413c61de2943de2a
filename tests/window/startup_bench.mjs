// Start-up benchmark (not a ctest test): the time from launching the program to
// the page's first painted frame, read against a bare web view showing one line
// of text (build/bare-webview), so a loaded machine shows in both figures.
//   xvfb-run -a node tests/window/startup_bench.mjs [--runs N] [--program PATH]... [--bare PATH]
// Runs are interleaved (program, bare, program, bare...); the first run of each
// is a warm-up (for the program: the start on a new data folder) and is left out.
// Several --program options measure several builds against the same bare view.
// QORVANE_BUILD_DIR = build folder of the default program and bare view.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { buildDir, folderEnv } from './webdriver.mjs';

const { values, positionals } = parseArgs({
  options: { runs: { type: 'string' }, program: { type: 'string', multiple: true }, bare: { type: 'string' } },
  allowPositionals: true,
});
const runs = Number(values.runs ?? positionals[0] ?? 10);
const programs = (values.program ?? [path.join(buildDir, 'qorvane-tallwick')]).map((file) => path.resolve(file));
const bare = path.resolve(values.bare ?? path.join(buildDir, 'bare-webview'));

// Each program starts on its own data folder: builds of different ages need not read each other's.
const subjects = [
  ...programs.map((file) => ({ label: file, file, args: ['--exit-after-first-paint'], folder: mkdtempSync(path.join(tmpdir(), 'qt-startup-')) })),
  { label: `bare: ${bare}`, file: bare, args: [], folder: mkdtempSync(path.join(tmpdir(), 'qt-startup-bare-')) },
];

function launch({ file, args, folder }) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(file, args, { env: folderEnv(folder), stdio: ['ignore', 'pipe', 'inherit'] });
    let painted = null;
    child.stdout.on('data', (chunk) => {
      if (painted === null && String(chunk).includes('first paint')) painted = Number(process.hrtime.bigint() - started) / 1e6;
    });
    child.on('error', reject);
    child.on('exit', (code) => (painted === null ? reject(new Error(`${file} exited with ${code} before the first paint`)) : resolve(painted)));
  });
}

function median(sorted) {
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const loadBefore = loadavg();
for (const subject of subjects) subject.times = [];
for (let i = 0; i < runs; ++i) for (const subject of subjects) subject.times.push(await launch(subject));
const loadAfter = loadavg();
for (const subject of subjects) rmSync(subject.folder, { recursive: true, force: true });

const ms = (value) => `${value.toFixed(0)} ms`;
for (const subject of subjects) {
  const warm = subject.times.slice(1).sort((a, b) => a - b);
  subject.median = median(warm);
  console.log(`${subject.label}\n  first start: ${ms(subject.times[0])}; median of ${warm.length} later starts: ${ms(subject.median)} (min ${ms(warm[0])}, max ${ms(warm.at(-1))})`);
}
const floor = subjects.at(-1).median;
// Also the median of each round's own ratio: a round's runs follow each other,
// so a burst of load on the shared machine tends to hit both.
const bareTimes = subjects.at(-1).times;
for (const subject of subjects.slice(0, -1)) {
  const rounds = subject.times.slice(1).map((time, i) => time / bareTimes[i + 1]).sort((a, b) => a - b);
  console.log(`ratio ${subject.label} / bare: ${(subject.median / floor).toFixed(2)} (of medians), ${median(rounds).toFixed(2)} (median of rounds)`);
}
const load = (values) => values.map((value) => value.toFixed(2)).join(' ');
console.log(`load average (1, 5, 15 min): before ${load(loadBefore)}, after ${load(loadAfter)}`);

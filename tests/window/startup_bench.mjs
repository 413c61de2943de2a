// Start-up benchmark (not a ctest test): the time from launching the program to
// the page's first painted frame, over several runs on one data folder.
//   xvfb-run -a node tests/window/startup_bench.mjs [runs]     (QORVANE_BUILD_DIR = build folder)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { buildDir, folderEnv } from './webdriver.mjs';

const runs = Number(process.argv[2] || 7);
const folder = mkdtempSync(path.join(tmpdir(), 'qt-startup-'));
const env = folderEnv(folder);

function launch() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(path.join(buildDir, 'qorvane-tallwick'), ['--exit-after-first-paint'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let painted = null;
    child.stdout.on('data', (chunk) => {
      if (painted === null && String(chunk).includes('first paint')) painted = Number(process.hrtime.bigint() - started) / 1e6;
    });
    child.on('exit', (code) => (painted === null ? reject(new Error(`exited with ${code} before the first paint`)) : resolve(painted)));
  });
}

const times = [];
for (let i = 0; i < runs; ++i) times.push(await launch());
rmSync(folder, { recursive: true, force: true });
const warm = times.slice(1).sort((a, b) => a - b);
const median = warm[Math.floor(warm.length / 2)];
console.log(`first start (new data folder): ${times[0].toFixed(0)} ms`);
console.log(`launch to first paint, median of ${warm.length} later starts: ${median.toFixed(0)} ms (min ${warm[0].toFixed(0)}, max ${warm.at(-1).toFixed(0)})`);

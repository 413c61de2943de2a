// The page's time-driven work. The back end keeps no timer: the page asks for
// the daily backup once per load and runs its three jobs at once and then
// every five minutes while it stays loaded. A reload (log-out) ends them.
import { invoke } from "./helpers.js";

export const PAGE_JOB_PERIOD_MS = 5 * 60 * 1000;

// The job bodies are filled in by the screens that own them; until then each
// run does nothing. Each job catches its own errors and reports only to the console.
async function checkAllScheduledReports() {}
async function checkStockAlerts() {}
async function checkVendorAutoOrders() {}

// A tick that comes while the job's previous run still waits for an answer
// starts nothing: two runs side by side could both read the same alert feed
// before either has set its marks, and send the same mail twice. A run that
// fails frees the job like one that succeeds; the failure reaches the console.
export function withoutOverlap(job, label = "job") {
  let running = false;
  return () => {
    if (running) return;
    running = true;
    const done = () => { running = false; };
    let result;
    try {
      result = job();
    } catch (err) {
      result = Promise.reject(err);
    }
    Promise.resolve(result)
      .catch((err) => console.error(label + " failed:", err))
      .then(done, done);
  };
}

// Runs the job now and then every period, never two runs at once.
export function startPeriodicJob(job, label, period = PAGE_JOB_PERIOD_MS) {
  const run = withoutOverlap(job, label);
  run();
  return setInterval(run, period);
}

export function startPageJobs() {
  invoke("run_auto_backup_if_needed").then(
    (result) => {
      if (result && result.success === true && result.backup_path) {
        console.log("Auto-backup:", result.message);
      }
    },
    (err) => console.warn("Auto-backup failed:", err),
  );
  startPeriodicJob(checkAllScheduledReports, "checkAllScheduledReports");
  startPeriodicJob(checkStockAlerts, "checkStockAlerts");
  startPeriodicJob(checkVendorAutoOrders, "checkVendorAutoOrders");
}

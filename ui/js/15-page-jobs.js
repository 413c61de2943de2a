// The page's time-driven work. The back end keeps no timer: the page asks for
// the daily backup once per load and runs its three jobs at once and then
// every five minutes while it stays loaded. A reload (log-out) ends them.

const PAGE_JOB_PERIOD_MS = 5 * 60 * 1000;

// The job bodies are filled in by their own screen files; until then each run
// does nothing. Each job catches its own errors and reports only to the console.
async function checkAllScheduledReports() {}
async function checkStockAlerts() {}
async function checkVendorAutoOrders() {}

// A tick that comes while the job's previous run still waits for an answer
// starts nothing: two runs side by side could both read the same alert feed
// before either has set its marks, and send the same mail twice.
function startPageJob(name) {
  let running = false;
  const run = () => {
    if (running) return;
    running = true;
    const done = () => { running = false; };
    Promise.resolve(runPageFunction(name)).then(done, done);
  };
  run();
  setInterval(run, PAGE_JOB_PERIOD_MS);
}

function startPageJobs() {
  invoke("run_auto_backup_if_needed").then(
    (result) => {
      if (result && result.success === true && result.backup_path) {
        console.log("Auto-backup:", result.message);
      }
    },
    (err) => console.warn("Auto-backup failed:", err),
  );
  startPageJob("checkAllScheduledReports");
  startPageJob("checkStockAlerts");
  startPageJob("checkVendorAutoOrders");
}

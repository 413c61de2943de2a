// The page's time-driven work. The back end keeps no timer: the page asks for
// the daily backup once per load and runs its three jobs at once and then
// every five minutes while it stays loaded. A reload (log-out) ends them.

const PAGE_JOB_PERIOD_MS = 5 * 60 * 1000;

// The job bodies are filled in by their own screen files; until then each run
// does nothing. Each job catches its own errors and reports only to the console.
async function checkAllScheduledReports() {}
async function checkStockAlerts() {}
async function checkVendorAutoOrders() {}

function startPageJob(name) {
  runPageFunction(name);
  setInterval(() => runPageFunction(name), PAGE_JOB_PERIOD_MS);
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

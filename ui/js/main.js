// The page's start: the theme first, then the app shell beneath the login
// gate, every screen wired with the context it may use, and after the one
// successful login the start of work. This is the one module that imports the
// screens; they reach the rest of the page through `state.js` and the context.
import { applyCurrencySetting } from "./helpers.js";
import { loadShopSettings, onShopSettings } from "./state.js";
import { initThemeToggle } from "./theme.js";
import { applyRolePermissions, firstAllowedView, runStep, switchView, wireShell } from "./shell.js";
import { initAuthGate, wireAuthGate } from "./auth.js";
import { startPageJobs } from "./jobs.js";
import * as automation from "./screens/automation.js";
import * as backup from "./screens/backup.js";
import * as billing from "./screens/billing.js";
import * as costs from "./screens/costs.js";
import * as dashboard from "./screens/dashboard.js";
import * as history from "./screens/history.js";
import * as products from "./screens/products.js";
import * as reports from "./screens/reports.js";
import * as settings from "./screens/settings.js";
import * as users from "./screens/users.js";
import * as vendors from "./screens/vendors.js";
import * as wastage from "./screens/wastage.js";

// The view table: each sidebar view's screen module.
const SCREENS = {
  dashboard, billing, products, wastage, vendors, history, reports, costs, backup, automation, users, settings,
};

// What a screen may ask of the page beyond its own module, handed to its
// `wire(context)`: showing another view, reloading the products the invoice
// editor offers, and drawing the dashboard's figures again.
const CONTEXT = Object.freeze({
  showView: (viewName) => switchView(viewName),
  reloadSaleableProducts: () => billing.loadProducts(),
  refreshDashboard: () => dashboard.loadDashboard(),
});

// Runs once per page load, after the one successful login. Only the shop
// settings are awaited, so the currency is in force before any amount is drawn.
// The first steps, in order: the invoice's first line, the products the
// suggestions offer and the dashboard's figures.
async function startWork() {
  billing.startInvoice();
  await loadShopSettings();
  billing.addItemRow();
  runStep("loadProducts", billing.loadProducts);
  runStep("dashboard", dashboard.load);
  startPageJobs();
  switchView(firstAllowedView());
}

function signedIn() {
  applyRolePermissions();
  startWork().catch((err) => console.error("Start of work failed:", err));
}

function start() {
  initThemeToggle();
  // The currency follows every settings record the page takes in; this runs
  // before any screen hears of the record, so their amounts use it.
  onShopSettings((settings) => applyCurrencySetting(settings.currency || "BDT"));
  wireShell(SCREENS, CONTEXT);
  wireAuthGate(signedIn);
  document.getElementById("appShell").classList.remove("hidden");
  initAuthGate();
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();

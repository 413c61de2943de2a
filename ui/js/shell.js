// The app shell: which views each role may open, the view table, showing a
// view, the user footer and log-out.
import { $, invoke, showToast } from "./helpers.js";
import { currentUser } from "./state.js";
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

// The admin has no list: every view is open to it. `users` stays the admin's
// alone whatever a list holds.
const ROLE_ALLOWED_VIEWS = {
  manager: ["dashboard", "billing", "products", "wastage", "vendors", "backup", "automation"],
  cashier: ["billing", "products"],
};

const ROLE_LABELS = {
  admin: "Admin",
  manager: "Manager",
  cashier: "Cashier / Sales man",
};

// The view table: what showing each view runs. A screen's module exports
// `show()` (run as the view appears; billing keeps the invoice being written)
// or `load()` (fetch and draw); `wire()`, when exported, runs once at page start.
const SCREENS = {
  dashboard, billing, products, wastage, vendors, history, reports, costs, backup, automation, users, settings,
};

// Starts a screen's step without waiting for it: a failure is left to the
// step's own reporting, and what escapes it only reaches the console.
function runStep(label, step) {
  try {
    const result = step();
    if (result && typeof result.catch === "function") {
      result.catch((err) => console.error(label + " failed:", err));
    }
  } catch (err) {
    console.error(label + " failed:", err);
  }
}

export function isViewAllowed(viewName) {
  if (!currentUser) return false;
  if (currentUser.role === "admin") return true;
  if (viewName === "users") return false;
  const allowed = ROLE_ALLOWED_VIEWS[currentUser.role];
  return Array.isArray(allowed) && allowed.includes(viewName);
}

export function firstAllowedView() {
  if (!currentUser || currentUser.role === "admin") return "dashboard";
  const allowed = ROLE_ALLOWED_VIEWS[currentUser.role];
  return Array.isArray(allowed) && allowed.length > 0 ? allowed[0] : "dashboard";
}

export function applyRolePermissions() {
  if (!currentUser) return;
  document.querySelectorAll(".navbtn").forEach((btn) => {
    btn.classList.toggle("hidden", !isViewAllowed(btn.dataset.view));
  });
  const name = $("currentUserName");
  if (name) name.textContent = currentUser.name || "\u2014";
  const role = $("currentUserRole");
  if (role) role.textContent = ROLE_LABELS[currentUser.role] || currentUser.role || "\u2014";
}

export function switchView(viewName) {
  if (!isViewAllowed(viewName)) {
    showToast("You don't have access to this page.", true);
    return;
  }
  document.querySelectorAll(".view").forEach((view) => view.classList.add("hidden"));
  const view = $("view-" + viewName);
  if (view) view.classList.remove("hidden");
  document.querySelectorAll(".navbtn").forEach((btn) => {
    btn.classList.toggle("active", btn.dataset.view === viewName);
  });
  const screen = SCREENS[viewName];
  if (!screen) return;
  if (screen.show) runStep(viewName, screen.show);
  else if (screen.load) runStep(viewName, screen.load);
}

async function logout() {
  try {
    await invoke("logout");
  } catch (err) {
    // The reload below ends the session's page state whatever the back end said.
  }
  window.location.reload();
}

// Runs once at page start: the sidebar, log-out and every screen's own wiring.
export function wireShell() {
  const sidebar = document.querySelector(".sidebar");
  if (sidebar) {
    sidebar.addEventListener("click", (event) => {
      const btn = event.target.closest(".navbtn");
      if (btn && sidebar.contains(btn)) switchView(btn.dataset.view);
    });
  }
  const logoutBtn = $("logoutBtn");
  if (logoutBtn) logoutBtn.addEventListener("click", logout);
  for (const [name, screen] of Object.entries(SCREENS)) {
    if (screen.wire) runStep(name + " wiring", screen.wire);
  }
}

// The start of work's first steps, in order: the invoice's first line, the
// products the suggestions offer and the dashboard's figures.
export function startScreens() {
  billing.addItemRow();
  runStep("loadProducts", billing.loadProducts);
  runStep("dashboard", dashboard.load);
}

// The app shell: which views each role may open, showing a view, the user
// footer and log-out. The view table comes from main.js, which imports the
// screens; no screen imports this module.
import { $, invoke, showToast } from "./helpers.js";
import { currentUser } from "./state.js";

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

// The view table (view name -> screen module), as wireShell received it.
let screens = {};

// Starts a screen's step without waiting for it: a failure is left to the
// step's own reporting, and what escapes it only reaches the console.
export function runStep(label, step) {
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
  const screen = screens[viewName];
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

// Runs once at page start: the sidebar, log-out and every screen's own
// wiring, to which it hands the context. A screen's module exports `show()`
// (run as the view appears; billing keeps the invoice being written) or
// `load()` (fetch and draw); `wire(context)`, when exported, runs here.
export function wireShell(viewTable, context) {
  screens = viewTable;
  const sidebar = document.querySelector(".sidebar");
  if (sidebar) {
    sidebar.addEventListener("click", (event) => {
      const btn = event.target.closest(".navbtn");
      if (btn && sidebar.contains(btn)) switchView(btn.dataset.view);
    });
  }
  const logoutBtn = $("logoutBtn");
  if (logoutBtn) logoutBtn.addEventListener("click", logout);
  for (const [name, screen] of Object.entries(screens)) {
    if (screen.wire) runStep(name + " wiring", () => screen.wire(context));
  }
}

// The app shell: which views each role may open, showing a view, the user
// footer and log-out.

let currentUser = null;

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

// What showing each view runs. Loaders are looked up by name when the view is
// shown, so each screen file only has to define its function.
const VIEW_LOADERS = {
  dashboard: "loadDashboard",
  products: "loadProductsAll",
  wastage: "loadWastageView",
  vendors: "loadVendorsView",
  history: "loadHistory",
  reports: "loadReportsView",
  costs: "loadCostsView",
  backup: "loadBackupView",
  automation: "loadAutomationView",
  users: "loadUsersView",
  settings: "loadSettingsView",
};

// Starts a page function by name without waiting for it. A function that is
// missing is passed over; a failure is left to the function's own reporting,
// and what escapes it only reaches the console.
function runPageFunction(name, ...args) {
  const fn = window[name];
  if (typeof fn !== "function") return undefined;
  try {
    const result = fn(...args);
    if (result && typeof result.catch === "function") {
      result.catch((err) => console.error(name + " failed:", err));
    }
    return result;
  } catch (err) {
    console.error(name + " failed:", err);
    return undefined;
  }
}

function isViewAllowed(viewName) {
  if (!currentUser) return false;
  if (currentUser.role === "admin") return true;
  if (viewName === "users") return false;
  const allowed = ROLE_ALLOWED_VIEWS[currentUser.role];
  return Array.isArray(allowed) && allowed.includes(viewName);
}

function firstAllowedView() {
  if (!currentUser || currentUser.role === "admin") return "dashboard";
  const allowed = ROLE_ALLOWED_VIEWS[currentUser.role];
  return Array.isArray(allowed) && allowed.length > 0 ? allowed[0] : "dashboard";
}

function applyRolePermissions() {
  if (!currentUser) return;
  document.querySelectorAll(".navbtn").forEach((btn) => {
    btn.classList.toggle("hidden", !isViewAllowed(btn.dataset.view));
  });
  const name = $("currentUserName");
  if (name) name.textContent = currentUser.name || "\u2014";
  const role = $("currentUserRole");
  if (role) role.textContent = ROLE_LABELS[currentUser.role] || currentUser.role || "\u2014";
}

function switchView(viewName) {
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
  if (viewName === "billing") {
    // The billing view keeps the invoice being written; only an invoice
    // without lines gets its first empty line.
    const items = typeof currentItems !== "undefined" ? currentItems : null;
    if (Array.isArray(items) && items.length === 0) runPageFunction("addItemRow");
    return;
  }
  const loader = VIEW_LOADERS[viewName];
  if (loader) runPageFunction(loader);
}

async function logout() {
  try {
    await invoke("logout");
  } catch (err) {
    // The reload below ends the session's page state whatever the back end said.
  }
  window.location.reload();
}

function wireShell() {
  const sidebar = document.querySelector(".sidebar");
  if (sidebar) {
    sidebar.addEventListener("click", (event) => {
      const btn = event.target.closest(".navbtn");
      if (btn && sidebar.contains(btn)) switchView(btn.dataset.view);
    });
  }
  const logoutBtn = $("logoutBtn");
  if (logoutBtn) logoutBtn.addEventListener("click", logout);
}

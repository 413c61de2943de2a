// The login gate: the first-run administrator account or the login, then the
// start of work. There is no form element, so Enter submits nothing; only a
// click on a button acts. While the gate shows, the page beneath it is inert.
import { $, errorText, invoke, withBusyButton } from "./helpers.js";
import { loadShopSettings, setCurrentUser } from "./state.js";
import { closeDialog, openDialog } from "./dialogs.js";
import { applyRolePermissions, firstAllowedView, startScreens, switchView } from "./shell.js";
import { startInvoice } from "./screens/billing.js";
import { startPageJobs } from "./jobs.js";

function showAuthError(id, text) {
  const line = $(id);
  if (!line) return;
  line.textContent = text;
  line.classList.remove("hidden");
}

function hideAuthError(id) {
  const line = $(id);
  if (line) line.classList.add("hidden");
}

// Runs one gate command with its button busy; answers the user record, or
// null after showing the error under the form.
function authCall(buttonId, busyText, errorId, cmd, args) {
  return withBusyButton($(buttonId), async () => {
    try {
      return await invoke(cmd, args);
    } catch (err) {
      showAuthError(errorId, "\u274C " + errorText(err));
      return null;
    }
  }, busyText);
}

export async function initAuthGate() {
  $("authSetupBox").classList.add("hidden");
  $("authLoginBox").classList.add("hidden");
  openDialog($("authGate"), null);
  let hasUsers;
  try {
    hasUsers = await invoke("has_any_users");
  } catch (err) {
    // The gate stays without a form until the page is loaded again.
    $("authStatusMsg").textContent = "Failed to load the login system: " + errorText(err);
    return;
  }
  if (hasUsers === true) {
    $("authGateTitle").textContent = "Sign In";
    $("authStatusMsg").textContent = "Please log in to continue.";
    $("authLoginBox").classList.remove("hidden");
  } else {
    $("authGateTitle").textContent = "Welcome to Qorvane Tallwick";
    $("authStatusMsg").textContent = "Let's set up your Admin (owner) account first.";
    $("authSetupBox").classList.remove("hidden");
  }
}

async function onSetupClick() {
  const name = $("authSetupName").value.trim();
  const email = $("authSetupEmail").value.trim();
  const password = $("authSetupPassword").value;
  const confirm = $("authSetupConfirm").value;
  hideAuthError("authSetupError");
  if (!name || !email || !password) {
    showAuthError("authSetupError", "Please fill in all fields.");
    return;
  }
  if (password !== confirm) {
    showAuthError("authSetupError", "Passwords do not match.");
    return;
  }
  const user = await authCall("authSetupBtn", "Creating account...", "authSetupError",
                              "create_admin_account", { name, email, password });
  if (user) onLoginSuccess(user);
}

async function onLoginClick() {
  const email = $("authLoginEmail").value.trim();
  const password = $("authLoginPassword").value;
  hideAuthError("authLoginError");
  if (!email || !password) {
    showAuthError("authLoginError", "Please enter your email and password.");
    return;
  }
  const user = await authCall("authLoginBtn", "Signing in...", "authLoginError", "login", { email, password });
  if (user) onLoginSuccess(user);
}

function onLoginSuccess(user) {
  setCurrentUser(user);
  closeDialog($("authGate"));
  applyRolePermissions();
  startApp().catch((err) => console.error("Start of work failed:", err));
}

// Runs once per page load, after the one successful login. Only the shop
// settings are awaited, so the currency is in force before any amount is drawn.
async function startApp() {
  startInvoice();
  await loadShopSettings();
  startScreens();
  startPageJobs();
  switchView(firstAllowedView());
}

export function wireAuthGate() {
  $("authSetupBtn").addEventListener("click", onSetupClick);
  $("authLoginBtn").addEventListener("click", onLoginClick);
}


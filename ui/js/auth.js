// The login gate: the first-run administrator account or the login, then
// whatever main.js starts once someone is signed in. There is no form
// element, so Enter submits nothing; only a click on a button acts. While the
// gate shows, the page beneath it is inert.
import { $, errorText, invoke, withBusyButton } from "./helpers.js";
import { setCurrentUser } from "./state.js";
import { closeDialog, openDialog } from "./dialogs.js";

// What runs once the user is signed in, as wireAuthGate received it.
let signedIn = () => {};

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
  signedIn();
}

// onSignedIn: runs once the user record is the page's and the gate is closed.
export function wireAuthGate(onSignedIn) {
  signedIn = onSignedIn;
  $("authSetupBtn").addEventListener("click", onSetupClick);
  $("authLoginBtn").addEventListener("click", onLoginClick);
}


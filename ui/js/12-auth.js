// The login gate: the first-run administrator account or the login, then the
// start of work. There is no form element, so Enter submits nothing; only a
// click on a button acts.

const SETUP_BUTTON_TEXT = "\u2705 Create Admin Account";
const LOGIN_BUTTON_TEXT = "\u{1F513} Log In";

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

// Runs one gate command with its button disabled and showing the busy text;
// answers the user record, or null after showing the error under the form.
async function authCall(buttonId, busyText, idleText, errorId, cmd, args) {
  const btn = $(buttonId);
  btn.disabled = true;
  btn.textContent = busyText;
  try {
    return await invoke(cmd, args);
  } catch (err) {
    showAuthError(errorId, "\u274C " + err);
    return null;
  } finally {
    btn.disabled = false;
    btn.textContent = idleText;
  }
}

async function initAuthGate() {
  $("authGate").classList.remove("hidden");
  $("authSetupBox").classList.add("hidden");
  $("authLoginBox").classList.add("hidden");
  let hasUsers;
  try {
    hasUsers = await invoke("has_any_users");
  } catch (err) {
    // The gate stays without a form until the page is loaded again.
    $("authStatusMsg").textContent = "Failed to load the login system: " + err;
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
  const user = await authCall("authSetupBtn", "Creating account...", SETUP_BUTTON_TEXT, "authSetupError",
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
  const user = await authCall("authLoginBtn", "Signing in...", LOGIN_BUTTON_TEXT, "authLoginError",
                              "login", { email, password });
  if (user) onLoginSuccess(user);
}

function onLoginSuccess(user) {
  currentUser = user;
  $("authGate").classList.add("hidden");
  applyRolePermissions();
  startApp().catch((err) => console.error("Start of work failed:", err));
}

// Runs once per page load, after the one successful login. Only the shop
// settings are awaited, so the currency is in force before any amount is drawn.
async function startApp() {
  const invDate = $("invDate");
  if (invDate) invDate.value = todayStr();
  const invNumber = $("invNumber");
  if (invNumber) invNumber.textContent = genInvoiceNumber();
  await loadShopSettings();
  runPageFunction("addItemRow");
  runPageFunction("loadProducts");
  runPageFunction("loadDashboard");
  startPageJobs();
  switchView(firstAllowedView());
}

function wireAuthGate() {
  $("authSetupBtn").addEventListener("click", onSetupClick);
  $("authLoginBtn").addEventListener("click", onLoginClick);
}

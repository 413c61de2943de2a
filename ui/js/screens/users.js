// User Management screen (the administrator's alone): the accounts with their
// roles and state, the dialog that adds or edits one, the password reset and
// deletion. The back end holds every rule about accounts; the page checks only
// that fields are filled and that a new password is long enough, and shows
// each refusal as it comes.
import {
  $, confirmDialog, errorText, escapeHtml, invoke, LOAD_FAILED, loadOrToast, onRowButtons, showToast, withBusyButton,
} from "../helpers.js";
import { closeDialog, closesDialog, openDialog } from "../dialogs.js";
import { currentUser } from "../state.js";

// The last list get_users answered; the row buttons look their accounts up here.
let allUsers = [];
// The account open in the user dialog; null while it holds a new one.
let editingUserId = null;

const MIN_PASSWORD_LENGTH = 6;

const EMPTY_ROW = '<tr><td colspan="6" class="empty-msg">No users yet.</td></tr>';

export function roleLabel(role) {
  if (role === "admin") return "Admin";
  if (role === "manager") return "Manager";
  return "Cashier / Sales man";
}

// Counted in characters as the user sees them, not UTF-16 halves.
const passwordTooShort = (password) => [...password].length < MIN_PASSWORD_LENGTH;

const ACTIVE_BADGE = '<span class="user-badge user-badge-active">Active</span>';
const INACTIVE_BADGE = '<span class="user-badge user-badge-inactive">Inactive</span>';

function rowButtonsHtml(user) {
  const id = Number(user.id);
  let html = '<button type="button" class="btn ghost small-btn" data-action="edit" data-id="' + id +
    '" title="Edit" aria-label="Edit">✏️</button>';
  if (user.role !== "admin") {
    html += '<button type="button" class="btn ghost small-btn" data-action="reset" data-id="' + id +
      '" title="Reset password" aria-label="Reset password">🔑</button>' +
      '<button type="button" class="btn danger small-btn" data-action="delete" data-id="' + id +
      '" title="Delete" aria-label="Delete">🗑️</button>';
  }
  return '<td class="no-print row-actions">' + html + "</td>";
}

function userRowHtml(user) {
  const own = currentUser && currentUser.id === user.id ? ' <span class="user-you">(you)</span>' : "";
  return (
    "<tr>" +
    '<td class="cell-strong">' + escapeHtml(String(user.name)) + own + "</td>" +
    '<td class="user-email">' + escapeHtml(String(user.email)) + "</td>" +
    '<td class="cell-nowrap">' + escapeHtml(roleLabel(user.role)) + "</td>" +
    "<td>" + (user.active !== 0 ? ACTIVE_BADGE : INACTIVE_BADGE) + "</td>" +
    '<td class="cell-nowrap">' + escapeHtml(String(user.created_at ?? "").slice(0, 10)) + "</td>" +
    rowButtonsHtml(user) +
    "</tr>"
  );
}

export function renderUsersTable() {
  $("usersTableBody").innerHTML = allUsers.length === 0 ? EMPTY_ROW : allUsers.map(userRowHtml).join("");
}

export async function load() {
  const list = await loadOrToast("get_users", "users");
  if (list === LOAD_FAILED) return;
  allUsers = Array.isArray(list) ? list : [];
  renderUsersTable();
}

function reloadUsers() {
  load().catch((err) => console.error("Reloading the users failed:", err));
}

function showLineError(id, text) {
  const line = $(id);
  line.textContent = text;
  line.classList.remove("hidden");
}

const hideLineError = (id) => $(id).classList.add("hidden");

// ---------- User dialog ----------

function showUserModal(title, user) {
  const adding = user === null;
  $("userModalTitle").textContent = title;
  $("umId").value = adding ? "" : String(user.id);
  $("umName").value = adding ? "" : String(user.name);
  $("umEmail").value = adding ? "" : String(user.email);
  $("umPassword").value = "";
  $("umPasswordBox").classList.toggle("hidden", !adding);
  // The administrator's role cannot change: its select shows Manager, locked.
  const isAdmin = !adding && user.role === "admin";
  $("umRole").value = adding ? "cashier" : isAdmin ? "manager" : String(user.role);
  $("umRole").disabled = isAdmin;
  $("umActive").checked = adding || user.active !== 0;
  $("umActiveRow").classList.toggle("hidden", adding);
  hideLineError("userModalError");
  openDialog($("userModalOverlay"), $("umName"));
}

function openAddUser() {
  editingUserId = null;
  showUserModal("Add User", null);
}

export function openEditUser(id) {
  const user = allUsers.find((u) => u.id === id);
  if (!user) return;
  editingUserId = user.id;
  showUserModal("Edit User", user);
}

// The call behind a dialog's busy save button: true once it succeeded; a
// refusal shows "❌ " and the back end's text on the dialog's error line.
function dialogCall(buttonId, errorId, command, args) {
  return withBusyButton($(buttonId), async () => {
    try {
      await invoke(command, args);
      return true;
    } catch (err) {
      showLineError(errorId, "\u274C " + errorText(err));
      return false;
    }
  });
}

async function saveUserModal() {
  hideLineError("userModalError");
  const name = $("umName").value.trim();
  const email = $("umEmail").value.trim();
  const role = $("umRole").value;
  if (!name || !email) {
    showLineError("userModalError", "Please fill in name and email.");
    return;
  }
  let done;
  if (editingUserId !== null) {
    done = await dialogCall("userModalSave", "userModalError", "update_user",
                            { id: editingUserId, name, email, role, active: $("umActive").checked });
    if (done) showToast("✅ User updated");
  } else {
    const password = $("umPassword").value;
    if (passwordTooShort(password)) {
      showLineError("userModalError", "Password must be at least 6 characters.");
      return;
    }
    done = await dialogCall("userModalSave", "userModalError", "create_user", { name, email, password, role });
    if (done) showToast("✅ User created");
  }
  if (done) {
    closeDialog($("userModalOverlay"));
    reloadUsers();
  }
}

// ---------- Password reset ----------

export function openResetPassword(id) {
  const user = allUsers.find((u) => u.id === id);
  if (!user) return;
  $("rpUserId").value = String(user.id);
  $("rpUserLabel").textContent = String(user.name) + " (" + String(user.email) + ")";
  $("rpNewPassword").value = "";
  hideLineError("resetPasswordError");
  openDialog($("resetPasswordModalOverlay"), $("rpNewPassword"));
}

async function saveResetPassword() {
  hideLineError("resetPasswordError");
  const id = parseInt($("rpUserId").value, 10);
  const newPassword = $("rpNewPassword").value;
  if (passwordTooShort(newPassword)) {
    showLineError("resetPasswordError", "Password must be at least 6 characters.");
    return;
  }
  if (await dialogCall("resetPasswordSave", "resetPasswordError", "reset_user_password", { id, newPassword })) {
    showToast("✅ Password reset");
    closeDialog($("resetPasswordModalOverlay"));
  }
}

// ---------- Deletion ----------

export async function deleteUserConfirm(id) {
  const user = allUsers.find((u) => u.id === id);
  if (!user) return;
  const question = 'Delete user "' + user.name + '" (' + user.email + ")? This cannot be undone.";
  if (!(await confirmDialog(question))) return;
  try {
    await invoke("delete_user", { id: user.id });
  } catch (err) {
    showToast("Failed to delete user: " + errorText(err), true);
    return;
  }
  showToast("🗑️ User deleted");
  reloadUsers();
}

export function wire() {
  $("openAddUserBtn").addEventListener("click", openAddUser);
  $("userModalSave").addEventListener("click", saveUserModal);
  $("resetPasswordSave").addEventListener("click", saveResetPassword);
  closesDialog("userModalCancel", "userModalOverlay");
  closesDialog("resetPasswordCancel", "resetPasswordModalOverlay");
  onRowButtons("usersTableBody", (action, id) => {
    if (action === "edit") openEditUser(id);
    else if (action === "reset") openResetPassword(id);
    else if (action === "delete") deleteUserConfirm(id);
  });
}

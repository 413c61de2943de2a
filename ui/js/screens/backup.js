// Backup & Restore screen: the backup folder, the instant backups' counts,
// the regular backups with their Restore buttons, and a backup on request.
// Every file operation is the back end's; the page shows what it answers.
import {
  $, confirmDialog, errorText, escapeHtml, invoke, LOAD_FAILED, loadOrLog, loadOrToast, messageDialog, onRowButtons,
  showToast, withBusyButton,
} from "../helpers.js";

// The list of the last list_backups answer. A row's Restore button carries
// its index here, so the path sent back is the answered text itself and never
// passes through mark-up.
let allBackups = [];

// The instant backups keep ten copies in each place; the count is shown
// against that fixed ten.
const INSTANT_BACKUP_LIMIT = 10;

const EMPTY_ROW =
  '<tr><td colspan="4" class="empty-msg">No backups yet. Click "Backup Now" to create the first one.</td></tr>';

function backupRowHtml(backup, index) {
  return (
    "<tr>" +
    '<td class="cell-strong backup-file">' + escapeHtml(String(backup.file_name)) + "</td>" +
    '<td class="cell-nowrap">' + escapeHtml(String(backup.created_at)) + "</td>" +
    '<td class="num cell-nowrap">' + escapeHtml(String(backup.size_kb)) + " KB</td>" +
    '<td class="no-print row-actions">' +
    '<button type="button" class="btn danger small-btn" data-action="restore" data-id="' + index + '">♻️ Restore</button>' +
    "</td>" +
    "</tr>"
  );
}

export async function refreshBackupList() {
  const list = await loadOrToast("list_backups", "backup list");
  if (list === LOAD_FAILED) return;
  allBackups = Array.isArray(list) ? list : [];
  $("backupListBody").innerHTML = allBackups.length === 0 ? EMPTY_ROW : allBackups.map(backupRowHtml).join("");
}

export async function loadInstantBackupStatus() {
  const status = await loadOrLog("get_instant_backup_status", "instant backup status");
  if (status === LOAD_FAILED) return;
  $("backupLocationText").textContent = String(status.backup_location_text);
  $("instantLocalCount").textContent = status.local_count + " / " + INSTANT_BACKUP_LIMIT;
  $("instantLocalFolder").textContent = String(status.local_folder);
  if (status.gdrive_configured) {
    $("instantGdriveCount").textContent = status.gdrive_count + " / " + INSTANT_BACKUP_LIMIT;
    $("instantGdriveFolder").textContent = String(status.gdrive_folder ?? "");
  } else {
    $("instantGdriveCount").textContent = "—";
    $("instantGdriveFolder").textContent = "Not configured — set a folder in Shop Settings";
  }
}

async function loadBackupFolder() {
  try {
    $("backupFolderPath").textContent = String(await invoke("get_backup_folder"));
  } catch (err) {
    $("backupFolderPath").textContent = "Could not resolve backup folder";
  }
}

// Each showing asks the back end again, one step after the other.
export async function load() {
  await loadBackupFolder();
  await refreshBackupList();
  await loadInstantBackupStatus();
}

// The button is busy while the call runs, so one click makes one backup.
function manualBackup() {
  return withBusyButton($("manualBackupBtn"), async () => {
    let result;
    try {
      result = await invoke("manual_backup");
    } catch (err) {
      showToast("Backup failed: " + errorText(err), true);
      return;
    }
    if (result && result.success === true) showToast("✅ " + result.message);
    else showToast("⚠️ " + (result ? result.message : ""), true);
    await refreshBackupList();
  }, "Backing up...");
}

export async function restoreBackupConfirm(backupFilePath) {
  const agreed = await confirmDialog(
    "⚠️ This will REPLACE all current data (products, invoices, stock) with this backup.\n\n" +
    "This cannot be undone. Continue?");
  if (!agreed) return;
  let message;
  try {
    message = await invoke("restore_backup", { backupFilePath });
  } catch (err) {
    showToast("Restore failed: " + errorText(err), true);
    return;
  }
  showToast("✅ " + message);
  messageDialog(
    "Backup restored successfully.\n\n" +
    "Please close and reopen the application now for the restored data to take effect.");
}

export function wire() {
  $("manualBackupBtn").addEventListener("click", manualBackup);
  $("refreshBackupListBtn").addEventListener("click", () => {
    refreshBackupList();
  });
  onRowButtons("backupListBody", (action, index) => {
    const backup = allBackups[index];
    if (action === "restore" && backup) restoreBackupConfirm(backup.full_path);
  });
}

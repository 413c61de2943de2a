// Shop Settings screen: the shop's identity, currency, cloud folder, the
// sending Gmail account and the monthly report's day and time. It writes its
// ten keys over a copy of the settings cache and sends the whole record.
import { $, CURRENCIES, LOAD_FAILED, loadOrLog, readInteger, showToast } from "../helpers.js";
import { shopSettings } from "../state.js";
import { loadSettingsInto, saveSettingsRecord, textOf } from "../settings-record.js";

// What main.js handed this screen when it wired it.
let context = null;

// True while the fields hold the stored record. Until the first load has
// answered they hold blanks, and saving them would wipe what the shop keeps.
let fieldsLoaded = false;

function populateCurrencySelect() {
  const select = $("setCurrency");
  if (!select || select.options.length > 0) return;
  for (const currency of CURRENCIES) {
    const option = document.createElement("option");
    option.value = currency.code;
    option.textContent = currency.code + " \u2014 " + currency.name + " (" + currency.symbol + ")";
    select.appendChild(option);
  }
}

function fillFields(s) {
  $("setShopName").value = textOf(s.shop_name);
  $("setShopPhone").value = textOf(s.shop_phone);
  $("setShopAddress").value = textOf(s.shop_address);
  $("setShopEmail").value = textOf(s.shop_email);
  // A code the list does not hold leaves the select with no choice.
  $("setCurrency").value = textOf(s.currency) || "BDT";
  $("setGdriveFolder").value = textOf(s.gdrive_backup_folder);
  $("setGmailUser").value = textOf(s.gmail_user);
  // The back end answers a mask in place of a stored password; sent back
  // unchanged, it keeps the stored one.
  $("setGmailAppPassword").value = textOf(s.gmail_app_password);
  $("setMonthlyReportDay").value =
    s.monthly_report_day === null || s.monthly_report_day === undefined ? "1" : String(s.monthly_report_day);
  $("setMonthlyReportTime").value = textOf(s.monthly_report_time) || "09:00";
}

// The cache with this screen's ten keys taken from the fields.
export function collectShopSettings() {
  return {
    ...shopSettings,
    shop_name: $("setShopName").value.trim(),
    shop_phone: $("setShopPhone").value.trim(),
    shop_address: $("setShopAddress").value.trim(),
    shop_email: $("setShopEmail").value.trim(),
    currency: $("setCurrency").value || "BDT",
    gdrive_backup_folder: $("setGdriveFolder").value.trim(),
    gmail_user: $("setGmailUser").value.trim(),
    gmail_app_password: $("setGmailAppPassword").value.trim(),
    monthly_report_day: readInteger($("setMonthlyReportDay").value) ?? 0,
    monthly_report_time: $("setMonthlyReportTime").value.trim() || "09:00",
  };
}

// The cloud folder's example is a path of this system, as the back end
// answers it; without an answer the field shows no example.
async function showSynchronisedFolderExample() {
  const status = await loadOrLog("get_instant_backup_status", "the folder example");
  if (status === LOAD_FAILED) return;
  $("setGdriveFolder").placeholder = "e.g. " + String(status.synchronised_folder_example);
}

export async function load() {
  fieldsLoaded = false;
  populateCurrencySelect();
  showSynchronisedFolderExample();
  fieldsLoaded = await loadSettingsInto($("saveSettingsBtn"), fillFields);
}

function saveSettings() {
  if (!fieldsLoaded) return undefined;
  const record = collectShopSettings();
  if (!record.shop_name) {
    showToast("Please enter your shop name", true);
    return undefined;
  }
  return saveSettingsRecord($("saveSettingsBtn"), record, "Failed to save settings: ", "✅ Shop settings saved",
                            context.refreshDashboard);
}

export function wire(pageContext) {
  context = pageContext;
  $("saveSettingsBtn").addEventListener("click", saveSettings);
}

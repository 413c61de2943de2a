// Automation Settings screen: instant-backup copies, the report e-mails and
// files with their times, low-stock e-mail levels and in-app flags, vendor
// auto-orders. It writes its twelve keys over a copy of the settings cache
// and sends the whole record, as the Shop Settings screen does with its ten.
import { $, readInteger, showToast, withBusyButton } from "../helpers.js";
import { exportSalesReportToDrive } from "../jobs.js";
import { shopSettings } from "../state.js";
import { loadSettingsInto, saveSettingsRecord, textOf } from "../settings-record.js";

// The low-stock e-mail levels used when none is stored or none is ticked.
const DEFAULT_THRESHOLDS = "3,1,0";

// True while the controls hold the stored record; see the Shop Settings screen.
let controlsLoaded = false;
// What main.js handed this screen when it wired it.
let context = null;

const isOn = (value) => typeof value === "number" && value !== 0;
const numberOr = (value, fallback) => (value === null || value === undefined ? fallback : value);

const SWITCHES = [
  ["autoDailyEmailEnabled", "daily_email_enabled"],
  ["autoLowStockEmailEnabled", "low_stock_email_enabled"],
  ["autoLowStockUiEnabled", "low_stock_ui_enabled"],
  ["autoVendorOrderEnabled", "vendor_auto_order_enabled"],
];

const TIMES = [
  ["autoDailyReportTime1", "daily_report_time_1"],
  ["autoDailyReportTime2", "daily_report_time_2"],
  ["autoDriveReportTime1", "drive_report_time_1"],
  ["autoDriveReportTime2", "drive_report_time_2"],
];

const thresholdBoxes = () => [...document.querySelectorAll("#autoThresholdPillGroup .autoThreshCheck")];

// Ticks exactly the boxes whose value text is one of the stored levels; a
// level no box shows ("7", or "03") ticks nothing.
function showThresholds(stored) {
  const levels = (textOf(stored) || DEFAULT_THRESHOLDS).split(",").map((part) => part.trim());
  for (const box of thresholdBoxes()) box.checked = levels.includes(box.value);
}

// The ticked levels, largest first, joined by bare commas.
function collectThresholds() {
  const levels = thresholdBoxes().filter((box) => box.checked).map((box) => parseInt(box.value, 10));
  levels.sort((a, b) => b - a);
  return levels.length === 0 ? DEFAULT_THRESHOLDS : levels.join(",");
}

function fillControls(s) {
  $("autoMaxBackups").value = String(numberOr(s.max_backups, 10));
  for (const [id, key] of SWITCHES) $(id).checked = isOn(s[key]);
  for (const [id, key] of TIMES) $(id).value = textOf(s[key]);
  showThresholds(s.low_stock_email_thresholds);
  $("autoLowStockUiThreshold").value = String(numberOr(s.low_stock_ui_threshold, 3));
  $("autoVendorOrderThreshold").value = String(numberOr(s.vendor_auto_order_threshold, 3));
}

// The cache with this screen's twelve keys taken from the controls.
export function collectAutomationSettings() {
  const record = { ...shopSettings };
  record.max_backups = readInteger($("autoMaxBackups").value) || 10;
  for (const [id, key] of SWITCHES) record[key] = $(id).checked ? 1 : 0;
  for (const [id, key] of TIMES) record[key] = $(id).value.trim();
  record.low_stock_email_thresholds = collectThresholds();
  record.low_stock_ui_threshold = readInteger($("autoLowStockUiThreshold").value) ?? 0;
  record.vendor_auto_order_threshold = readInteger($("autoVendorOrderThreshold").value) ?? 0;
  return record;
}

export async function load() {
  controlsLoaded = false;
  controlsLoaded = await loadSettingsInto($("saveAutomationBtn"), fillControls);
}

function saveAutomation() {
  if (!controlsLoaded) return undefined;
  return saveSettingsRecord($("saveAutomationBtn"), collectAutomationSettings(),
                            "Failed to save automation settings: ", "✅ Automation settings saved",
                            context.refreshDashboard);
}

function discardChanges() {
  load().catch((err) => console.error("Reloading the automation settings failed:", err));
  showToast("Changes discarded");
}

export function wire(pageContext) {
  context = pageContext;
  $("saveAutomationBtn").addEventListener("click", saveAutomation);
  $("discardAutomationBtn").addEventListener("click", discardChanges);
  // Writes today's report file now, whatever the times say; the export shows
  // its own toast when the file is written.
  $("autoTestSyncBtn").addEventListener("click", () => withBusyButton($("autoTestSyncBtn"), exportSalesReportToDrive));
}

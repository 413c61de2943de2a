// The page's time-driven work. The back end keeps no timer: the page asks for
// the daily backup once per load and runs its three jobs at once and then
// every five minutes while it stays loaded. A reload (log-out) ends them.
import { invoke, showToast, todayStr } from "./helpers.js";
import {
  buildOwnerOrderNotificationHtml, buildOwnerOrderNotificationPlain, buildVendorOrderEmailHtml,
  buildVendorOrderEmailPlain, dailyReportBody, dailyReportSubject, monthlyReportBody, monthlyReportSubject,
  orderShopName, ownerNoticeSubject, stockAlertBody, stockAlertSubject, stockAlertToast, vendorLabel,
} from "./job-mails.js";
import { bytesToBase64, reportWorkbookBytes } from "./report-workbook.js";

export const PAGE_JOB_PERIOD_MS = 5 * 60 * 1000;

// Each job catches its own errors and reports only to the console; the only
// trace on screen is the toast of a job that did its work.

// All three settings a mail to the shop's own address needs.
function shopMailReady(settings) {
  return Boolean(settings && settings.gmail_user && settings.gmail_app_password && settings.shop_email);
}

// ---- Low-stock warnings ----

// One combined warning to the shop's own address for every product the feed
// lists; the products are marked only once the mail has gone, so a failed
// mail is tried again at the next run with everything then pending.
export async function checkStockAlerts() {
  try {
    const alerts = await invoke("get_pending_stock_alerts");
    if (!Array.isArray(alerts) || alerts.length === 0) return;
    const settings = await invoke("get_shop_settings");
    if (!shopMailReady(settings)) {
      console.log("Stock alert email skipped: Gmail not configured.");
      return;
    }
    const result = await invoke("send_report_email", {
      payload: {
        subject: stockAlertSubject(alerts, settings),
        body: stockAlertBody(alerts, settings),
        attachment_filename: "",
        attachment_data_base64: "",
      },
    });
    if (!result || result.success !== true) {
      console.warn("Stock alert email failed:", result ? result.message : result);
      return;
    }
    for (const alert of alerts) {
      await invoke("mark_stock_alert_sent", { productId: alert.id, threshold: alert.threshold });
    }
    console.log("Stock alert email sent for " + alerts.length + " product(s).");
    showToast(stockAlertToast(alerts.length));
  } catch (err) {
    console.warn("Stock alert check error:", err);
  }
}

// ---- Vendor auto-orders ----

// The orders of a feed: one group per vendor that can take an order, lines in
// feed order, vendors by ascending id; `decided` holds the alerts that need no
// order (no product, vendor, address or quantity).
export function buildOrderGroups(alerts, products, vendors) {
  const groups = new Map();
  const decided = [];
  for (const alert of alerts) {
    const product = products.find((p) => p.id === alert.id);
    const vendor = product && product.vendor_id != null ? vendors.find((v) => v.id === product.vendor_id) : undefined;
    const qty = vendor ? Number(vendor.min_purchase_amount) : NaN;
    if (!vendor || !String(vendor.email ?? "").trim() || !(qty > 0)) {
      decided.push(alert);
      continue;
    }
    if (!groups.has(vendor.id)) groups.set(vendor.id, { vendor, lines: [], alerts: [] });
    const group = groups.get(vendor.id);
    const unitPrice = Number(product.purchase_price) || 0;
    group.lines.push({ name: product.name, unit: product.unit, qty, unitPrice, lineTotal: qty * unitPrice });
    group.alerts.push(alert);
  }
  const ordered = [...groups.values()].sort((a, b) => a.vendor.id - b.vendor.id);
  return { groups: ordered, decided };
}

// Sends one purchase order per vendor and the owner's notice after each.
// Answers the alerts that are settled: those that need no order and those of
// every group whose purchase order was attempted. A group never reached (the
// products or vendors could not be read, or a call failed on the way) stays
// unmarked, so its products are ordered at the next run instead of never.
export async function autoOrderFromVendors(alerts, settings) {
  const settled = new Set();
  try {
    const [products, vendors] = await Promise.all([invoke("get_all_products"), invoke("get_vendors")]);
    const { groups, decided } = buildOrderGroups(alerts, products || [], vendors || []);
    decided.forEach((alert) => settled.add(alert));
    for (const { vendor, lines, alerts: groupAlerts } of groups) {
      const grandTotal = lines.reduce((sum, line) => sum + line.lineTotal, 0);
      const vendorResult = await invoke("send_custom_email", {
        payload: {
          to_email: vendor.email,
          subject: "Purchase Order from " + orderShopName(settings),
          html_body: buildVendorOrderEmailHtml(settings, vendor, lines, grandTotal),
          plain_body: buildVendorOrderEmailPlain(settings, vendor, lines, grandTotal),
        },
      });
      groupAlerts.forEach((alert) => settled.add(alert));
      const sent = Boolean(vendorResult && vendorResult.success === true);
      const failMessage = vendorResult ? vendorResult.message : "";
      if (sent) {
        console.log("Auto order emailed to vendor " + vendorLabel(vendor) + " (" + lines.length + " item(s)).");
        showToast("\uD83D\uDCE6 Auto order sent to " + vendorLabel(vendor) + " (" + lines.length + " item" +
          (lines.length === 1 ? "" : "s") + ")");
      } else {
        console.warn("Auto order email to vendor " + vendor.name + " failed:", failMessage);
      }
      if (settings.shop_email) {
        await invoke("send_custom_email", {
          payload: {
            to_email: settings.shop_email,
            subject: ownerNoticeSubject(vendor, sent),
            html_body: buildOwnerOrderNotificationHtml(settings, vendor, lines, grandTotal, sent, failMessage),
            plain_body: buildOwnerOrderNotificationPlain(settings, vendor, lines, grandTotal, sent, failMessage),
          },
        });
      }
    }
  } catch (err) {
    console.warn("Vendor auto-order error:", err);
  }
  return alerts.filter((alert) => settled.has(alert));
}

export async function checkVendorAutoOrders() {
  try {
    const alerts = await invoke("get_pending_vendor_order_alerts");
    if (!Array.isArray(alerts) || alerts.length === 0) return;
    const settings = await invoke("get_shop_settings");
    if (!settings || !settings.gmail_user || !settings.gmail_app_password) {
      console.log("Vendor auto-order skipped: Gmail not configured.");
      return;
    }
    const settled = await autoOrderFromVendors(alerts, settings);
    for (const alert of settled) {
      await invoke("mark_vendor_order_alert_sent", { productId: alert.id, threshold: alert.threshold });
    }
  } catch (err) {
    console.warn("Vendor auto-order check error:", err);
  }
}

// ---- Scheduled reports ----

const MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
  "October", "November", "December"];
const pad2 = (n) => String(n).padStart(2, "0");

async function reportBase64(startDate, endDate) {
  const report = await invoke("get_sales_report", { startDate, endDate });
  return { report, data: bytesToBase64(await reportWorkbookBytes(report)) };
}

// Today's report (today being the UTC date the back end files invoices by) to
// the shop's own address, with the day's figures in the body.
export async function sendDailyReportEmail(settings) {
  try {
    if (!shopMailReady(settings)) {
      console.log("Daily report skipped: Gmail not configured.");
      return;
    }
    const day = todayStr();
    const stats = await invoke("get_dashboard_stats");
    const { data } = await reportBase64(day, day);
    const result = await invoke("send_report_email", {
      payload: {
        subject: dailyReportSubject(settings, day),
        body: dailyReportBody(settings, day, stats),
        attachment_filename: "Daily_Sales_Report_" + day + ".xlsx",
        attachment_data_base64: data,
      },
    });
    if (result && result.success === true) {
      console.log("Daily report emailed:", result.message);
      showToast("\uD83D\uDCE7 Daily sales report emailed");
    } else {
      console.warn("Daily report email failed:", result ? result.message : result);
    }
  } catch (err) {
    console.warn("Daily report error:", err);
  }
}

// Today's report as a file in the synchronised folder. Its name joins the UTC
// date of the report with the local time of day, read from one clock reading.
// Also run by the Automation screen's sync test.
export async function exportSalesReportToDrive() {
  try {
    const now = new Date();
    const day = todayStr(now);
    const { data } = await reportBase64(day, day);
    const fileName = "sales_inventory_report_" + day + "_" + pad2(now.getHours()) + pad2(now.getMinutes()) + ".xlsx";
    const path = await invoke("save_file_to_gdrive_reports", { fileName, dataBase64: data });
    console.log("Sales report exported to Google Drive:", path);
    showToast("\uD83D\uDCC1 Sales report saved to Google Drive");
  } catch (err) {
    console.warn("Google Drive report export failed:", err);
  }
}

// The month so far: from the 1st of the local month to today's UTC date. The
// file goes to the synchronised folder when it can; the mail goes regardless.
export async function sendMonthlyReport(settings) {
  try {
    const now = new Date();
    const month = MONTH_NAMES[now.getMonth()];
    const start = now.getFullYear() + "-" + pad2(now.getMonth() + 1) + "-01";
    const end = todayStr(now);
    const { report, data } = await reportBase64(start, end);
    const fileName = "Monthly report " + month + ".xlsx";
    try {
      await invoke("save_file_to_gdrive_reports", { fileName, dataBase64: data });
      console.log("Monthly report saved to Google Drive:", fileName);
    } catch (err) {
      console.warn("Monthly report Google Drive save skipped:", err);
    }
    if (!shopMailReady(settings)) return;
    const result = await invoke("send_report_email", {
      payload: {
        subject: monthlyReportSubject(settings, month),
        body: monthlyReportBody(settings, month, end, report),
        attachment_filename: fileName,
        attachment_data_base64: data,
      },
    });
    if (result && result.success === true) {
      showToast("\uD83D\uDCE7 Monthly report emailed");
    } else {
      console.warn("Monthly report email failed:", result ? result.message : result);
    }
  } catch (err) {
    console.warn("Monthly report error:", err);
  }
}

const DAILY_EMAIL_SLOTS = [["daily_report_1", "daily_report_time_1"], ["daily_report_2", "daily_report_time_2"]];
const REPORT_FILE_SLOTS = [["drive_report_1", "drive_report_time_1"], ["drive_report_2", "drive_report_time_2"]];

// The back end says whether a slot is due and records it in the same step, so
// a slot fires once per day (month) however many runs ask. Slots are served
// one after the other: a due report goes out before the next slot is asked.
export async function checkAllScheduledReports() {
  try {
    const settings = await invoke("get_shop_settings");
    const dailyOn = Number(settings.daily_email_enabled) !== 0;
    for (const [markerKey, field] of DAILY_EMAIL_SLOTS) {
      const targetTime = settings[field];
      if (!dailyOn || !targetTime) continue;
      if ((await invoke("check_time_slot_due", { markerKey, targetTime })) === true) {
        await sendDailyReportEmail(settings);
      }
    }
    for (const [markerKey, field] of REPORT_FILE_SLOTS) {
      const targetTime = settings[field];
      if (!targetTime) continue;
      if ((await invoke("check_time_slot_due", { markerKey, targetTime })) === true) {
        await exportSalesReportToDrive();
      }
    }
    const targetDay = Number(settings.monthly_report_day);
    const targetTime = settings.monthly_report_time;
    if (Number.isInteger(targetDay) && targetDay !== 0 && targetTime) {
      if ((await invoke("check_monthly_slot_due", { markerKey: "monthly", targetDay, targetTime })) === true) {
        await sendMonthlyReport(settings);
      }
    }
  } catch (err) {
    console.warn("Scheduled report check error:", err);
  }
}

// A tick that comes while the job's previous run still waits for an answer
// starts nothing: two runs side by side could both read the same alert feed
// before either has set its marks, and send the same mail twice. A run that
// fails frees the job like one that succeeds; the failure reaches the console.
export function withoutOverlap(job, label = "job") {
  let running = false;
  return () => {
    if (running) return;
    running = true;
    const done = () => { running = false; };
    let result;
    try {
      result = job();
    } catch (err) {
      result = Promise.reject(err);
    }
    Promise.resolve(result)
      .catch((err) => console.error(label + " failed:", err))
      .then(done, done);
  };
}

// Runs the job now and then every period, never two runs at once.
export function startPeriodicJob(job, label, period = PAGE_JOB_PERIOD_MS) {
  const run = withoutOverlap(job, label);
  run();
  return setInterval(run, period);
}

export function startPageJobs() {
  invoke("run_auto_backup_if_needed").then(
    (result) => {
      if (result && result.success === true && result.backup_path) {
        console.log("Auto-backup:", result.message);
      }
    },
    (err) => console.warn("Auto-backup failed:", err),
  );
  startPeriodicJob(checkAllScheduledReports, "checkAllScheduledReports");
  startPeriodicJob(checkStockAlerts, "checkStockAlerts");
  startPeriodicJob(checkVendorAutoOrders, "checkVendorAutoOrders");
}

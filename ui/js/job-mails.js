// The texts of the mails the page jobs send on their own: the low-stock
// warning, the vendor's purchase order with the owner's notice, and the daily
// and monthly report mails. They name only the shop. Pure at load, so the
// texts are tested under `node --test` as they are.
import { currentCurrencySymbol, escapeHtml, fmt, plainNumberText } from "./helpers.js";
import { num, percentText } from "./report-workbook.js";

const AUTOMATED_REPORT_LINE = "This is an automated report from your sales & inventory system.";

// "item" or "items" after a count.
const items = (count) => count + " item" + (count === 1 ? "" : "s");

// The shop's name, or the stand-in the mail uses when none is set.
export function shopLabel(settings, fallback) {
  const name = settings && settings.shop_name;
  return name ? String(name) : fallback;
}

// A stored text as mail text: a missing value is the empty text.
const text = (value) => (value === null || value === undefined ? "" : String(value));

// ---- Low-stock warning ----

// The alerts by the level each has reached, highest level first; each group
// keeps the feed's order.
export function groupAlertsByLevel(alerts) {
  const levels = [...new Set(alerts.map((alert) => Number(alert.threshold)))].sort((a, b) => b - a);
  return levels.map((level) => ({
    level,
    alerts: alerts.filter((alert) => Number(alert.threshold) === level),
  }));
}

export function stockAlertSubject(alerts, settings) {
  return "\u26A0\uFE0F Stock Warning: " + items(alerts.length) + " need attention \u2014 " +
    shopLabel(settings, "Your Shop");
}

export function stockAlertBody(alerts, settings) {
  const lines = ["Stock Level Warning \u2014 " + shopLabel(settings, "Your Shop"), ""];
  for (const group of groupAlertsByLevel(alerts)) {
    lines.push(group.level === 0 ? "\uD83D\uDD34 OUT OF STOCK:" : "\uD83D\uDFE1 STOCK AT OR BELOW " + group.level + ":");
    for (const alert of group.alerts) {
      lines.push("  - " + text(alert.name) + ": " + plainNumberText(alert.stock_qty) + " " + text(alert.unit) + " remaining");
    }
    lines.push("");
  }
  lines.push("Please restock these items soon.", "", "This is an automated alert from your sales & inventory system.");
  return lines.join("\n");
}

export const stockAlertToast = (count) => "\uD83D\uDCE7 Stock warning emailed (" + items(count) + ")";

// ---- Vendor purchase order and the owner's notice ----

// Money in an order: two decimals as fmt rounds them, without the symbol.
const amount = (value) => fmt(value).slice(currentCurrencySymbol.length + 1);
// The HTML bodies put a blank between symbol and amount; the plain ones do not.
const htmlMoney = (value) => escapeHtml(currentCurrencySymbol) + " " + amount(value);
const plainMoney = (value) => currentCurrencySymbol + amount(value);

export const vendorLabel = (vendor) => text(vendor.company) || text(vendor.name);
export const orderShopName = (settings) => shopLabel(settings, "Our Shop");

const OUTER_STYLE = "font-family:Arial,Helvetica,sans-serif;max-width:600px;margin:auto;color:#1f2937;";
const BODY_STYLE = "border:1px solid #e5e7eb;border-top:none;padding:24px;border-radius:0 0 10px 10px;";
const TABLE_STYLE = "width:100%;border-collapse:collapse;margin:16px 0;font-size:13.5px;";
const FOOT_STYLE = "padding:10px 12px;text-align:right;font-weight:700;";
const NOTE_STYLE = "font-size:12.5px;color:#6b7280;";

// The order tables' columns: head, head style, the cell's HTML of a line, cell style.
const COLUMNS = {
  product: ["Product", "padding:8px 12px;text-align:left;", (line) => escapeHtml(line.name),
    "padding:8px 12px;border-bottom:1px solid #eee;"],
  quantity: ["Quantity", "padding:8px 12px;text-align:center;",
    (line) => plainNumberText(line.qty) + " " + escapeHtml(line.unit),
    "padding:8px 12px;border-bottom:1px solid #eee;text-align:center;"],
  unitPrice: ["Unit Price", "padding:8px 12px;text-align:right;", (line) => htmlMoney(line.unitPrice),
    "padding:8px 12px;border-bottom:1px solid #eee;text-align:right;"],
  lineTotal: ["Line Total", "padding:8px 12px;text-align:right;", (line) => htmlMoney(line.lineTotal),
    "padding:8px 12px;border-bottom:1px solid #eee;text-align:right;"],
};

function orderTable(columns, lines, footLabel, grandTotal) {
  const head = columns.map(([title, style]) => `<th style="${style}">${title}</th>`).join("");
  const rows = lines.map((line) =>
    "<tr>" + columns.map(([, , cell, style]) => `<td style="${style}">${cell(line)}</td>`).join("") + "</tr>");
  return `<table style="${TABLE_STYLE}">` +
    `<thead><tr style="background:#f8fafc;">${head}</tr></thead>` +
    `<tbody>${rows.join("")}</tbody>` +
    `<tfoot><tr><td colspan="${columns.length - 1}" style="${FOOT_STYLE}">${footLabel}</td>` +
    `<td style="${FOOT_STYLE}">${htmlMoney(grandTotal)}</td></tr></tfoot>` +
    "</table>";
}

const dearLine = (vendor) =>
  "Dear " + text(vendor.name) + (text(vendor.company) ? " (" + text(vendor.company) + ")" : "") + ",";

export function buildVendorOrderEmailHtml(settings, vendor, lines, grandTotal) {
  const shop = escapeHtml(orderShopName(settings));
  const address = settings.shop_address
    ? `<div style="font-size:12px;opacity:.8;margin-top:4px;">${escapeHtml(settings.shop_address)}</div>` : "";
  const phone = settings.shop_phone
    ? `<div style="font-size:12px;opacity:.8;">${escapeHtml(settings.shop_phone)}</div>` : "";
  const columns = [COLUMNS.product, COLUMNS.quantity, COLUMNS.unitPrice, COLUMNS.lineTotal];
  return `<div style="${OUTER_STYLE}">` +
    `<div style="background:#0f172a;color:#ffffff;padding:20px 24px;border-radius:10px 10px 0 0;">` +
    `<h2 style="margin:0;font-size:18px;">${shop}</h2>${address}${phone}</div>` +
    `<div style="${BODY_STYLE}">` +
    `<p>${escapeHtml(dearLine(vendor))}</p>` +
    "<p>We would like to place the following order. Please confirm availability and expected delivery date.</p>" +
    orderTable(columns, lines, "Grand Total", grandTotal) +
    `<p style="${NOTE_STYLE}">This is an automated purchase order, generated because our stock for these ` +
    "product(s) ran low. Please reply to this email to confirm.</p>" +
    `<p style="margin-top:20px;">Thank you,<br><strong>${shop}</strong></p>` +
    "</div></div>";
}

const plainOrderLine = (line, withPrice) =>
  "- " + text(line.name) + ": " + plainNumberText(line.qty) + " " + text(line.unit) +
  (withPrice ? " x " + plainMoney(line.unitPrice) : "") + " = " + plainMoney(line.lineTotal);

export function buildVendorOrderEmailPlain(settings, vendor, lines, grandTotal) {
  return [
    "Purchase Order \u2014 " + orderShopName(settings),
    "",
    dearLine(vendor),
    "",
    "We would like to place the following order:",
    "",
    ...lines.map((line) => plainOrderLine(line, true)),
    "",
    "Grand Total: " + plainMoney(grandTotal),
    "",
    "Please confirm availability and expected delivery date.",
    "",
    "Thank you,",
    orderShopName(settings),
  ].join("\n");
}

export const ownerNoticeSubject = (vendor, sent) =>
  (sent ? "\uD83D\uDED2 Auto Order Placed" : "\u26A0\uFE0F Auto Order Failed") + " \u2014 " + vendorLabel(vendor);

export function buildOwnerOrderNotificationHtml(settings, vendor, lines, grandTotal, sent, failMessage) {
  const title = sent ? "\uD83D\uDCE6 Auto Order Placed" : "\u26A0\uFE0F Auto Order Failed";
  const note = sent
    ? "This order was automatically emailed to the vendor because stock for these product(s) ran low."
    : "The system tried to auto-email this order to the vendor but it failed to send" +
      (failMessage ? ": " + escapeHtml(failMessage) : ".") +
      " Please check Shop Settings \u2192 Email configuration, or place the order manually.";
  const columns = [COLUMNS.product, COLUMNS.quantity, [
    "Cost", COLUMNS.lineTotal[1], COLUMNS.lineTotal[2], COLUMNS.lineTotal[3]]];
  return `<div style="${OUTER_STYLE}">` +
    `<div style="background:${sent ? "#16a34a" : "#dc2626"};color:#ffffff;padding:18px 24px;border-radius:10px 10px 0 0;">` +
    `<h2 style="margin:0;font-size:17px;">${title}</h2></div>` +
    `<div style="${BODY_STYLE}">` +
    `<p><strong>Vendor:</strong> ${escapeHtml(vendorLabel(vendor))} (${escapeHtml(vendor.name)})</p>` +
    `<p><strong>Vendor Email:</strong> ${escapeHtml(vendor.email)}</p>` +
    orderTable(columns, lines, "Total Cost", grandTotal) +
    `<p style="${NOTE_STYLE}">${note}</p>` +
    "</div></div>";
}

export function buildOwnerOrderNotificationPlain(settings, vendor, lines, grandTotal, sent, failMessage) {
  const out = [
    sent ? "Auto Order Placed" : "Auto Order Failed",
    "",
    "Vendor: " + vendorLabel(vendor) + " (" + text(vendor.name) + ")",
    "Vendor Email: " + text(vendor.email),
    "",
    ...lines.map((line) => plainOrderLine(line, false)),
    "",
    "Total Cost: " + plainMoney(grandTotal),
  ];
  if (!sent) out.push("", "Send failure: " + (failMessage ? String(failMessage) : "unknown error"));
  return out.join("\n");
}

// ---- Scheduled report mails ----

export function dailyReportSubject(settings, day) {
  return shopLabel(settings, "Your Shop") + " \u2014 Daily Sales Report \u2014 " + day;
}

export function dailyReportBody(settings, day, stats) {
  const lowStock = Array.isArray(stats.low_stock_products) ? stats.low_stock_products.length : 0;
  return [
    shopLabel(settings, "Your Shop"),
    "Daily Sales Report \u2014 " + day,
    "",
    "Today's Sales: " + fmt(stats.today_sales_total),
    "Gross Profit: " + fmt(stats.today_gross_profit),
    "Net Profit: " + fmt(stats.today_net_profit),
    "Invoices: " + stats.today_invoice_count,
    "Low Stock Products: " + lowStock,
    "",
    AUTOMATED_REPORT_LINE,
  ].join("\n");
}

export function monthlyReportSubject(settings, month) {
  return shopLabel(settings, "Your Shop") + " \u2014 Monthly Report \u2014 " + month;
}

export function monthlyReportBody(settings, month, endDay, report) {
  return [
    shopLabel(settings, "Your Shop"),
    "Monthly Sales Report \u2014 " + month + " (through " + endDay + ")",
    "",
    "Total Sales: " + fmt(report.total_sales),
    "Gross Profit: " + fmt(report.gross_profit) + " (" + percentText(report.gross_profit_margin) + ")",
    "Net Profit: " + fmt(report.estimated_net_profit) + " (" + percentText(report.profit_margin_percent) + ")",
    "Total Invoices: " + report.total_invoices,
    "Courier Charge Collected: " + fmt(num(report.total_courier_collected)),
    "",
    AUTOMATED_REPORT_LINE,
  ].join("\n");
}

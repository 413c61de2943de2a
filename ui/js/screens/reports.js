// The Reports screen: one period's sales report with its profit breakdown,
// day table and top products, exported as a workbook or mailed with it.
import {
  $, amountElement, confirmDialog, errorText, escapeHtml, fillList, fitFigures, fmt, invoke, LOAD_FAILED, loadOrToast,
  messageDialog, showToast, withBusyButton, writeFile,
} from "../helpers.js";
import { saveFileNative } from "../files.js";
import {
  bytesToBase64, getPeriodRange, num, percentText, reportEmailBody, reportEmailSubject, reportFileName, reportWorkbookBytes,
} from "../report-workbook.js";

// The last report that loaded without error; the export and the mail use it.
let currentReportData = null;
// What main.js handed this screen when it wired it.
let context = null;

const MAIL_NOT_SET_UP = ["Gmail address or App Password is not set", "Recipient email is not set"];

// Showing the screen loads today's report, so "Today" is highlighted with it.
export function load() {
  highlightPeriod("today");
  return applyReportPeriod("today");
}

function highlightPeriod(period) {
  document.querySelectorAll(".report-period-btn").forEach((btn) => {
    btn.classList.toggle("active", btn.dataset.period === period);
  });
}

function applyReportPeriod(period) {
  const { start, end } = getPeriodRange(period);
  $("reportStartDate").value = start;
  $("reportEndDate").value = end;
  return fetchAndRenderReport(start, end);
}

// Loads never wait for each other: whichever answer arrives last is shown and
// kept, as the user saw it last.
async function fetchAndRenderReport(startDate, endDate) {
  $("reportRangeLabel").textContent = "Loading...";
  const report = await loadOrToast("get_sales_report", "report", { startDate, endDate });
  if (report === LOAD_FAILED) {
    $("reportRangeLabel").textContent = "Failed to load report.";
    return;
  }
  currentReportData = report;
  renderReport(report);
}

// A currency code the shop typed in is shown by name, so money in mark-up is escaped.
const moneyHtml = (value) => escapeHtml(fmt(value));

const profitClass = (value) => (num(value) >= 0 ? "profit-positive" : "profit-negative");

function setProfit(id, text, value) {
  const el = $(id);
  el.textContent = text;
  el.className = "right " + profitClass(value);
}

function renderReport(report) {
  $("reportRangeLabel").textContent = report.start_date === report.end_date
    ? "Data for " + report.start_date
    : "Data from " + report.start_date + " to " + report.end_date;

  $("repTotalSales").textContent = fmt(report.total_sales);
  $("repTotalInvoices").textContent = String(num(report.total_invoices));
  $("repAvgInvoice").textContent = fmt(report.average_invoice_value);
  $("repTaxDiscount").replaceChildren(amountElement(report.total_tax_collected), " / ",
    amountElement(report.total_discount_given));
  fitStatFigures();

  const courier = num(report.total_courier_collected);
  $("repCalcSales").textContent = fmt(report.total_sales);
  $("repCostOfGoods").textContent = fmt(report.total_cost_of_goods);
  setProfit("repGrossProfit", fmt(report.gross_profit), report.gross_profit);
  $("repGrossMargin").textContent = percentText(report.gross_profit_margin);
  $("repCourierCollected").textContent = fmt(courier);
  $("repCourierExpense").textContent = "(" + fmt(courier) + ")";
  $("repCourierNet").textContent = fmt(0);
  $("repCalcCost").textContent = fmt(report.estimated_operating_cost);
  $("repWastageLoss").textContent = fmt(num(report.wastage_loss_in_period));
  setProfit("repNetProfit", fmt(report.estimated_net_profit), report.estimated_net_profit);
  setProfit("repProfitMargin", percentText(report.profit_margin_percent), report.profit_margin_percent);

  renderDailyTable(Array.isArray(report.daily_breakdown) ? report.daily_breakdown : []);
  renderTopProducts(Array.isArray(report.top_products) ? report.top_products : []);
}

function renderDailyTable(days) {
  const rowHtml = (day) => {
    const wastage = num(day.daily_wastage_loss);
    return (
      "<tr>" +
      '<td class="report-date-cell">' + escapeHtml(day.date) + "</td>" +
      '<td class="right">' + moneyHtml(day.sales_total) + "</td>" +
      '<td class="right report-cost">' + moneyHtml(day.cost_of_goods) + "</td>" +
      '<td class="right report-gross ' + profitClass(day.gross_profit) + '">' + moneyHtml(day.gross_profit) + "</td>" +
      '<td class="right muted-cell">' + moneyHtml(day.daily_operating_cost) + "</td>" +
      '<td class="right report-cost">' + (wastage > 0 ? moneyHtml(wastage) : "—") + "</td>" +
      '<td class="right report-net ' + profitClass(day.net_profit) + '">' + moneyHtml(day.net_profit) + "</td>" +
      '<td class="right">' + String(num(day.invoice_count)) + "</td>" +
      "</tr>"
    );
  };
  fillList($("reportDailyBody"), days, rowHtml,
           '<tr><td colspan="8" class="empty-msg">No sales in this period</td></tr>');
}

function renderTopProducts(products) {
  const rowHtml = (product) =>
    "<tr>" +
    "<td>" + escapeHtml(product.name) + "</td>" +
    '<td class="right">' + String(num(product.total_qty)) + "</td>" +
    '<td class="right">' + moneyHtml(product.total_revenue) + "</td>" +
    "</tr>";
  fillList($("reportTopProductsBody"), products, rowHtml,
           '<tr><td colspan="3" class="empty-msg">No product sales in this period</td></tr>');
}

function applyCustomRange() {
  const start = $("reportStartDate").value;
  const end = $("reportEndDate").value;
  if (!start || !end) {
    showToast("Please pick both a start and end date", true);
    return;
  }
  if (start > end) {
    showToast("Start date must be before the end date", true);
    return;
  }
  highlightPeriod(null);
  fetchAndRenderReport(start, end);
}

async function exportReport() {
  const report = currentReportData;
  if (!report) {
    showToast("No report loaded yet", true);
    return;
  }
  let bytes;
  try {
    bytes = await reportWorkbookBytes(report);
  } catch (err) {
    showToast("Failed to save file: " + errorText(err), true);
    return;
  }
  await saveFileNative(reportFileName(report), [{ name: "Excel", extensions: ["xlsx"] }],
    (path) => writeFile(path, bytes));
}

async function emailReport() {
  const report = currentReportData;
  if (!report) {
    showToast("No report loaded yet", true);
    return;
  }
  await withBusyButton($("reportSendEmailBtn"), () => sendReportMail(report), "Sending...");
}

async function sendReportMail(report) {
  try {
    const bytes = await reportWorkbookBytes(report);
    const result = await invoke("send_report_email", {
      payload: {
        subject: reportEmailSubject(report),
        body: reportEmailBody(report),
        attachment_filename: reportFileName(report),
        attachment_data_base64: bytesToBase64(bytes),
      },
    });
    const message = result && result.message !== undefined ? String(result.message) : "";
    if (result && result.success === true) {
      showToast("✅ " + message);
    } else if (MAIL_NOT_SET_UP.some((text) => message.includes(text))) {
      if (await confirmDialog("❌ " + message + "\n\nGo to Shop Settings now?")) context.showView("settings");
    } else {
      messageDialog("❌ Email failed:\n\n" + message);
    }
  } catch (err) {
    showToast("Email failed: " + errorText(err), true);
  }
}

// The cards' figures shrink to fit their cards rather than lose digits; the
// smaller tax and discount line only as far as it needs to.
function fitStatFigures() {
  fitFigures(document.querySelectorAll("#view-reports .stat-value:not(.report-tax-discount)"));
  fitFigures([$("repTaxDiscount")]);
}

// context: what main.js hands the screens (see main.js).
export function wire(pageContext) {
  context = pageContext;
  window.addEventListener("resize", fitStatFigures);
  document.querySelectorAll(".report-period-btn").forEach((btn) => {
    btn.addEventListener("click", () => {
      highlightPeriod(btn.dataset.period);
      applyReportPeriod(btn.dataset.period);
    });
  });
  $("reportCustomBtn").addEventListener("click", applyCustomRange);
  $("reportExportExcelBtn").addEventListener("click", exportReport);
  $("reportSendEmailBtn").addEventListener("click", emailReport);
}

// The sales report's periods, its three-sheet workbook and the texts of its
// file and mail. The Reports screen, the dashboard's week and the scheduled
// report jobs all use these, so a report reads the same wherever it goes.
// Nothing here touches the document when the module loads.
import { currentCurrencyCode, fmt } from "./helpers.js";
import { loadXlsx } from "./files.js";

// The UTC date of an instant, "%Y-%m-%d": the back end selects invoices by
// the UTC day they were saved on.
export function dateToYMD(date) {
  return date.toISOString().slice(0, 10);
}

// A period's first and last day. The week and the month are counted on the
// local clock (six calendar days back; local midnight of the 1st), and both
// ends are then written as UTC dates, so east of UTC the month starts on the
// previous month's last day.
export function getPeriodRange(period, now = new Date()) {
  let start = new Date(now.getTime());
  if (period === "week") {
    start.setDate(start.getDate() - 6);
  } else if (period === "month") {
    start = new Date(now.getFullYear(), now.getMonth(), 1, 0, 0, 0, 0);
  }
  return { start: dateToYMD(start), end: dateToYMD(now) };
}

// A figure of an answer as a number; an absent one counts as 0.
export const num = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

// A margin as the report writes it: one decimal and the sign kept.
export const percentText = (value) => num(value).toFixed(1) + "%";

export function reportFileName(report) {
  return "Sales_Report_" + report.start_date + "_to_" + report.end_date + ".xlsx";
}

function summaryRows(report) {
  const courier = num(report.total_courier_collected);
  const blank = { Metric: "", Value: "" };
  return [
    { Metric: "Period", Value: report.start_date + " to " + report.end_date },
    blank,
    { Metric: "--- SALES ---", Value: "" },
    { Metric: "Total Sales (product revenue, excludes courier charge)", Value: num(report.total_sales) },
    { Metric: "Total Invoices", Value: num(report.total_invoices) },
    { Metric: "Average Invoice Value", Value: num(report.average_invoice_value) },
    { Metric: "Tax Collected", Value: num(report.total_tax_collected) },
    { Metric: "Discount Given", Value: num(report.total_discount_given) },
    blank,
    { Metric: "--- PROFIT / LOSS ---", Value: "" },
    { Metric: "Cost of Goods Sold (purchase price \u00d7 qty)", Value: num(report.total_cost_of_goods) },
    { Metric: "Gross Profit  (Sales \u2212 Cost of Goods)", Value: num(report.gross_profit) },
    { Metric: "Gross Profit Margin %", Value: percentText(report.gross_profit_margin) },
    blank,
    { Metric: "--- COURIER / DELIVERY (pass-through, not revenue) ---", Value: "" },
    { Metric: "Courier Charge Collected from Customers", Value: courier },
    { Metric: "Paid to Courier (assumed = collected)", Value: -courier },
    { Metric: "Net Effect on Profit", Value: 0 },
    blank,
    { Metric: "Operating Cost (rent + bills + salaries for period)", Value: num(report.estimated_operating_cost) },
    { Metric: "Wastage / Write-off Loss", Value: num(report.wastage_loss_in_period) },
    {
      Metric: "Net Profit / Loss  (Gross Profit \u2212 Operating Cost \u2212 Wastage)",
      Value: num(report.estimated_net_profit),
    },
    { Metric: "Net Profit Margin %", Value: percentText(report.profit_margin_percent) },
  ];
}

function dayRows(report) {
  const days = Array.isArray(report.daily_breakdown) ? report.daily_breakdown : [];
  if (days.length === 0) return [{ Date: "No data", Sales: 0 }];
  return days.map((day) => ({
    Date: String(day.date),
    Sales: num(day.sales_total),
    "Cost of Goods": num(day.cost_of_goods),
    "Gross Profit": num(day.gross_profit),
    "Daily Operating Cost": num(day.daily_operating_cost),
    "Wastage Loss": num(day.daily_wastage_loss),
    "Net Profit": num(day.net_profit),
    Invoices: num(day.invoice_count),
  }));
}

function productRows(report, currencyCode) {
  const products = Array.isArray(report.top_products) ? report.top_products : [];
  if (products.length === 0) return [{ Product: "No data" }];
  const revenue = "Revenue (" + currencyCode + ")";
  return products.map((product) => ({
    Product: String(product.name),
    "Qty Sold": num(product.total_qty),
    [revenue]: num(product.total_revenue),
  }));
}

// The report as a new workbook of the spreadsheet library `XLSX`: "Summary",
// "Daily Breakdown" and "Top Products", numbers unrounded as numeric cells.
export function buildReportWorkbook(XLSX, report, currencyCode = currentCurrencyCode) {
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(summaryRows(report)), "Summary");
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(dayRows(report)), "Daily Breakdown");
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(productRows(report, currencyCode)), "Top Products");
  return book;
}

// The bytes of the report's .xlsx file, the library loaded on first use.
export async function reportWorkbookBytes(report) {
  const XLSX = await loadXlsx();
  const data = XLSX.write(buildReportWorkbook(XLSX, report), { bookType: "xlsx", type: "array" });
  return new Uint8Array(data);
}

// Standard Base64 of bytes, as the mail commands take an attachment. Chunks
// keep the argument list of fromCharCode short on a large file.
export function bytesToBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

// The plain-text body of the report mail: money with the currency symbol,
// labels padded to one column. The wastage loss is not part of it.
export function reportEmailBody(report) {
  const line = (label, value) => label.padEnd(18) + ": " + value;
  return [
    "Hi,",
    "",
    "Please find attached the sales report for " + report.start_date + " to " + report.end_date + ".",
    "",
    "SUMMARY",
    "-------",
    line("Total Sales", fmt(report.total_sales) + "  (product revenue, excl. courier)"),
    line("Cost of Goods", fmt(report.total_cost_of_goods)),
    line("Gross Profit", fmt(report.gross_profit) + " (" + percentText(report.gross_profit_margin) + ")"),
    line("Courier Collected", fmt(num(report.total_courier_collected)) + "  (pass-through, net effect 0)"),
    line("Operating Cost", fmt(report.estimated_operating_cost)),
    line("Net Profit / Loss", fmt(report.estimated_net_profit) + " (" + percentText(report.profit_margin_percent) + ")"),
    line("Total Invoices", String(num(report.total_invoices))),
    "",
    "This is an automated report from your sales & inventory system.",
  ].join("\n");
}

export function reportEmailSubject(report) {
  return "Sales Report: " + report.start_date + " to " + report.end_date;
}

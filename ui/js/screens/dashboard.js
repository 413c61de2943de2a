// The dashboard: today's, the week's and the month's figures, the focus
// tiles, the stock-health ring, the week's best sellers and daily bars, the
// newest invoices and the low-stock and near-expiry lists. It only reads.
import { $, amountElement, errorText, escapeHtml, fillList, fitFigures, fmt, invoke, showToast } from "../helpers.js";
import { getPeriodRange, num } from "../report-workbook.js";

export const DASH2_AVATAR_COLORS = ["#7c5cff", "#ff8c69", "#5b9bff", "#22b573", "#f472b6", "#f59e0b"];

const DAY_MS = 86400000;
const URGENT_DAYS = 7;
const BAR_MAX_PX = 120;
const BAR_MIN_PX = 3;
const WALK_IN_CUSTOMER = "Walk-in Customer";

// A currency code the shop typed in is shown by name, so money in mark-up is escaped.
const moneyHtml = (value) => escapeHtml(fmt(value));

const plural = (count, word) => count + " " + word + (count === 1 ? "" : "s");

export function load() {
  return loadDashboard();
}

export function wire() {
  window.addEventListener("resize", fitAmountFigures);
}

// The big figures shrink to fit their cards rather than lose digits.
function fitAmountFigures() {
  fitFigures(document.querySelectorAll("#view-dashboard .dash2-stat-value"));
  fitFigures([$("dash2WeekTitle")]);
}

export async function loadDashboard() {
  let stats;
  try {
    stats = await invoke("get_dashboard_stats");
    fillStatCards(stats);
    renderLowStockList(Array.isArray(stats.low_stock_products) ? stats.low_stock_products : []);
    renderExpiryList(Array.isArray(stats.near_expiry_products) ? stats.near_expiry_products : []);
    renderDash2TodayFocus(stats);
    renderDash2StockHealth(stats);
    fitAmountFigures();
  } catch (err) {
    showToast("Failed to load dashboard: " + errorText(err), true);
    return;
  }
  renderDash2WeeklyWidgets();
  renderDash2RecentInvoices();
}

function setProfitLine(id, label, value) {
  const el = $(id);
  el.replaceChildren(label, amountElement(value));
  el.style.color = num(value) >= 0 ? "#16a34a" : "var(--danger)";
}

function fillStatCards(stats) {
  for (const [prefix, key] of [["Today", "today"], ["Week", "week"], ["Month", "month"]]) {
    $("stat" + prefix + "Sales").textContent = fmt(stats[key + "_sales_total"]);
    $("stat" + prefix + "Count").textContent = plural(num(stats[key + "_invoice_count"]), "invoice");
    setProfitLine("stat" + prefix + "GP", "Gross Profit: ", stats[key + "_gross_profit"]);
    setProfitLine("stat" + prefix + "NP", "Net Profit: ", stats[key + "_net_profit"]);
  }
  $("statTotalProducts").textContent = String(num(stats.total_products));
  $("statDailyOpCost").replaceChildren("Daily Op. Cost: ", amountElement(stats.daily_operating_cost));
}

function renderLowStockList(products) {
  const itemHtml = (p) =>
    '<div class="dash-item"><span class="dash-item-name">' + escapeHtml(p.name) + "</span>" +
    '<span class="tag low">' + String(num(p.stock_qty)) + " " + escapeHtml(p.unit) + " left</span></div>";
  fillList($("lowStockList"), products, itemHtml, '<div class="empty-msg">No low-stock products 👍</div>');
}

// Whole days from now to the expiry date's UTC midnight, rounded up: the
// current UTC day gives 0, the next 1.
export function daysUntil(expiryDate, now = Date.now()) {
  const days = Math.ceil((Date.parse(String(expiryDate) + "T00:00:00Z") - now) / DAY_MS);
  return days === 0 ? 0 : days;
}

function renderExpiryList(products) {
  const list = $("expiryList");
  const badge = $("expiryUrgentBadge");
  if (products.length === 0) {
    list.innerHTML = '<div class="empty-msg">No products expiring soon 👍</div>';
    badge.classList.add("hidden");
    return;
  }
  const now = Date.now();
  let anyUrgent = false;
  list.innerHTML = products
    .map((p) => {
      const days = daysUntil(p.expiry_date, now);
      const urgent = days <= URGENT_DAYS;
      if (urgent) anyUrgent = true;
      const tag = urgent
        ? '<span class="tag expiry">⚡ ' + plural(days, "day") + " left!</span>"
        : '<span class="tag low">' + escapeHtml(p.expiry_date) + " (" + days + "d)</span>";
      return (
        '<div class="dash-item"><span class="dash-item-name">' + escapeHtml(p.name) +
        ' <span class="dash-item-note">' + String(num(p.stock_qty)) + " " + escapeHtml(p.unit) + "</span></span>" +
        tag + "</div>"
      );
    })
    .join("");
  if (anyUrgent) {
    badge.textContent = "URGENT";
    badge.classList.remove("hidden");
  } else {
    badge.classList.add("hidden");
  }
}

function setBar(id, percent) {
  $(id).style.width = percent + "%";
}

function fillListTile(products, ids, itemsText, emptyText) {
  const n = products.length;
  $(ids.title).textContent = n === 0 ? "All good 👍" : plural(n, "item") + " " + itemsText;
  $(ids.sub).textContent = n === 0 ? emptyText : products.slice(0, 2).map((p) => p.name).join(", ");
  setBar(ids.bar, Math.min(100, n * 20));
}

export function renderDash2TodayFocus(stats) {
  fillListTile(Array.isArray(stats.low_stock_products) ? stats.low_stock_products : [],
    { title: "dash2LowStockTitle", sub: "dash2LowStockSub", bar: "dash2LowStockBar" },
    "running low", "Nothing to restock right now");
  fillListTile(Array.isArray(stats.near_expiry_products) ? stats.near_expiry_products : [],
    { title: "dash2ExpiryTitle", sub: "dash2ExpirySub", bar: "dash2ExpiryBar" },
    "expiring soon", "No expiry alerts");

  const weekSales = num(stats.week_sales_total);
  const monthSales = num(stats.month_sales_total);
  $("dash2WeekTitle").textContent = fmt(weekSales);
  $("dash2WeekSub").textContent = plural(num(stats.week_invoice_count), "invoice") + " so far";
  // The seven days can reach into last month, so the share can pass 100.
  const ratio = monthSales > 0 ? (weekSales / monthSales) * 100 : 0;
  setBar("dash2WeekBar", Math.min(100, Math.max(4, ratio)));
}

export function renderDash2StockHealth(stats) {
  const total = num(stats.total_products);
  const low = Array.isArray(stats.low_stock_products) ? stats.low_stock_products.length : 0;
  const expiring = Array.isArray(stats.near_expiry_products) ? stats.near_expiry_products.length : 0;
  const healthy = Math.max(0, total - low - expiring);
  $("dash2DonutTotal").textContent = String(total);
  const donut = $("dash2Donut");
  const show = (healthyText, lowText, expiryText) => {
    $("dash2DonutHealthyPct").textContent = healthyText;
    $("dash2LegendHealthy").textContent = healthyText;
    $("dash2LegendLow").textContent = lowText;
    $("dash2LegendExpiry").textContent = expiryText;
  };
  if (total === 0) {
    // The style sheet's plain ring, in the colour of the theme in force.
    donut.style.background = "";
    show("0%", "0%", "0%");
    return;
  }
  const healthyPct = (healthy / total) * 100;
  const lowPct = (low / total) * 100;
  const expiryPct = (expiring / total) * 100;
  const p1 = healthyPct;
  const p2 = p1 + lowPct;
  donut.style.background =
    "conic-gradient(#7c5cff 0 " + p1 + "%, #ff8c69 " + p1 + "% " + p2 + "%, #5b9bff " + p2 + "% 100%)";
  show(Math.round(healthyPct) + "%", Math.round(lowPct) + "%", Math.round(expiryPct) + "%");
}

// The sum of the name's UTF-16 code units picks one of the six colours, so
// a product keeps its colour from load to load.
export function dash2AvatarColor(name) {
  const text = String(name ?? "");
  let sum = 0;
  for (let i = 0; i < text.length; i++) sum += text.charCodeAt(i);
  return DASH2_AVATAR_COLORS[sum % DASH2_AVATAR_COLORS.length];
}

export async function renderDash2WeeklyWidgets() {
  const { start, end } = getPeriodRange("week");
  let report;
  try {
    report = await invoke("get_sales_report", { startDate: start, endDate: end });
  } catch (err) {
    console.warn("Dashboard week report failed:", err);
    return;
  }
  renderTopProducts(Array.isArray(report.top_products) ? report.top_products.slice(0, 5) : []);
  renderWeekBars(Array.isArray(report.daily_breakdown) ? report.daily_breakdown : []);
}

function renderTopProducts(products) {
  const itemHtml = (p) => {
    const name = String(p.name ?? "");
    return (
      '<div class="dash2-rank-item">' +
      '<span class="dash2-avatar" style="background:' + dash2AvatarColor(name) + '">' +
      escapeHtml(name.charAt(0).toUpperCase()) + "</span>" +
      '<span class="dash2-rank-text"><span class="dash2-rank-name">' + escapeHtml(name) + "</span>" +
      '<span class="dash2-rank-sub">' + String(num(p.total_qty)) + " sold</span></span>" +
      '<span class="dash2-rank-value">' + moneyHtml(p.total_revenue) + "</span>" +
      "</div>"
    );
  };
  fillList($("dash2TopProducts"), products, itemHtml, '<div class="empty-msg">No sales yet this week</div>');
}

// The weekday of a "%Y-%m-%d" date, taken as local midnight of that date.
function shortWeekday(ymd) {
  const [y, m, d] = String(ymd).split("-").map(Number);
  return new Date(y, m - 1, d).toLocaleDateString(undefined, { weekday: "short" });
}

function renderWeekBars(days) {
  const chart = $("dash2WeekBars");
  const scale = Math.max(1, ...days.map((day) => Math.max(num(day.sales_total), num(day.net_profit))));
  const height = (value) => Math.max(BAR_MIN_PX, (value / scale) * BAR_MAX_PX);
  chart.innerHTML = days
    .map(
      (day) =>
        '<div class="dash2-bar-group"><div class="dash2-bar-pair">' +
        '<div class="dash2-bar dash2-bar-sales" style="height:' + height(num(day.sales_total)) + 'px" title="Sales: ' +
        moneyHtml(day.sales_total) + '"></div>' +
        '<div class="dash2-bar dash2-bar-profit" style="height:' + height(Math.max(num(day.net_profit), 0)) +
        'px" title="Net Profit: ' + moneyHtml(day.net_profit) + '"></div>' +
        '</div><div class="dash2-bar-day">' + escapeHtml(shortWeekday(day.date)) + "</div></div>"
    )
    .join("");
}

export async function renderDash2RecentInvoices() {
  let invoices;
  try {
    invoices = await invoke("get_invoices", { search: null });
  } catch (err) {
    console.warn("Dashboard invoice feed failed:", err);
    return;
  }
  const newest = Array.isArray(invoices) ? invoices.slice(0, 5) : [];
  const itemHtml = (inv) =>
    '<div class="dash2-feed-item"><div class="dash2-feed-top">' +
    '<span class="dash2-feed-name">' + escapeHtml(inv.to_name || WALK_IN_CUSTOMER) + "</span>" +
    '<span class="dash2-feed-amount">' + moneyHtml(inv.grand_total) + "</span></div>" +
    '<div class="dash2-feed-sub">' + escapeHtml(inv.invoice_number) + " · " + escapeHtml(inv.date) + "</div></div>";
  fillList($("dash2RecentInvoices"), newest, itemHtml, '<div class="empty-msg">No invoices yet</div>');
}

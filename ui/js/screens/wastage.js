// Expired & wastage screen: the expired products that still have stock, the
// wastage totals, the log of entries, and the two dialogs that record a
// write-off or a pending return and resolve a pending return.
import {
  $, amountElement, confirmAndDelete, escapeHtml, fmt, invokeWithBusyButton, LOAD_FAILED, loadOrToast, onRowButtons,
  plainNumberText, readDecimal, showToast, textOrDash,
} from "../helpers.js";
import { closeDialog, closesDialog, openDialog } from "../dialogs.js";

// What main.js handed this screen when it wired it.
let context = null;

// The rows of the last answers; the row buttons look their records up here.
let allExpired = [];
let allWastage = [];
// The product the wastage dialog was opened for.
let currentWastageProductId = null;
let currentWastageProductName = "";
let currentWastageProductPurchasePrice = 0;
let currentWastageProductStock = 0;
// The entry the resolve dialog was opened for.
let currentResolveId = null;

// How the log shows each status: its label, the label's class (its colour),
// whether the loss is shown and which button the row offers. Any other
// status shows as its own text, without a loss, with the delete button.
const STATUS_LOOKS = new Map([
  ["write_off", { label: "❌ Write-off", tone: "status-write-off", showsLoss: true, action: "delete" }],
  ["pending_return", { label: "🕐 Pending Return", tone: "status-pending", showsLoss: false, action: "resolve" }],
  ["replaced", { label: "✅ Replaced", tone: "status-replaced", showsLoss: false, action: "delete" }],
  ["credit_note", { label: "📋 Credit Note", tone: "status-credit", showsLoss: true, action: "delete" }],
]);

function statusLook(status) {
  const text = status === null || status === undefined ? "" : String(status);
  return STATUS_LOOKS.get(text) ?? { label: text, tone: "", showsLoss: false, action: "delete" };
}

const EXPIRED_EMPTY_ROW =
  '<tr><td colspan="7" class="empty-msg">✅ No expired products with remaining stock.</td></tr>';
const LOG_EMPTY_ROW = '<tr><td colspan="7" class="empty-msg">No wastage entries yet.</td></tr>';

function expiredRowHtml(product) {
  const category = product.category
    ? '<br><span class="muted">' + escapeHtml(String(product.category)) + "</span>"
    : "";
  return (
    '<tr class="expired-row">' +
    "<td><b>" + escapeHtml(String(product.name)) + "</b>" + category + "</td>" +
    '<td class="cell-muted">' + escapeHtml(String(product.unit)) + "</td>" +
    '<td class="num cell-danger"><b>' + plainNumberText(product.stock_qty) + "</b></td>" +
    '<td class="num">' + escapeHtml(fmt(product.purchase_price)) + "</td>" +
    '<td class="num cell-danger"><b>' + escapeHtml(fmt(product.total_value)) + "</b></td>" +
    '<td><span class="badge-expiry">' + escapeHtml(String(product.expiry_date)) + "</span></td>" +
    '<td class="no-print row-actions">' +
    '<button type="button" class="btn danger small-btn" data-action="record" data-id="' + Number(product.id) + '">⚠️ Record</button>' +
    "</td>" +
    "</tr>"
  );
}

function logRowHtml(entry) {
  const look = statusLook(entry.status);
  const id = Number(entry.id);
  const loss = look.showsLoss
    ? '<td class="num cell-danger">' + escapeHtml(fmt(entry.total_loss)) + "</td>"
    : '<td class="num cell-muted">—</td>';
  const button = look.action === "resolve"
    ? '<button type="button" class="btn ghost small-btn" data-action="resolve" data-id="' + id + '">✏️ Resolve</button>'
    : '<button type="button" class="btn danger small-btn" data-action="delete" data-id="' + id + '" title="Delete" aria-label="Delete">🗑️</button>';
  return (
    "<tr>" +
    '<td class="cell-strong">' + escapeHtml(String(entry.product_name)) + "</td>" +
    '<td class="num">' + plainNumberText(entry.qty) + "</td>" +
    '<td><span class="wastage-status ' + look.tone + '">' + escapeHtml(look.label) + "</span></td>" +
    loss +
    "<td>" + textOrDash(entry.supplier_name) + "</td>" +
    '<td class="cell-date">' + escapeHtml(String(entry.created_at || "").slice(0, 10)) + "</td>" +
    '<td class="no-print row-actions">' + button + "</td>" +
    "</tr>"
  );
}

async function loadExpiredProducts() {
  const list = await loadOrToast("get_expired_products", "expired products");
  if (list === LOAD_FAILED) return;
  allExpired = Array.isArray(list) ? list : [];
  $("expiredProductsBody").innerHTML =
    allExpired.length === 0 ? EXPIRED_EMPTY_ROW : allExpired.map(expiredRowHtml).join("");
}

async function loadWastageSummary() {
  const summary = await loadOrToast("get_wastage_summary", "wastage summary");
  if (summary === LOAD_FAILED) return;
  $("wasteTotalLoss").textContent = fmt(summary.total_write_off_loss);
  $("wastePending").textContent = fmt(summary.total_pending_value);
  $("wasteCredit").textContent = fmt(summary.total_credit_balance);
  $("wasteThisMonth").textContent = fmt(summary.write_off_this_month);
}

async function loadWastageLog() {
  const list = await loadOrToast("get_wastage_list", "wastage log");
  if (list === LOAD_FAILED) return;
  allWastage = Array.isArray(list) ? list : [];
  $("wastageLogBody").innerHTML = allWastage.length === 0 ? LOG_EMPTY_ROW : allWastage.map(logRowHtml).join("");
}

// The three parts load side by side; each reports its own failure.
export async function load() {
  await Promise.all([loadExpiredProducts(), loadWastageLog(), loadWastageSummary()]);
}

// After a change: the screen again and, when stock moved, the products the
// invoice editor offers.
function reloadAfterChange(stockMoved) {
  load();
  if (stockMoved) context.reloadSaleableProducts();
}

// ---------- Recording wastage ----------

function openWastageModal(id, name, purchasePrice, stock) {
  currentWastageProductId = id;
  currentWastageProductName = String(name);
  currentWastageProductPurchasePrice = Number(purchasePrice) || 0;
  currentWastageProductStock = Number(stock) || 0;
  $("wastageModalTitle").textContent = "Record: " + currentWastageProductName;
  $("wmProductId").value = String(id);
  $("wmProductInfo").replaceChildren(
    "Stock: " + plainNumberText(currentWastageProductStock) + " | Purchase Price: ",
    amountElement(currentWastageProductPurchasePrice), " each");
  const qty = $("wmQty");
  qty.value = plainNumberText(currentWastageProductStock);
  qty.max = plainNumberText(currentWastageProductStock);
  $("wmStatus").value = "write_off";
  $("wmSupplier").value = "";
  $("wmNotes").value = "";
  openDialog($("wastageModalOverlay"), qty);
}

async function saveWastage() {
  const qty = readDecimal($("wmQty").value);
  if (qty <= 0) {
    showToast("Please enter a valid quantity", true);
    return;
  }
  if (qty > currentWastageProductStock) {
    showToast("Cannot exceed available stock (" + plainNumberText(currentWastageProductStock) + ")", true);
    return;
  }
  const entry = {
    id: null,
    product_id: currentWastageProductId,
    product_name: currentWastageProductName,
    qty,
    purchase_price_each: currentWastageProductPurchasePrice,
    total_loss: qty * currentWastageProductPurchasePrice,
    status: $("wmStatus").value,
    notes: $("wmNotes").value.trim() || null,
    supplier_name: $("wmSupplier").value.trim() || null,
    credit_amount: 0,
    resolved_at: null,
    created_at: null,
  };
  if (!(await invokeWithBusyButton($("wastageModalSave"), "add_wastage", { entry }, "Failed to record wastage: "))) {
    return;
  }
  showToast("Wastage recorded ✅");
  closeDialog($("wastageModalOverlay"));
  reloadAfterChange(true);
}

// ---------- Resolving a pending return ----------

// Only the block of the chosen resolution shows; a hidden field keeps its value.
function showResolutionFields() {
  const status = $("resolveStatus").value;
  $("resolveReplacedDiv").classList.toggle("hidden", status !== "replaced");
  $("resolveCreditDiv").classList.toggle("hidden", status !== "credit_note");
}

function openResolveModal(id, productName) {
  currentResolveId = id;
  $("resolveWastageId").value = String(id);
  $("resolveProductInfo").textContent = "Product: " + String(productName);
  $("resolveStatus").value = "replaced";
  $("resolveReplacedQty").value = "0";
  $("resolveCreditAmount").value = "0";
  showResolutionFields();
  openDialog($("resolveModalOverlay"), $("resolveStatus"));
}

async function saveResolution() {
  const args = {
    wastageId: currentResolveId,
    newStatus: $("resolveStatus").value,
    creditAmount: readDecimal($("resolveCreditAmount").value),
    replacementQty: readDecimal($("resolveReplacedQty").value),
  };
  if (!(await invokeWithBusyButton($("resolveModalSave"), "resolve_wastage", args, "Failed to resolve: "))) return;
  showToast("Wastage resolved ✅");
  closeDialog($("resolveModalOverlay"));
  reloadAfterChange(true);
}

// Deleting an entry gives no stock back, so the products for sale stay as they are.
function deleteWastageEntry(id) {
  return confirmAndDelete("Delete this wastage entry? This cannot be undone.", "delete_wastage", id,
    "Wastage entry deleted", () => reloadAfterChange(false));
}

// ---------- Wiring ----------

export function wire(pageContext) {
  context = pageContext;
  onRowButtons("expiredProductsBody", (action, id) => {
    const product = allExpired.find((p) => p.id === id);
    if (action === "record" && product) {
      openWastageModal(product.id, product.name, product.purchase_price, product.stock_qty);
    }
  });
  onRowButtons("wastageLogBody", (action, id) => {
    if (action === "delete") {
      deleteWastageEntry(id);
      return;
    }
    const entry = allWastage.find((e) => e.id === id);
    if (action === "resolve" && entry) openResolveModal(entry.id, entry.product_name);
  });
  const status = $("resolveStatus");
  if (status) status.addEventListener("change", showResolutionFields);
  const save = $("wastageModalSave");
  if (save) save.addEventListener("click", saveWastage);
  const resolve = $("resolveModalSave");
  if (resolve) resolve.addEventListener("click", saveResolution);
  closesDialog("wastageModalCancel", "wastageModalOverlay");
  closesDialog("resolveModalCancel", "resolveModalOverlay");
}

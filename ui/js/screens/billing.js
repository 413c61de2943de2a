// The invoice editor: lines with product suggestions, live totals, the stock
// warning, saving, printing and exporting the invoice being written. The
// editor does all invoice arithmetic itself (invoice-math.js); the back end
// stores the figures exactly as they are sent, so nothing here is rounded
// except what `fmt` draws.
import {
  $, confirmDialog, currentCurrencySymbol, errorText, fmt, genInvoiceNumber, invoke, LOAD_FAILED, loadOrToast,
  readNumber, showToast, todayStr, withBusyButton, writeFile, writeTextFile,
} from "../helpers.js";
import { invoiceTotals, isLeftOutLine, isSentLine } from "../invoice-math.js";
import { onShopSettings, saleableProducts, setSaleableProducts, shopSettings } from "../state.js";
import { attachSuggestions } from "../suggest.js";
import { loadXlsx, printPage, saveFileNative } from "../files.js";

// The lines of the invoice being written, in table order.
let currentItems = [];

const SUGGESTION_LIMIT = 8;
const SHOP_NAME_FALLBACK = "Your shop name (set this in Shop Settings)";
const NO_VALID_ITEMS_TO_EXPORT = "No valid items to export. Please enter a product name and quantity.";
const NEGATIVE_TOTAL = "The invoice total cannot be below zero. Please lower the discount.";
const LEFT_OUT_NOTE = "left out";
const LEFT_OUT_TITLE = "Left out of the invoice and its totals: give the line a description and a quantity above 0.";

function newItemRow() {
  return {
    product_id: null,
    description: "",
    unit: "pcs",
    qty: 1,
    unit_price: 0,
    purchase_price_at_sale: 0,
  };
}

// Shortest plain form of a number, as the suggestions and warnings show it.
function plainNumber(n) {
  return String(n);
}

export function addItemRow() {
  currentItems.push(newItemRow());
  renderItemsTable();
}

// Showing the view keeps the invoice being written; only an invoice without
// lines gets its first empty line.
export function show() {
  if (currentItems.length === 0) addItemRow();
}

function renderItemsTable() {
  const body = $("itemsBody");
  if (!body) return;
  body.replaceChildren();
  currentItems.forEach((item) => body.appendChild(buildItemRow(item)));
  recalcTotals();
}

function productSuggestions(query) {
  const matches = [];
  for (const p of saleableProducts) {
    if (String(p.name).toLowerCase().includes(query)) {
      matches.push(p);
      if (matches.length === SUGGESTION_LIMIT) break;
    }
  }
  return matches;
}

function describeProduct(p) {
  const meta = currentCurrencySymbol + " " + plainNumber(p.sale_price) + " · stock " + plainNumber(p.stock_qty) + " " + p.unit;
  return [p.name, meta];
}

function buildItemRow(item) {
  const tr = document.createElement("tr");

  const descCell = document.createElement("td");
  descCell.className = "desc-cell";
  const desc = document.createElement("input");
  desc.type = "text";
  desc.className = "item-desc";
  desc.autocomplete = "off";
  desc.placeholder = "Type product name...";
  desc.value = item.description;
  const box = document.createElement("div");
  box.className = "suggest-box hidden";
  descCell.append(desc, box);
  attachSuggestions({
    input: desc,
    box,
    find: productSuggestions,
    describe: describeProduct,
    pick: (product) => {
      const row = rowOf(tr);
      if (row) pickProduct(row, product);
    },
  });

  const unitCell = document.createElement("td");
  const unit = document.createElement("input");
  unit.type = "text";
  unit.className = "item-unit";
  unit.value = item.unit;
  unitCell.appendChild(unit);

  const qtyCell = document.createElement("td");
  qtyCell.appendChild(numberField("item-qty", item.qty));

  const priceCell = document.createElement("td");
  priceCell.appendChild(numberField("item-price", item.unit_price));

  const amountCell = document.createElement("td");
  amountCell.className = "item-amount right";

  const removeCell = document.createElement("td");
  removeCell.className = "no-print";
  const remove = document.createElement("button");
  remove.type = "button";
  remove.className = "btn danger small-btn item-remove";
  remove.textContent = "✕";
  remove.title = "Remove line";
  removeCell.appendChild(remove);

  tr.append(descCell, unitCell, qtyCell, priceCell, amountCell, removeCell);
  updateRowAmount(tr, item);
  return tr;
}

function numberField(className, value) {
  const input = document.createElement("input");
  input.type = "number";
  input.className = className;
  input.min = "0";
  input.step = "0.01";
  input.value = String(value);
  return input;
}

// Also marks a row that will not be stored, since it counts in no total
// either; such rows stay off paper.
function updateRowAmount(tr, item) {
  const cell = tr.querySelector(".item-amount");
  if (cell) cell.textContent = fmt(item.qty * item.unit_price);
  const leftOut = isLeftOutLine(item);
  tr.classList.toggle("item-unsent", !isSentLine(item));
  tr.classList.toggle("item-left-out", leftOut);
  tr.title = leftOut ? LEFT_OUT_TITLE : "";
  if (cell && leftOut) {
    const note = document.createElement("span");
    note.className = "left-out-note";
    note.textContent = LEFT_OUT_NOTE;
    cell.appendChild(note);
  }
}

function recalcTotals() {
  const totals = invoiceTotals(currentItems, $("taxRate").value, $("discount").value, $("courierCost").value);
  $("subTotal").textContent = fmt(totals.subtotal);
  $("taxAmount").textContent = fmt(totals.taxAmount);
  $("discountAmount").textContent = fmt(totals.discountAmount);
  $("courierAmount").textContent = fmt(totals.courierCost);
  $("grandTotal").textContent = fmt(totals.grandTotal);
  return totals;
}

function applyShopSettingsToInvoiceForm(s) {
  $("fromName").value = s.shop_name ? String(s.shop_name) : SHOP_NAME_FALLBACK;
  $("fromAddress").value = s.shop_address ? String(s.shop_address) : "";
  $("fromContact").value = [s.shop_phone, s.shop_email].filter((v) => v).join(" / ");
}

// The start of work: today's date and a fresh number before anything else.
export function startInvoice() {
  $("invDate").value = todayStr();
  $("invNumber").textContent = genInvoiceNumber();
}

function resetInvoiceForm() {
  $("invNumber").textContent = genInvoiceNumber();
  $("invDate").value = todayStr();
  applyShopSettingsToInvoiceForm(shopSettings);
  $("toName").value = "";
  $("toAddress").value = "";
  $("toContact").value = "";
  $("taxRate").value = "0";
  $("discount").value = "";
  $("courierCost").value = "0";
  $("notes").value = "";
  currentItems = [];
  addItemRow();
}

export async function loadProducts() {
  const list = await loadOrToast("get_products", "products");
  if (list !== LOAD_FAILED) setSaleableProducts(list);
}

function rowOf(element) {
  const tr = element.closest("tr");
  if (!tr || tr.parentElement !== $("itemsBody")) return null;
  const index = Array.prototype.indexOf.call(tr.parentElement.children, tr);
  const item = currentItems[index];
  return item ? { tr, index, item } : null;
}

function evaluateStockWarning(tr, item) {
  const qty = tr.querySelector(".item-qty");
  const product = item.product_id === null
    ? undefined
    : saleableProducts.find((p) => p.id === item.product_id);
  if (product && item.qty > product.stock_qty) {
    qty.style.borderColor = "var(--danger)";
    qty.title = "Only " + plainNumber(product.stock_qty) + " " + product.unit + " in stock";
  } else {
    qty.style.borderColor = "";
    qty.title = "";
  }
}

function pickProduct(row, product) {
  const { tr, item } = row;
  item.product_id = product.id;
  item.description = product.name;
  item.unit = product.unit;
  item.unit_price = product.sale_price;
  item.purchase_price_at_sale = product.purchase_price;
  tr.querySelector(".item-desc").value = item.description;
  tr.querySelector(".item-unit").value = item.unit;
  tr.querySelector(".item-price").value = String(item.unit_price);
  updateRowAmount(tr, item);
  recalcTotals();
  evaluateStockWarning(tr, item);
  const qty = tr.querySelector(".item-qty");
  qty.focus();
  qty.select();
}

function validInvoiceItems() {
  return currentItems
    .filter(isSentLine)
    .map((item) => ({
      product_id: item.product_id,
      description: item.description,
      unit: item.unit,
      qty: item.qty,
      unit_price: item.unit_price,
      purchase_price_at_sale: item.purchase_price_at_sale,
    }));
}

// The button stays disabled while the call runs, so a double click cannot
// store the same invoice twice.
async function saveInvoice() {
  const saveBtn = $("saveBtn");
  if (saveBtn.disabled) return;
  const items = validInvoiceItems();
  if (items.length === 0) {
    showToast("Please add at least one valid item", true);
    return;
  }
  const totals = recalcTotals();
  if (totals.grandTotal < 0) {
    showToast(NEGATIVE_TOTAL, true);
    return;
  }
  const invoice = {
    invoice_number: $("invNumber").textContent,
    date: $("invDate").value || todayStr(),
    from_name: $("fromName").value,
    from_address: $("fromAddress").value,
    from_contact: $("fromContact").value,
    to_name: $("toName").value,
    to_address: $("toAddress").value,
    to_contact: $("toContact").value,
    items,
    tax_rate: totals.taxRate,
    discount_raw: $("discount").value,
    notes: $("notes").value,
    subtotal: totals.subtotal,
    tax_amount: totals.taxAmount,
    discount_amount: totals.discountAmount,
    courier_cost: totals.courierCost,
    grand_total: totals.grandTotal,
  };
  await withBusyButton(saveBtn, async () => {
    try {
      await invoke("save_invoice", { invoice });
    } catch (err) {
      showToast("Failed to save invoice: " + errorText(err), true);
      return;
    }
    showToast("Invoice saved and stock updated ✅");
    await loadProducts();
    resetInvoiceForm();
  });
}

// ---- printing and exporting: neither needs the invoice to be saved, and
// neither changes the editor.

async function exportInvoiceJson() {
  const items = validInvoiceItems();
  if (items.length === 0) {
    showToast(NO_VALID_ITEMS_TO_EXPORT, true);
    return;
  }
  const totals = recalcTotals();
  const doc = {
    invoice_number: $("invNumber").textContent,
    date: $("invDate").value,
    to_name: $("toName").value,
    items,
    ...totals,
  };
  const text = JSON.stringify(doc, null, 2);
  await saveFileNative(
    $("invNumber").textContent + ".json",
    [{ name: "JSON", extensions: ["json"] }],
    (path) => writeTextFile(path, text)
  );
}

async function exportInvoiceExcel() {
  const items = validInvoiceItems();
  if (items.length === 0) {
    showToast(NO_VALID_ITEMS_TO_EXPORT, true);
    return;
  }
  let bytes;
  try {
    const XLSX = await loadXlsx();
    const rows = items.map((item) => ({
      Description: item.description,
      Unit: item.unit,
      Qty: item.qty,
      "Unit Price": item.unit_price,
      Amount: item.qty * item.unit_price,
    }));
    const sheet = XLSX.utils.json_to_sheet(rows);
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, "Invoice");
    bytes = new Uint8Array(XLSX.write(book, { bookType: "xlsx", type: "array" }));
  } catch (err) {
    showToast("Failed to save file: " + errorText(err), true);
    return;
  }
  await saveFileNative(
    $("invNumber").textContent + ".xlsx",
    [{ name: "Excel", extensions: ["xlsx"] }],
    (path) => writeFile(path, bytes)
  );
}

export function wire() {
  const body = $("itemsBody");
  if (!body) return;

  body.addEventListener("input", (event) => {
    const target = event.target;
    const row = rowOf(target);
    if (!row) return;
    const { tr, item } = row;
    if (target.classList.contains("item-desc")) {
      item.description = target.value;
      item.product_id = null;
      updateRowAmount(tr, item);
      recalcTotals();
    } else if (target.classList.contains("item-unit")) {
      item.unit = target.value;
    } else if (target.classList.contains("item-qty")) {
      item.qty = readNumber(target.value);
      updateRowAmount(tr, item);
      recalcTotals();
      evaluateStockWarning(tr, item);
    } else if (target.classList.contains("item-price")) {
      item.unit_price = readNumber(target.value);
      updateRowAmount(tr, item);
      recalcTotals();
    }
  });

  body.addEventListener("click", (event) => {
    const button = event.target.closest(".item-remove");
    if (!button) return;
    const row = rowOf(button);
    if (!row) return;
    currentItems.splice(row.index, 1);
    renderItemsTable();
  });

  $("addItemBtn").addEventListener("click", addItemRow);

  $("clearItemsBtn").addEventListener("click", async () => {
    if (!(await confirmDialog("Clear all items?"))) return;
    currentItems = [];
    addItemRow();
  });

  for (const id of ["taxRate", "discount", "courierCost"]) {
    $(id).addEventListener("input", recalcTotals);
  }

  $("saveBtn").addEventListener("click", saveInvoice);

  $("newInvoiceBtn").addEventListener("click", async () => {
    const yes = await confirmDialog(
      "Start a new invoice? Any unsaved data in the current form will be lost."
    );
    if (yes) resetInvoiceForm();
  });

  $("printBtn").addEventListener("click", printPage);
  $("exportJsonBtn").addEventListener("click", exportInvoiceJson);
  $("exportExcelBtn").addEventListener("click", exportInvoiceExcel);

  // A new currency must reach the totals already drawn, not only the next ones.
  onShopSettings((settings) => {
    applyShopSettingsToInvoiceForm(settings);
    recalcTotals();
  });
}

// The invoice editor: lines with product suggestions, live totals, the stock
// warning and saving. The editor does all invoice arithmetic itself; the back
// end stores the figures exactly as they are sent, so nothing here is rounded
// except what `fmt` draws.

// Products that can be sold now, exactly as `get_products` answered (by name).
let allProducts = [];
// The lines of the invoice being written, in table order.
let currentItems = [];

const SUGGESTION_LIMIT = 8;
const SUGGESTION_HIDE_DELAY_MS = 120;
const SHOP_NAME_FALLBACK = "Your shop name (set this in Shop Settings)";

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

// The longest leading decimal number of a field's text; no number, or zero,
// gives 0 (so "12abc" is 12 and "-5" is -5). parseFloat reads exactly that
// prefix, "Infinity" included.
function readNumber(text) {
  return parseFloat(text) || 0;
}

// Shortest plain form of a number, as the suggestions and warnings show it.
function plainNumber(n) {
  return String(n);
}

function addItemRow() {
  currentItems.push(newItemRow());
  renderItemsTable();
}

function renderItemsTable() {
  const body = $("itemsBody");
  if (!body) return;
  body.replaceChildren();
  currentItems.forEach((item) => body.appendChild(buildItemRow(item)));
  recalcTotals();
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
  amountCell.textContent = fmt(item.qty * item.unit_price);

  const removeCell = document.createElement("td");
  removeCell.className = "no-print";
  const remove = document.createElement("button");
  remove.type = "button";
  remove.className = "btn danger small-btn item-remove";
  remove.textContent = "✕";
  remove.title = "Remove line";
  removeCell.appendChild(remove);

  tr.append(descCell, unitCell, qtyCell, priceCell, amountCell, removeCell);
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

function updateRowAmount(tr, item) {
  const cell = tr.querySelector(".item-amount");
  if (cell) cell.textContent = fmt(item.qty * item.unit_price);
}

// The order of operations is part of the contract: tax is taken of the
// subtotal, a percentage discount of the subtotal, and the courier cost is
// added last, left to right, so the stored figures match to the last bit.
function recalcTotals() {
  let subtotal = 0;
  for (const item of currentItems) subtotal += item.qty * item.unit_price;

  const taxRate = readNumber($("taxRate").value);
  const taxAmount = subtotal * (taxRate / 100);

  const discountText = $("discount").value.trim();
  const discountAmount = discountText.endsWith("%")
    ? (subtotal * readNumber(discountText)) / 100
    : readNumber(discountText);

  const courierCost = readNumber($("courierCost").value);
  const grandTotal = subtotal + taxAmount - discountAmount + courierCost;

  $("subTotal").textContent = fmt(subtotal);
  $("taxAmount").textContent = fmt(taxAmount);
  $("discountAmount").textContent = fmt(discountAmount);
  $("courierAmount").textContent = fmt(courierCost);
  $("grandTotal").textContent = fmt(grandTotal);

  return { subtotal, taxAmount, discountAmount, courierCost, grandTotal, taxRate };
}

function applyShopSettingsToInvoiceForm() {
  const s = (typeof shopSettingsCache === "object" && shopSettingsCache) || {};
  $("fromName").value = s.shop_name ? String(s.shop_name) : SHOP_NAME_FALLBACK;
  $("fromAddress").value = s.shop_address ? String(s.shop_address) : "";
  $("fromContact").value = [s.shop_phone, s.shop_email].filter((v) => v).join(" / ");
}

function resetInvoiceForm() {
  $("invNumber").textContent = genInvoiceNumber();
  $("invDate").value = todayStr();
  applyShopSettingsToInvoiceForm();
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

async function loadProducts() {
  try {
    const products = await invoke("get_products");
    allProducts = Array.isArray(products) ? products : [];
  } catch (err) {
    showToast("Failed to load products: " + err, true);
  }
}

// ---- product suggestions -------------------------------------------------

function rowOf(element) {
  const tr = element.closest("tr");
  if (!tr || tr.parentElement !== $("itemsBody")) return null;
  const index = Array.prototype.indexOf.call(tr.parentElement.children, tr);
  const item = currentItems[index];
  return item ? { tr, index, item } : null;
}

function hideSuggestions(box) {
  box.classList.add("hidden");
}

function showSuggestions(box, text) {
  const query = String(text).trim().toLowerCase();
  box.replaceChildren();
  if (query === "") {
    hideSuggestions(box);
    return;
  }
  const matches = [];
  for (const p of allProducts) {
    if (String(p.name).toLowerCase().includes(query)) {
      matches.push(p);
      if (matches.length === SUGGESTION_LIMIT) break;
    }
  }
  if (matches.length === 0) {
    hideSuggestions(box);
    return;
  }
  for (const p of matches) {
    const entry = document.createElement("div");
    entry.className = "suggest-item";
    entry.dataset.id = String(p.id);
    const name = document.createElement("span");
    name.className = "s-name";
    name.textContent = p.name;
    const meta = document.createElement("span");
    meta.className = "s-meta";
    meta.textContent =
      currentCurrencySymbol + " " + plainNumber(p.sale_price) +
      " · stock " + plainNumber(p.stock_qty) + " " + p.unit;
    entry.append(name, meta);
    box.appendChild(entry);
  }
  box.classList.remove("hidden");
}

function moveHighlight(box, step) {
  const entries = Array.from(box.querySelectorAll(".suggest-item"));
  const current = entries.findIndex((e) => e.classList.contains("active"));
  let next;
  if (step > 0) next = current < 0 || current === entries.length - 1 ? 0 : current + 1;
  else next = current <= 0 ? entries.length - 1 : current - 1;
  entries.forEach((e, i) => e.classList.toggle("active", i === next));
  entries[next].scrollIntoView({ block: "nearest" });
}

function evaluateStockWarning(tr, item) {
  const qty = tr.querySelector(".item-qty");
  const product = item.product_id === null
    ? undefined
    : allProducts.find((p) => p.id === item.product_id);
  if (product && item.qty > product.stock_qty) {
    qty.style.borderColor = "var(--danger)";
    qty.title = "Only " + plainNumber(product.stock_qty) + " " + product.unit + " in stock";
  } else {
    qty.style.borderColor = "";
    qty.title = "";
  }
}

function pickProduct(row, productId) {
  const product = allProducts.find((p) => String(p.id) === String(productId));
  if (!product) return;
  const { tr, item } = row;
  item.product_id = product.id;
  item.description = product.name;
  item.unit = product.unit;
  item.unit_price = product.sale_price;
  item.purchase_price_at_sale = product.purchase_price;
  tr.querySelector(".item-desc").value = item.description;
  tr.querySelector(".item-unit").value = item.unit;
  tr.querySelector(".item-price").value = String(item.unit_price);
  hideSuggestions(tr.querySelector(".suggest-box"));
  updateRowAmount(tr, item);
  recalcTotals();
  evaluateStockWarning(tr, item);
  const qty = tr.querySelector(".item-qty");
  qty.focus();
  qty.select();
}

// ---- saving ----------------------------------------------------------------

function validInvoiceItems() {
  return currentItems
    .filter((item) => String(item.description).trim() !== "" && item.qty > 0)
    .map((item) => ({
      product_id: item.product_id,
      description: item.description,
      unit: item.unit,
      qty: item.qty,
      unit_price: item.unit_price,
      purchase_price_at_sale: item.purchase_price_at_sale,
    }));
}

let invoiceSaveRunning = false;

// The button stays disabled while the call runs, so a double click cannot
// store the same invoice twice.
async function saveInvoice() {
  if (invoiceSaveRunning) return;
  const items = validInvoiceItems();
  if (items.length === 0) {
    showToast("Please add at least one valid item", true);
    return;
  }
  const totals = recalcTotals();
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

  const saveBtn = $("saveBtn");
  invoiceSaveRunning = true;
  saveBtn.disabled = true;
  try {
    let saved = false;
    try {
      await invoke("save_invoice", { invoice });
      saved = true;
    } catch (err) {
      showToast("Failed to save invoice: " + err, true);
    }
    if (saved) {
      showToast("Invoice saved and stock updated ✅");
      await loadProducts();
      resetInvoiceForm();
    }
  } finally {
    invoiceSaveRunning = false;
    saveBtn.disabled = false;
  }
}

// ---- wiring ------------------------------------------------------------------

function wireInvoiceEditor() {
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
      showSuggestions(tr.querySelector(".suggest-box"), target.value);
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

  // The list closes a moment after the field loses the focus; coming back
  // before then cancels that, so a quick refocus keeps the list open.
  body.addEventListener("focusin", (event) => {
    const target = event.target;
    if (!target.classList.contains("item-desc")) return;
    const box = target.parentElement.querySelector(".suggest-box");
    clearTimeout(box.hideTimer);
    if (target.value.trim() !== "") showSuggestions(box, target.value);
  });

  body.addEventListener("focusout", (event) => {
    const target = event.target;
    if (!target.classList.contains("item-desc")) return;
    const box = target.parentElement.querySelector(".suggest-box");
    clearTimeout(box.hideTimer);
    box.hideTimer = setTimeout(() => hideSuggestions(box), SUGGESTION_HIDE_DELAY_MS);
  });

  body.addEventListener("keydown", (event) => {
    const target = event.target;
    if (!target.classList.contains("item-desc")) return;
    const box = target.parentElement.querySelector(".suggest-box");
    if (!box.querySelector(".suggest-item")) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      moveHighlight(box, 1);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      moveHighlight(box, -1);
    } else if (event.key === "Enter") {
      const active = box.querySelector(".suggest-item.active");
      if (!active) return;
      event.preventDefault();
      const row = rowOf(target);
      if (row) pickProduct(row, active.dataset.id);
    } else if (event.key === "Escape") {
      hideSuggestions(box);
    }
  });

  // A press on an entry must not take the focus from the description field,
  // or the list would close before the pick.
  body.addEventListener("mousedown", (event) => {
    const entry = event.target.closest(".suggest-item");
    if (!entry) return;
    event.preventDefault();
    const row = rowOf(entry);
    if (row) pickProduct(row, entry.dataset.id);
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
}

wireInvoiceEditor();

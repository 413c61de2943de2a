// Products screen: the catalogue table with its stock and expiry marks, the
// name search and the dialog that adds or edits one product.
import {
  $, answerOrToast, confirmAndDelete, escapeHtml, fmt, invoke, invokeWithBusyButton, LOAD_FAILED, newestOnly,
  onRowButtons, plainNumberText, readDecimal, showToast, STALE, textOrDash,
} from "../helpers.js";
import { virtualListOnFirstUse } from "../virtual-list.js";
import {
  catalogueProducts, onCatalogueProducts, onVendors, setCatalogueProducts, setSaleableProducts, setVendors,
  shopSettings, vendors,
} from "../state.js";
import { closeDialog, closesDialog, openDialog } from "../dialogs.js";
import { wireProductsImport } from "./products-import.js";

// The id of the product open in the dialog; null while it holds a new product.
let editingProductId = null;

const PRODUCTS_EMPTY_ROW =
  '<tr><td colspan="9" class="empty-msg">No products yet. Add one with "New Product" or import from Excel.</td></tr>';

const DAY_MS = 24 * 60 * 60 * 1000;

// The shop's own low-stock level, or -1 while the shop switched its level off
// so that only the product's own limit counts.
function shopLowStockLevel() {
  const settings = shopSettings || {};
  const enabled = settings.low_stock_ui_enabled === undefined ? 1 : Number(settings.low_stock_ui_enabled);
  if (enabled === 0) return -1;
  return settings.low_stock_ui_threshold === undefined ? 3 : Number(settings.low_stock_ui_threshold);
}

// Near expiry: the date, at 00:00 UTC, lies at most 30 days of 24 hours ahead.
function isNearExpiry(expiryDate) {
  if (!expiryDate) return false;
  const at = Date.parse(String(expiryDate).slice(0, 10) + "T00:00:00Z");
  if (Number.isNaN(at)) return false;
  return at - Date.now() <= 30 * DAY_MS;
}

function stockBadgeHtml(product, shopLevel) {
  const stock = Number(product.stock_qty);
  if (stock === 0) return ' <span class="badge-expiry">Out of Stock</span>';
  const ownLevel = Number(product.low_stock_alert);
  const level = Math.max(Number.isFinite(ownLevel) ? ownLevel : -1, shopLevel);
  if (stock <= level) return ' <span class="badge-low">Low</span>';
  return "";
}

// A long company name is cut short in its cell; the tooltip shows it whole.
function vendorTitleAttr(company) {
  return company ? ' title="' + escapeHtml(String(company)) + '"' : "";
}

function productRowHtml(product, shopLevel) {
  const id = Number(product.id);
  const expiry = product.expiry_date;
  let expiryCell;
  if (expiry && isNearExpiry(expiry)) {
    expiryCell = '<span class="badge-expiry">' + escapeHtml(String(expiry)) + "</span>";
  } else {
    expiryCell = textOrDash(expiry);
  }
  return (
    "<tr>" +
    '<td class="cell-strong">' + escapeHtml(String(product.name)) + "</td>" +
    '<td class="cell-muted">' + escapeHtml(String(product.unit)) + "</td>" +
    '<td class="num">' + escapeHtml(fmt(product.purchase_price)) + "</td>" +
    '<td class="num">' + escapeHtml(fmt(product.sale_price)) + "</td>" +
    '<td class="cell-stock">' + plainNumberText(product.stock_qty) + stockBadgeHtml(product, shopLevel) + "</td>" +
    "<td>" + textOrDash(product.category) + "</td>" +
    '<td class="cell-vendor"' + vendorTitleAttr(product.vendor_company) + ">" + textOrDash(product.vendor_company) + "</td>" +
    '<td class="cell-nowrap">' + expiryCell + "</td>" +
    '<td class="no-print row-actions">' +
    '<button type="button" class="btn ghost small-btn" data-action="edit" data-id="' + id + '" title="Edit" aria-label="Edit">✏️</button>' +
    '<button type="button" class="btn danger small-btn" data-action="delete" data-id="' + id + '" title="Delete" aria-label="Delete">🗑️</button>' +
    "</td>" +
    "</tr>"
  );
}

let productsShopLevel = -1;
// The catalogue's names in lower case, prepared once per load for the
// search, on its first use.
let nameKeys = null;
const newestProducts = newestOnly();

// Only the rows in view are drawn, so a catalogue of thousands opens at once.
const productsTable = virtualListOnFirstUse(
  { scrollerId: "productsScroll", tableId: "productsTable", bodyId: "productsTableBody" },
  (product) => productRowHtml(product, productsShopLevel), PRODUCTS_EMPTY_ROW);

export async function load() {
  const answers =
    await answerOrToast(newestProducts(Promise.all([invoke("get_all_products"), invoke("get_products")])), "products");
  if (answers === STALE || answers === LOAD_FAILED) return;
  const [everyProduct, saleable] = answers;
  setSaleableProducts(saleable);
  setCatalogueProducts(everyProduct);
  filterProductsBySearch();
  await ensureVendorsLoadedForDropdown();
}

function filterProductsBySearch() {
  const query = $("productSearchInput").value.trim().toLowerCase();
  productsShopLevel = shopLowStockLevel();
  if (!query) {
    productsTable().setItems(catalogueProducts);
    return;
  }
  if (nameKeys === null) nameKeys = catalogueProducts.map((p) => String(p.name).toLowerCase());
  const matches = [];
  for (let i = 0; i < nameKeys.length; i++) {
    if (nameKeys[i].includes(query)) matches.push(catalogueProducts[i]);
  }
  productsTable().setItems(matches);
}

function vendorOptionLabel(vendor) {
  const company = vendor.company ? String(vendor.company) : "";
  return company.trim() ? company + " (" + vendor.name + ")" : String(vendor.name);
}

async function ensureVendorsLoadedForDropdown() {
  try {
    setVendors(await invoke("get_vendors"));
  } catch (err) {
    // the dialog keeps offering the vendors it had
  }
}

function populateVendorSelect(value) {
  const select = $("pmVendor");
  if (!select) return;
  // A product's vendor that had no option yet (the dialog opened before the
  // vendors arrived) is chosen once it has one; otherwise saving the dialog
  // would silently unlink the product from its vendor.
  let wanted;
  if (value === undefined || value === null) {
    wanted = select.selectedIndex === -1 ? select.dataset.wanted || "" : select.value;
  } else {
    wanted = String(value);
  }
  select.dataset.wanted = wanted;
  const options = document.createDocumentFragment();
  options.appendChild(new Option("— None —", ""));
  for (const vendor of vendors) {
    options.appendChild(new Option(vendorOptionLabel(vendor), String(vendor.id)));
  }
  select.textContent = "";
  select.appendChild(options);
  // A value without an option leaves nothing chosen (a deleted vendor).
  if (wanted !== "") select.value = wanted;
}

function showProductModal() {
  openDialog($("productModalOverlay"), $("pmName"));
}

function openAddProduct() {
  editingProductId = null;
  $("productModalTitle").textContent = "New Product";
  $("pmId").value = "";
  $("pmName").value = "";
  $("pmUnit").value = "pcs";
  $("pmCategory").value = "";
  $("pmPurchasePrice").value = "0";
  $("pmSalePrice").value = "0";
  $("pmStockQty").value = "0";
  $("pmLowStock").value = "5";
  $("pmExpiry").value = "";
  populateVendorSelect("");
  showProductModal();
}

function openEditProduct(id) {
  const product = catalogueProducts.find((p) => p.id === Number(id));
  if (!product) return;
  editingProductId = product.id;
  $("productModalTitle").textContent = "Edit Product";
  $("pmId").value = String(product.id);
  $("pmName").value = product.name;
  $("pmUnit").value = product.unit;
  $("pmCategory").value = product.category || "";
  $("pmPurchasePrice").value = String(product.purchase_price);
  $("pmSalePrice").value = String(product.sale_price);
  $("pmStockQty").value = String(product.stock_qty);
  $("pmLowStock").value = String(product.low_stock_alert);
  $("pmExpiry").value = product.expiry_date || "";
  populateVendorSelect(product.vendor_id === null || product.vendor_id === undefined ? "" : product.vendor_id);
  showProductModal();
}

function productRecordFromModal() {
  const unit = $("pmUnit").value.trim();
  const category = $("pmCategory").value.trim();
  const vendorId = parseInt($("pmVendor").value, 10);
  return {
    id: editingProductId,
    name: $("pmName").value.trim(),
    unit: unit || "pcs",
    purchase_price: readDecimal($("pmPurchasePrice").value),
    sale_price: readDecimal($("pmSalePrice").value),
    stock_qty: readDecimal($("pmStockQty").value),
    low_stock_alert: readDecimal($("pmLowStock").value),
    category: category || null,
    expiry_date: $("pmExpiry").value || null,
    vendor_id: Number.isNaN(vendorId) ? null : vendorId,
    created_at: null,
  };
}

async function saveProductModal() {
  if (!$("pmName").value.trim()) {
    showToast("Please enter a product name", true);
    return;
  }
  const product = productRecordFromModal();
  const editing = editingProductId !== null;
  const command = editing ? "update_product" : "add_product";
  if (!(await invokeWithBusyButton($("productModalSave"), command, { product }, "Failed to save: "))) return;
  showToast(editing ? "Product updated" : "New product added");
  closeDialog($("productModalOverlay"));
  load();
}

function deleteProductConfirm(id) {
  return confirmAndDelete("Delete this product?", "delete_product", id, "Product deleted", load);
}

export function wire() {
  onRowButtons("productsTableBody", (action, id) => {
    if (action === "edit") openEditProduct(id);
    else if (action === "delete") deleteProductConfirm(id);
  });
  const search = $("productSearchInput");
  if (search) search.addEventListener("input", filterProductsBySearch);
  const addBtn = $("openAddProductBtn");
  if (addBtn) addBtn.addEventListener("click", openAddProduct);
  closesDialog("productModalCancel", "productModalOverlay");
  const save = $("productModalSave");
  if (save) save.addEventListener("click", saveProductModal);
  // The dialog offers whatever vendor list the page holds last.
  onVendors(() => populateVendorSelect());
  // The search keys belong to the catalogue they were made from.
  onCatalogueProducts(() => { nameKeys = null; });
  wireProductsImport(load);
}

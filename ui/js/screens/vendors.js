// Vendors screen: the figures, the vendor table, one vendor's product list,
// and the dialog that edits a vendor with the set of products it supplies.
import {
  $, confirmAndDelete, errorText, escapeHtml, fmt, invoke, LOAD_FAILED, loadOrToast, onRowButtons, plainNumberText,
  readDecimal, showToast, textOrDash, withBusyButton,
} from "../helpers.js";
import { onCatalogueProducts, setCatalogueProducts, setVendors, vendors } from "../state.js";
import { virtualListOnFirstUse } from "../virtual-list.js";
import { closeDialog, closesDialog, openDialog } from "../dialogs.js";
import { attachSuggestions } from "../suggest.js";

// The id of the vendor open in the dialog; null while it holds a new vendor.
let editingVendorId = null;
// The products the picker offers (every product), by id, and their names in
// lower case in the same order, prepared once per load for the search.
let pickerProducts = [];
let pickerById = new Map();
let pickerNames = [];
// One vendor's products, in their own dialog.
const vendorProductsList = virtualListOnFirstUse(
  { scrollerId: "vendorProductsScroll", tableId: "vendorProductsTable", bodyId: "vendorProductsModalBody" },
  (p) =>
    '<td class="cell-strong">' + escapeHtml(String(p.name)) + "</td>" +
    '<td class="cell-muted">' + escapeHtml(String(p.unit)) + "</td>" +
    "<td>" + plainNumberText(p.stock_qty) + "</td>" +
    '<td class="num">' + escapeHtml(fmt(p.sale_price)) + "</td>",
  '<tr><td colspan="4" class="empty-msg">No products found.</td></tr>');
// The ids chosen in the dialog, in the order they were chosen or loaded.
let vendorSelectedProductIds = [];
// Whether the chosen ids are the vendor's real set. For an existing vendor
// they are known only once its products have loaded; until then (or when the
// load failed) a save must not send them, or it would unlink every product.
let vendorLinksKnown = true;
// Counts the dialog's openings, so a slow load of an earlier opening cannot
// fill the dialog that is open now.
let vendorModalOpening = 0;
let picker = null;

const VENDORS_EMPTY_ROW =
  '<tr><td colspan="8" class="empty-msg">No vendors added yet. Add supplier/dealer contacts here.</td></tr>';

const VENDOR_SUGGESTION_LIMIT = 8;

function vendorLabel(vendor) {
  return vendor.company ? String(vendor.company) : String(vendor.name);
}

function isFilledText(value) {
  return value !== null && value !== undefined && String(value) !== "";
}

function vendorRowHtml(vendor) {
  const id = Number(vendor.id);
  const phone = isFilledText(vendor.phone)
    ? '<a href="tel:' + escapeHtml(String(vendor.phone)) + '">' + escapeHtml(String(vendor.phone)) + "</a>"
    : "—";
  const email = isFilledText(vendor.email)
    ? '<a href="mailto:' + escapeHtml(String(vendor.email)) + '">' + escapeHtml(String(vendor.email)) + "</a>"
    : "—";
  const minimum = Number(vendor.min_purchase_amount);
  const count = Number(vendor.product_count);
  const products = count > 0
    ? '<button type="button" class="btn ghost small-btn" data-action="products" data-id="' + id + '">' +
      count + " Product" + (count === 1 ? "" : "s") + "</button>"
    : '<span class="muted">0 Products</span>';
  return (
    "<tr>" +
    '<td class="cell-strong"><b>' + escapeHtml(String(vendor.name)) + "</b></td>" +
    "<td>" + textOrDash(vendor.company) + "</td>" +
    '<td class="cell-nowrap">' + phone + "</td>" +
    '<td class="cell-email">' + email + "</td>" +
    "<td>" + textOrDash(vendor.address) + "</td>" +
    '<td class="cell-nowrap">' + (minimum > 0 ? plainNumberText(minimum) + " units" : "—") + "</td>" +
    "<td>" + products + "</td>" +
    '<td class="no-print row-actions">' +
    '<button type="button" class="btn ghost small-btn" data-action="edit" data-id="' + id + '" title="Edit" aria-label="Edit">✏️</button>' +
    '<button type="button" class="btn danger small-btn" data-action="delete" data-id="' + id + '" title="Delete" aria-label="Delete">🗑️</button>' +
    "</td>" +
    "</tr>"
  );
}

function renderVendorsTable() {
  const body = $("vendorsTableBody");
  if (!body) return;
  if (vendors.length === 0) {
    body.innerHTML = VENDORS_EMPTY_ROW;
    return;
  }
  body.innerHTML = vendors.map(vendorRowHtml).join("");
}

export async function load() {
  const list = await loadOrToast("get_vendors", "vendors");
  if (list === LOAD_FAILED) return;
  setVendors(list);
  renderVendorsTable();
  loadVendorStats();
}

async function loadVendorStats() {
  const stats = await loadOrToast("get_vendor_stats", "vendor stats");
  if (stats === LOAD_FAILED) return;
  $("statTotalVendors").textContent = String(stats.total_vendors);
  const largest = $("statLargestSupplier");
  largest.textContent = stats.largest_supplier_name ? String(stats.largest_supplier_name) : "—";
  largest.title = stats.largest_supplier_name ? String(stats.largest_supplier_name) : "";
  $("statLargestSupplierCount").textContent = stats.largest_supplier_count + " Products";
  $("statSingleProductVendors").textContent = String(stats.single_product_vendors);
  $("statMultiProductVendors").textContent = String(stats.multi_product_vendors);
}

async function openVendorProducts(id, label) {
  const products = await loadOrToast("get_vendor_products", "vendor products", { vendorId: Number(id) });
  if (products === LOAD_FAILED) return;
  $("vendorProductsModalTitle").textContent = "Products — " + label;
  // Shown first, so the list measures its rows in the open dialog.
  openDialog($("vendorProductsModalOverlay"), $("vendorProductsModalClose"));
  vendorProductsList().setItems(Array.isArray(products) ? products : []);
}

function takePickerProducts(list) {
  pickerProducts = list;
  pickerById = new Map(list.map((p) => [p.id, p]));
  pickerNames = list.map((p) => String(p.name).toLowerCase());
}

async function ensureProductsLoadedForVendorModal() {
  try {
    setCatalogueProducts(await invoke("get_all_products"));
  } catch (err) {
    takePickerProducts([]);
  }
}

function resetVendorPicker() {
  vendorSelectedProductIds = [];
  $("vmProductSearch").value = "";
  $("vmProductSuggestBox").replaceChildren();
  picker.hide();
  renderVendorProductChips();
}

function showVendorModal() {
  openDialog($("vendorModalOverlay"), $("vmName"));
}

function openAddVendor() {
  vendorModalOpening++;
  editingVendorId = null;
  vendorLinksKnown = true;
  $("vendorModalTitle").textContent = "New Vendor";
  for (const id of ["vmId", "vmName", "vmCompany", "vmPhone", "vmEmail", "vmAddress", "vmMinPurchase"]) {
    $(id).value = "";
  }
  resetVendorPicker();
  ensureProductsLoadedForVendorModal();
  showVendorModal();
}

async function openEditVendor(id) {
  const vendor = vendors.find((v) => v.id === Number(id));
  if (!vendor) return;
  const opening = ++vendorModalOpening;
  editingVendorId = vendor.id;
  vendorLinksKnown = false;
  $("vendorModalTitle").textContent = "Edit Vendor";
  $("vmId").value = String(vendor.id);
  $("vmName").value = vendor.name;
  $("vmCompany").value = vendor.company || "";
  $("vmPhone").value = vendor.phone || "";
  $("vmEmail").value = vendor.email || "";
  $("vmAddress").value = vendor.address || "";
  $("vmMinPurchase").value = Number(vendor.min_purchase_amount) ? String(vendor.min_purchase_amount) : "";
  resetVendorPicker();
  showVendorModal();

  await ensureProductsLoadedForVendorModal();
  let linked;
  try {
    linked = await invoke("get_vendor_products", { vendorId: vendor.id });
  } catch (err) {
    if (opening === vendorModalOpening) {
      showToast("Failed to load this vendor's products: " + errorText(err), true);
    }
    return;
  }
  if (opening !== vendorModalOpening) return;
  vendorSelectedProductIds = (Array.isArray(linked) ? linked : []).map((p) => p.id);
  vendorLinksKnown = true;
  renderVendorProductChips();
}

function vendorChipLabel(id) {
  const product = pickerById.get(id);
  return product ? String(product.name) : "#" + id;
}

function renderVendorProductChips() {
  const list = $("vmProductChips");
  if (!list) return;
  list.innerHTML = vendorSelectedProductIds
    .map((id) =>
      '<span class="chip"><span class="chip-label">' + escapeHtml(vendorChipLabel(id)) + "</span>" +
      '<span class="chip-remove" role="button" title="Remove" data-id="' + Number(id) + '">✕</span></span>')
    .join("");
}

function vendorProductSuggestions(query) {
  const chosen = new Set(vendorSelectedProductIds);
  const matches = [];
  for (let i = 0; i < pickerNames.length; i++) {
    const product = pickerProducts[i];
    if (chosen.has(product.id) || !pickerNames[i].includes(query)) continue;
    matches.push(product);
    if (matches.length === VENDOR_SUGGESTION_LIMIT) break;
  }
  return matches;
}

function pickVendorProduct(product) {
  if (!vendorSelectedProductIds.includes(product.id)) vendorSelectedProductIds.push(product.id);
  renderVendorProductChips();
  const search = $("vmProductSearch");
  search.value = "";
  search.focus();
}

function vendorRecordFromModal() {
  const optional = (id) => $(id).value.trim() || null;
  return {
    id: editingVendorId,
    name: $("vmName").value.trim(),
    company: $("vmCompany").value.trim(),
    phone: optional("vmPhone"),
    email: optional("vmEmail"),
    address: optional("vmAddress"),
    min_purchase_amount: readDecimal($("vmMinPurchase").value),
    created_at: null,
  };
}

async function saveVendorModal() {
  if (!$("vmName").value.trim()) {
    showToast("Please enter a contact name", true);
    return;
  }
  const saved = await withBusyButton($("vendorModalSave"), async () => {
    try {
      const vendor = vendorRecordFromModal();
      if (editingVendorId !== null) {
        await invoke("update_vendor", { vendor });
        showToast("Vendor updated");
      } else {
        const newId = await invoke("add_vendor", { vendor });
        // The vendor is stored now: a retry after a failed link step must
        // update this vendor, not add a second one.
        editingVendorId = Number(newId);
        $("vmId").value = String(editingVendorId);
        $("vendorModalTitle").textContent = "Edit Vendor";
        showToast("Vendor added");
      }
      if (vendorLinksKnown) {
        await invoke("set_vendor_products", { vendorId: editingVendorId, productIds: vendorSelectedProductIds.slice() });
      }
      return true;
    } catch (err) {
      showToast("Failed to save: " + errorText(err), true);
      return false;
    }
  });
  if (!saved) return;
  closeDialog($("vendorModalOverlay"));
  load();
}

function deleteVendorConfirm(id) {
  return confirmAndDelete("Delete this vendor?", "delete_vendor", id, "Vendor deleted", load);
}

export function wire() {
  onRowButtons("vendorsTableBody", (action, id) => {
    if (action === "edit") {
      openEditVendor(id);
    } else if (action === "delete") {
      deleteVendorConfirm(id);
    } else if (action === "products") {
      const vendor = vendors.find((v) => v.id === id);
      if (vendor) openVendorProducts(id, vendorLabel(vendor));
    }
  });
  const addBtn = $("openAddVendorBtn");
  if (addBtn) addBtn.addEventListener("click", openAddVendor);
  // The picker offers whatever catalogue the page holds last.
  onCatalogueProducts(takePickerProducts);

  picker = attachSuggestions({
    input: $("vmProductSearch"),
    box: $("vmProductSuggestBox"),
    find: vendorProductSuggestions,
    describe: (p) => [String(p.name), "stock " + plainNumberText(p.stock_qty) + " " + String(p.unit)],
    pick: pickVendorProduct,
  });
  const chips = $("vmProductChips");
  if (chips) {
    chips.addEventListener("click", (event) => {
      const remove = event.target.closest(".chip-remove");
      if (!remove || !chips.contains(remove)) return;
      const id = Number(remove.dataset.id);
      vendorSelectedProductIds = vendorSelectedProductIds.filter((chosen) => chosen !== id);
      renderVendorProductChips();
    });
  }
  closesDialog("vendorModalCancel", "vendorModalOverlay");
  const save = $("vendorModalSave");
  if (save) save.addEventListener("click", saveVendorModal);
  closesDialog("vendorProductsModalClose", "vendorProductsModalOverlay");
}
